#include "synth/allocation_count.h"

#include <cstdlib>
#include <new>

namespace zelvo::synth::testing {

namespace {
long count = 0;
bool counting = false;
}  // namespace

long& allocationCount() { return count; }
bool& countAllocations() { return counting; }

}  // namespace zelvo::synth::testing

// Replacements for the whole test program, every unaligned form so that
// each allocation and its release go through the same pair; kept in their
// own file so the compiler does not pair them with inlined standard
// allocations.
namespace {
void* allocate(std::size_t n) {
  if (zelvo::synth::testing::countAllocations()) ++zelvo::synth::testing::allocationCount();
  return std::malloc(n ? n : 1);
}
}  // namespace

void* operator new(std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
