// Counts allocations and frees on threads that asked for it, by interposing glibc's malloc family
// (JUCE's HeapBlock calls malloc and free directly, FFTW memalign) and routing the global new and
// delete through it. snprintf is interposed too and counts as an allocation: it consults the
// locale and may allocate.
#include "support/AllocationCounter.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
thread_local std::size_t frees = 0;
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMAR_COUNT_ALLOCATIONS 0 // the sanitizers own malloc
#else
#define VELMAR_COUNT_ALLOCATIONS 1

extern "C"
{
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void* __libc_valloc(std::size_t);
void* __libc_pvalloc(std::size_t);
void __libc_free(void*);
}

namespace
{
inline void note()
{
    if (counting)
        ++allocations;
}

/** Freeing nothing is no work, so free(nullptr) and delete of a null pointer do not count. */
inline void noteFree(const void* p)
{
    if (counting && p != nullptr)
        ++frees;
}
} // namespace

extern "C"
{
void* malloc(std::size_t size)
{
    note();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    note();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size)
{
    // Growing or shrinking a block may move it: an allocation and, for an existing block, a free.
    note();
    noteFree(p);
    return __libc_realloc(p, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    note();
    return __libc_memalign(alignment, size);
}
// FFTW allocates with memalign.
void* memalign(std::size_t alignment, std::size_t size)
{
    note();
    return __libc_memalign(alignment, size);
}
void* valloc(std::size_t size)
{
    note();
    return __libc_valloc(size);
}
void* pvalloc(std::size_t size)
{
    note();
    return __libc_pvalloc(size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    note();
    *out = __libc_memalign(alignment, size);
    return *out != nullptr ? 0 : 12; // ENOMEM
}
void free(void* p)
{
    noteFree(p);
    __libc_free(p);
}
int snprintf(char* out, std::size_t size, const char* format, ...) noexcept
{
    note();
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(out, size, format, args);
    va_end(args);
    return written;
}
}

namespace
{
void* allocate(std::size_t size)
{
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (void* p = aligned_alloc(static_cast<std::size_t>(alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
#endif

namespace testsupport
{
AllocationCounter::AllocationCounter()
{
    allocations = 0;
    frees = 0;
    counting = true;
}

AllocationCounter::~AllocationCounter()
{
    counting = false;
}

bool AllocationCounter::available()
{
    return VELMAR_COUNT_ALLOCATIONS != 0;
}

std::size_t AllocationCounter::count() const
{
    return allocations;
}

std::size_t AllocationCounter::freeCount() const
{
    return frees;
}
} // namespace testsupport
