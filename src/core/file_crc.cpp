// The CRC-32 of a whole open file, for comparing a file with a zip entry without reading the
// entry: the archive's directory records the entry's.
#include "core/file_hash.hpp"

#include "platform/fs.hpp"

#include <libdeflate.h>

#include <memory>

namespace twk {

std::optional<u32> file_crc32(const platform::ReadOnlyFile& file) {
    constexpr std::size_t piece = 256 * 1024;
    // Each thread keeps its buffer for every file it checks.
    thread_local const std::unique_ptr<u8[]> buffer = std::make_unique_for_overwrite<u8[]>(piece);
    u32 crc = 0;
    for (u64 at = 0;;) {
        std::optional<std::size_t> got = platform::read_at(file, at, buffer.get(), piece);
        if (!got) return std::nullopt;
        crc = libdeflate_crc32(crc, buffer.get(), *got);
        if (*got < piece) return crc;
        at += *got;
    }
}

} // namespace twk
