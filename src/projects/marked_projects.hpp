// Versioned projects found under a scanned folder, handed to the UI by the post-scan job.
// Stand-in until the versioned-projects subsystem exists: nothing is ever found, so the
// post-scan message already has its final shape. Any thread.
#pragma once

#include "scan/node.hpp"
#include "scan/snapshot_job.hpp"

#include <filesystem>
#include <vector>

namespace twk {

// Stand-in: always an empty list.
std::vector<MarkedProject> find_marked_projects(const std::filesystem::path& root,
                                                const Node& tree);

} // namespace twk
