// Makes one allocation of the test program fail on purpose, to test how a routine behaves
// when a failure is raised inside it. The test program replaces the global operator new for
// this; while nothing is armed it allocates as usual.
#pragma once

namespace alloc_failure {

// The next allocation through operator new, and only that one, throws std::bad_alloc.
void FailNextAllocation();
// The `k`-th allocation through operator new from now on (1: the next), and only that one,
// throws std::bad_alloc.
void FailAllocation(int k);
// Disarms a failure that has not happened yet; true when there was one (fewer allocations were
// made than it waited for).
bool Disarm();

}  // namespace alloc_failure
