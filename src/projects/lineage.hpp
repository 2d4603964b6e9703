// How the versions of a project relate in time and descent, computed from the Version fields
// whenever asked, never stored: the time order, effective parents, lineage roots and names,
// the head of every lineage and the versions nobody descends from. Pure; any thread.
#pragma once

#include "projects/project_types.hpp"

#include <cstddef>
#include <unordered_set>
#include <vector>

namespace twk {

// The time order, oldest first: mtime, then created, then scanned, then the bytes of dir_name.
// For stable sorts of index lists, never of the versions themselves.
bool version_order(const Version& a, const Version& b);

// The newest of `start` and the candidates: a left fold that skips archived and patched
// candidates and keeps the accumulator while it was modified later, or equally late but
// created earlier, or tied on both and first by name; otherwise the candidate takes over.
std::size_t newest_version(const Project& project, std::size_t start,
                           const std::vector<std::size_t>& candidates);

// The head of every lineage: its current versions that are on disk, else its newest version
// on disk; a lineage with every version archived or patched has none.
std::unordered_set<std::size_t> lineage_heads(const Project& project);

// The indices whose count of children (versions having them as effective parent) is 0, in
// ascending order.
std::vector<std::size_t> versions_without_children(const Project& project);

} // namespace twk
