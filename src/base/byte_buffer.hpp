// ByteBuffer: a byte vector whose large allocations ask the kernel for huge pages, so that
// filling hundreds of megabytes (a downloaded release) costs a few hundred page faults instead
// of tens of thousands. Any thread.
#pragma once

#include "base/types.hpp"

#include <cstddef>
#include <new>
#include <vector>

namespace twk {

namespace detail {
inline constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;
void* allocate_large(std::size_t bytes);
void free_large(void* p, std::size_t bytes);
} // namespace detail

template <class T> struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <class U> LargeAllocator(const LargeAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(detail::allocate_large(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { detail::free_large(p, n * sizeof(T)); }
    template <class U> bool operator==(const LargeAllocator<U>&) const { return true; }
};

using ByteBuffer = std::vector<u8, LargeAllocator<u8>>;

} // namespace twk
