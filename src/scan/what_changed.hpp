// What changed: a fresh scan compared with an earlier snapshot of the same folder. Marks every
// node of the new tree with its ChangeKind and lists the largest changes. Any thread; the
// baseline is only read, the new tree is written only in its marks.
#pragma once

#include "scan/changes.hpp"
#include "scan/node.hpp"

#include <optional>
#include <string_view>

namespace twk {

// Compares what lies below the two roots (the roots themselves are neither compared nor
// marked), keeps the change_list_cap largest changes (equal sizes in walk order) and flags the
// ignored ones against the ignore files of the tree scanned at `root_text`.
ChangeList changes_with_ignore_flags(const Node& baseline, Node& tree, u64 baseline_at,
                                     std::string_view root_text);

// The recursive step: compares the children of `old_dir` and `new_dir`, whose path relative to
// the root is `rel` (none at the top). `stack` holds the index path of `new_dir`. Appends every
// change to list.entries without any cap; counts and totals are added to the list's.
void diff_against_baseline(const Node& old_dir, Node& new_dir, std::optional<std::string_view> rel,
                           IndexPath& stack, ChangeList& list);

// Marks the node and everything below it Added.
void mark_subtree_added(Node& node);

} // namespace twk
