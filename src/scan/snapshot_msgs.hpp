// The messages of the post-scan and snapshot-load jobs.
#pragma once

#include "scan/changes.hpp"
#include "scan/node.hpp"
#include "scan/snapshot_files.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace twk {

// A folder found under a scanned root that has project metadata (".twk").
struct MarkedProject {
    std::filesystem::path path;
    bool has_metadata = false;
};

// The tree handed back (now carrying change marks), What changed against the baseline when
// there was one, the folder's index as stored, and the marked projects found under the root.
struct PostScanMsg {
    Node tree;
    std::optional<ChangeList> changes;
    SnapIndex index;
    std::vector<MarkedProject> projects;
};

// The stored tree, or nothing when the snapshot could not be read.
using SnapshotLoadMsg = std::optional<Node>;

} // namespace twk
