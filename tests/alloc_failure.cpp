#include "alloc_failure.h"

#include <cstdlib>
#include <new>

namespace {
bool g_failNext = false;
}  // namespace

namespace alloc_failure {
void FailNextAllocation() { g_failNext = true; }
void Disarm() { g_failNext = false; }
}  // namespace alloc_failure

void* operator new(std::size_t size) {
  if (g_failNext) {
    g_failNext = false;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
