#include "alloc_failure.h"

#include <cstdlib>
#include <new>

namespace {
// Allocations left until the one that fails; 0 while nothing is armed.
int g_failIn = 0;
}  // namespace

namespace alloc_failure {
void FailNextAllocation() { g_failIn = 1; }
void FailAllocation(int k) { g_failIn = k > 0 ? k : 0; }
bool Disarm() {
  const bool armed = g_failIn != 0;
  g_failIn = 0;
  return armed;
}
}  // namespace alloc_failure

void* operator new(std::size_t size) {
  if (g_failIn != 0 && --g_failIn == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
