// Replaces the non-throwing allocation functions to count them and fail one on
// demand. They allocate through the ordinary operator new, so the sanitizers see
// matching new and delete.
#include "support/allocation_faults.h"

#include <cstddef>
#include <new>

namespace {
int failAt = 0;
int counted = 0;

constexpr std::size_t kImpossible = std::size_t{1} << 40;

void* allocate(std::size_t size, bool array) noexcept {
    ++counted;
    if ((failAt != 0 && counted == failAt) || size > kImpossible) {
        return nullptr;
    }
    try {
        return array ? ::operator new[](size) : ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
}  // namespace

namespace velmar::testing {
void failNothrowAllocation(int n) {
    failAt = n;
    counted = 0;
}
int nothrowAllocations() { return counted; }
}  // namespace velmar::testing

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, false); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, true); }
