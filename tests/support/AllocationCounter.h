// Counts heap allocations (and snprintf calls) made by the current thread while a counter is
// alive, through replacements of malloc, the global operator new and snprintf in the test binary.
#pragma once

#include <cstddef>

namespace testsupport
{
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    std::size_t count() const;
    /** False in sanitizer builds, where the sanitizer owns malloc. */
    static bool available();
};
} // namespace testsupport
