// The sampled content hash and the CRC-32 of a file that is open already, for callers that
// open files from their folder's descriptor. Any thread.
#pragma once

#include "base/types.hpp"
#include "core/content_hash.hpp"

#include <optional>

namespace twk {

namespace platform {
class ReadOnlyFile;
}

// partial_file_hash of the open file: the same samples, the same value.
std::optional<ContentHash> partial_file_hash(const platform::ReadOnlyFile& file, u64 size);

// The CRC-32 (the zip format's) of the open file's bytes from its start to its end, read in
// pieces; nothing when a read fails.
std::optional<u32> file_crc32(const platform::ReadOnlyFile& file);

} // namespace twk
