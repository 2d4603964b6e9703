// The What changed panel's rows: change words and swatches, the baseline list, the summary
// line, and whether a row may still act on its item. Pure functions but for baseline_rows,
// which reads the sizes of the snapshot files; any thread.
#pragma once

#include "base/color.hpp"
#include "scan/changes.hpp"
#include "scan/node.hpp"
#include "scan/snapshot_files.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace twk {

// "new", "grew", "shrank", "modified", "deleted", or empty.
std::string_view change_kind_word(ChangeKind kind);
// The kind's swatch; `fallback` (the palette's strong border) for any other value.
Rgba change_kind_colour(ChangeKind kind, Rgba fallback);

// One baseline row: newest snapshot first.
struct BaselineRow {
    u64 scanned_at = 0;
    std::string label; // "{} ago", plus "  (this scan)" for the newest
    bool latest = false;
    bool baseline = false;
    bool locked = false;
    u64 file_size = 0;
};
std::vector<BaselineRow> baseline_rows(const SnapIndex& index, const ChangeList& list, u64 now);

// "Since {} ago:  net {}  ·  {} new  ·  {} changed  ·  {} deleted".
std::string change_summary_text(const ChangeList& list);

// Whether the entry's index path still names the item its path text names in `tree` (it may
// not after an item was moved to the Trash): only then may its row act on it.
bool entry_still_names_item(const Node& tree, const ChangeEntry& entry);

} // namespace twk
