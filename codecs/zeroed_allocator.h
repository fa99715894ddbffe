#pragma once
// Allocator for large pixel buffers that start as all zeros. The memory comes
// from calloc, which for large blocks maps fresh zero pages lazily: a buffer
// of a gigabyte costs only the pages later written, not a pass over all of it
// when it is made. Value-initialisation of elements writes nothing, as the
// bytes are zero already; so elements are zero only when they come from a
// fresh allocation: a buffer that shrinks and grows again within its capacity
// keeps the old bytes. Size such buffers once. Pure C++, usable below the
// platform layer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

// `bytes` of zeroed memory from calloc (nullptr when there is none), to be
// released with std::free.
inline void* AllocateZeroed(std::size_t bytes) noexcept
{
    return std::calloc(bytes, 1);
}

// Tells the system that all of `bytes` at `memory` (from AllocateZeroed) is
// about to be written: blocks of 8 MiB and more then get huge pages, so that
// the first write to each 2 MiB costs one page fault instead of 512, which for
// a picture of a gigabyte is most of the time it takes. Memory written or read
// only in parts is better without: each page touched would cost 2 MiB.
inline void AdviseWholeWrite(void* memory, std::size_t bytes) noexcept
{
#ifdef __linux__
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    if (memory != nullptr && bytes >= 4 * kHugePage) {
        const auto start = reinterpret_cast<std::uintptr_t>(memory);
        const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
        const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
        if (end > begin)
            madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    (void)memory;
    (void)bytes;
#endif
}

template <class T> class ZeroedAllocator {
    static_assert(std::is_trivial_v<T>, "zero bytes must be a valid value of T");

public:
    using value_type = T;

    ZeroedAllocator() noexcept = default;
    template <class U> ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}

    T* allocate(std::size_t count)
    {
        if (count > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        void* memory = AllocateZeroed(count * sizeof(T));
        if (memory == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, std::size_t) noexcept { std::free(memory); }

    // Default- instead of value-initialisation: the element is zero already.
    template <class U> void construct(U* place) noexcept { ::new (static_cast<void*>(place)) U; }
    template <class U, class... Args> void construct(U* place, Args&&... args)
    {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }

    template <class U> bool operator==(const ZeroedAllocator<U>&) const noexcept { return true; }
};

// A buffer whose elements are zero, without being written, when it is made.
template <class T> using ZeroedVector = std::vector<T, ZeroedAllocator<T>>;
