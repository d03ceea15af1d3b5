// Counts heap allocations (and snprintf calls) and frees made by the current thread while a
// counter is alive, through replacements of the malloc family, the global operators new and
// delete, and snprintf in the test binary.
#pragma once

#include <cstddef>

namespace testsupport
{
/** What a stretch of code asked of the heap. */
struct HeapUse
{
    std::size_t allocations = 0;
    std::size_t frees = 0;

    HeapUse& operator+=(const HeapUse& other)
    {
        allocations += other.allocations;
        frees += other.frees;
        return *this;
    }
};

class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    /** Allocations: malloc, calloc, realloc, the aligned ones and every operator new. */
    std::size_t count() const;
    /** Frees of a block: free, realloc of an existing block and every operator delete. A free
        is a trip into the allocator as much as an allocation is, locks included. */
    std::size_t freeCount() const;
    HeapUse use() const { return {count(), freeCount()}; }
    /** False in sanitizer builds, where the sanitizer owns malloc. */
    static bool available();
};
} // namespace testsupport
