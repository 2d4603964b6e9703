// The comparison change view: the chart tree of two compared folders, every node marked with its
// change kind, and the list of differences with the comparison's counters. Pure functions; any
// thread (the UI thread for a two-folder comparison, a job for the duplicate finder).
#pragma once

#include "compare/compare_types.hpp"
#include "compare/tree_diff.hpp"
#include "core/paths.hpp"
#include "scan/ignore_rules.hpp"

#include <filesystem>
#include <string_view>

#include <string>
#include <vector>

namespace twk {

// Appends the entries of `node`'s children and counts them, depth first, each folder's
// children by size. `parent_path` is `node`'s path ("" for the root); `index_path` holds
// `node`'s index path and is used as a stack, holding the same value again on return.
void collect_diff_changes(const DiffNode& node, const std::string& parent_path,
                          IndexPath& index_path, CompareChanges& list);

// The chart nodes of a diff node's children, in the same order, so one index path names the
// same item in both trees. The diff nodes give up their names.
std::vector<Node> chart_nodes_from_diff(std::vector<DiffNode>&& children);

// Diffs `a` against `b` (either may be null, not both) and returns the chart tree, its root
// named `name`, with the differences: entries sorted by their larger side (stable) and cut to
// change_list_cap; the counters cover every item. The tree and the list are those that
// chart_nodes_from_diff and collect_diff_changes give for diff_trees of the two, made in one
// walk of both trees without building the union tree; the work spreads over the shared pool.
ChangeView diff_into_change_view(const Node* a, const Node* b, std::string name,
                                 NameMatch match = host_name_match);

// The same view of two trees the caller gives up: the chart tree is made of their own nodes
// (side B's reworked in place, side A's items only in A moved over), and the rest of them is
// let go of during the walk, so the comparison of two large scans writes little fresh memory.
ChangeView diff_into_change_view(Node&& a, Node&& b, std::string name,
                                 NameMatch match = host_name_match);

// The name of a comparison's root: the last component of `a` when both paths have one and the
// two are equal ignoring ASCII case ("Photos" against "photos"), else "A vs B". A root ("/", a
// drive root) has no last component; a trailing separator does not count as one.
std::string comparison_root_name(std::string_view a, std::string_view b,
                                 PathStyle style = host_path_style);

// The ignore files of both sides of a comparison, read from their scanned trees: each side's
// matchers (sorted by sort_ignore_matchers) and the ignore files too large to read, side A's
// first.
struct CompareIgnores {
    std::filesystem::path a, b;
    std::vector<IgnoreMatcher> matchers_a, matchers_b;
    std::vector<std::filesystem::path> too_large;
};
CompareIgnores collect_compare_ignores(const std::filesystem::path& a, const Node& tree_a,
                                       const std::filesystem::path& b, const Node& tree_b);

// Marks the entries as the overload below does, with the ignore files already read.
void flag_ignored_compare_entries(std::vector<ChangeEntry>& entries, const CompareIgnores& ignores);

// Marks the comparison's entries that the ignore files hide: an entry whose path has a ".git"
// or ".twk" component, or that the nested ignore files of its side match. The side is A (root
// `a`, scanned tree `tree_a`) for an entry only in A, else B. Reads the ignore files.
// Ignore files too large to read are not, and their paths go to `too_large`.
void flag_ignored_compare_entries(std::vector<ChangeEntry>& entries, const std::filesystem::path& a,
                                  const Node& tree_a, const std::filesystem::path& b,
                                  const Node& tree_b,
                                  std::vector<std::filesystem::path>* too_large = nullptr);

} // namespace twk
