// The shell's view of the snapshot store: a folder's index and the snapshot preferred as its
// baseline and cached view.
#pragma once

#include "scan/snapshot_files.hpp"

#include <filesystem>
#include <optional>

namespace twk {

// The folder's index; an empty one (root = the path text) when there is none or it is broken.
SnapIndex load_snap_index_of(const std::filesystem::path& root);

// The first locked snapshot, else the newest; nothing for an empty index.
std::optional<u64> preferred_snapshot_of(const std::filesystem::path& root);

} // namespace twk
