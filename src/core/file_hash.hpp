// The sampled content hash of a file that is open already, for callers that open files from
// their folder's descriptor. Any thread.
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

} // namespace twk
