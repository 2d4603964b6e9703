// Old & big: the big files under the viewed folder that nobody has written to for a year,
// largest first, and the texts of their rows. Pure functions; the frame and the panel call
// them on the UI thread.
#pragma once

#include "base/types.hpp"
#include "scan/node.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace twk {

// A file qualifies from this size on; a folder smaller than this cannot hold one, so it is
// never entered.
inline constexpr u64 old_big_min_bytes = 104'857'600;
// A file qualifies when its last write is more than this many seconds (365 days) ago.
inline constexpr u64 old_big_min_age = 31'536'000;
inline constexpr std::size_t old_big_list_limit = 200;

struct OldBigItem {
    IndexPath path{}; // from the scanned root
    u64 size = 0;
    u64 mtime = 0; // Unix seconds of the last write
    bool operator==(const OldBigItem&) const = default;
};

// Appends every qualifying file below `folder`, visiting children in their order. `path` is
// the folder's index path from the root; it is used as the path stack and holds the same value
// again on return. A file qualifies at old_big_min_bytes or more with a known `mtime` earlier
// than `cutoff`, so a cutoff of 0 finds nothing.
void collect_old_and_big(const Node& folder, IndexPath& path, u64 cutoff,
                         std::vector<OldBigItem>& out);

// The list the panel shows and the sum of its sizes.
struct OldBigList {
    std::vector<OldBigItem> items{};
    u64 total = 0;
    bool operator==(const OldBigList&) const = default;
};

// now - 365 days, or 0 when now is earlier than that.
u64 old_big_cutoff(u64 now);

// Largest first (equal sizes in no defined order), cut to old_big_list_limit, summed.
OldBigList keep_largest_old_and_big(std::vector<OldBigItem> found);

// The whole step the frame runs while the panel is shown: collect below the folder at `viewed`
// with the cutoff of `now`, then keep the largest. Empty when the index path no longer leads
// to a node.
OldBigList old_and_big_list(const Node& root, const IndexPath& viewed, u64 now);

// "{n} files ≥ 100 MB untouched 1y+  ·  {total} reclaimable"
std::string old_big_summary(const OldBigList& list);

struct OldBigRowText {
    std::string size{};  // size_text right-aligned in 9 characters
    std::string age{};   // age_text right-aligned in 6 characters, then " ago"
    std::string where{}; // the names below the scanned root, joined by "/"
    bool operator==(const OldBigRowText&) const = default;
};

// The texts of one row; `where` is empty when the item's path no longer fits the tree.
OldBigRowText old_big_row_text(const Node& root, const OldBigItem& item, u64 now);

} // namespace twk
