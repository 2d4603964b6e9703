// Change lists: the rows of What changed and of the folder comparison. Plain values.
#pragma once

#include "base/types.hpp"
#include "scan/node.hpp"

#include <string>
#include <vector>

namespace twk {

inline constexpr std::size_t change_list_cap = 400;

// One changed item of What changed or of a folder comparison. What changed stores the item's
// size and its signed size change; a comparison stores the item's size on side A in `size` and
// its size on side B in `delta`.
struct ChangeEntry {
    std::string path;     // relative to the scanned root(s), "/" separators, no leading "/"
    IndexPath index_path; // into the shown tree; What changed: empty for a removed item
    u64 size = 0;         // What changed: size now, a removed item's size in the baseline;
                          // comparison: size on side A (0 when only on side B)
    i64 delta = 0;        // What changed: new size minus old size, 0 for a modified file;
                          // comparison: size on side B (0 when only on side A)
    bool is_dir = false;
    bool ignored = false;
    ChangeKind kind = ChangeKind::Same; // never Same in a list
    bool operator==(const ChangeEntry&) const = default;
};

// What changed's list: at most change_list_cap entries, largest absolute delta first; the
// counts and totals cover every change, also those beyond the kept entries.
struct ChangeList {
    std::vector<ChangeEntry> entries;
    u64 baseline_at = 0; // scanned_at of the baseline snapshot
    u64 added = 0;
    u64 changed = 0;
    u64 removed = 0;
    u64 grown_bytes = 0;
    u64 shrunk_bytes = 0;
    bool operator==(const ChangeList&) const = default;
};

} // namespace twk
