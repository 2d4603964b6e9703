// Large allocations come straight from mmap with a huge-page hint; small ones from the heap.
#include "base/byte_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace twk::detail {

namespace {
bool is_large(std::size_t bytes) {
    return bytes >= huge_page_bytes;
}
std::size_t page_round(std::size_t bytes) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}
} // namespace

void* allocate_large(std::size_t bytes) {
    if (!is_large(bytes)) {
        void* p = std::malloc(bytes ? bytes : 1);
        if (!p) throw std::bad_alloc();
        return p;
    }
    // Huge pages need an aligned range: map a little more and give back the ends.
    const std::size_t mapped = bytes + huge_page_bytes;
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + huge_page_bytes - 1) & ~(huge_page_bytes - 1);
    const std::uintptr_t end = aligned + page_round(bytes);
    if (aligned > start) ::munmap(raw, aligned - start);
    if (start + mapped > end) ::munmap(reinterpret_cast<void*>(end), start + mapped - end);
    void* p = reinterpret_cast<void*>(aligned);
    (void)::madvise(p, bytes, MADV_HUGEPAGE); // a hint; without huge pages it still works
    return p;
}

void free_large(void* p, std::size_t bytes) {
    if (!p) return;
    if (!is_large(bytes)) {
        std::free(p);
        return;
    }
    ::munmap(p, page_round(bytes));
}

} // namespace twk::detail
