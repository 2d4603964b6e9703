// The records of the folder comparison that pages and handlers hold: the comparison tree with
// its change list, and the file-level results of a version comparison. Plain values.
#pragma once

#include "base/types.hpp"
#include "scan/changes.hpp"
#include "scan/node.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace twk {

// The comparison's change list: at most change_list_cap entries, largest side first, and six
// counters that cover the whole comparison, also the entries beyond the kept ones. An item that
// exists on one side only counts once, however many items a folder of it holds; folders on both
// sides are never counted.
struct CompareChanges {
    std::vector<ChangeEntry> entries;
    u64 only_a = 0;       // items only on side A
    u64 only_b = 0;       // items only on side B
    u64 differ = 0;       // files on both sides with different sizes
    u64 identical = 0;    // files on both sides with equal sizes
    u64 only_a_bytes = 0; // side A's bytes of the items only on side A
    u64 only_b_bytes = 0;
    // Folders that could not be read on each side. Such an item is left out of the six counters
    // and the entries on both sides: what is in it, or in its namesake, is not known to differ.
    u64 unreadable_a = 0;
    u64 unreadable_b = 0;
    bool operator==(const CompareChanges&) const = default;
};

// The comparison tree (nodes marked Removed only in A, Added only in B, Modified, Same) and its
// change list.
struct ChangeView {
    Node tree;
    CompareChanges changes;
};

// The one message of the two-folder comparison, made on its job thread once both folders are
// scanned: all the comparison page shows.
struct CompareScanMsg {
    ChangeView view; // the root named for the pair; entries marked by their side's ignore files
    std::vector<std::string> ignore_too_large; // ignore files not read, too large, as path texts
};

// One file of a file-level comparison.
struct FileDiffEntry {
    std::string path; // relative, "/" separators
    u64 size_a = 0;
    u64 size_b = 0;
    bool is_text = true; // until the copy that tells has been examined
    bool ignored = false;
    ChangeKind kind = ChangeKind::Same;
    bool operator==(const FileDiffEntry&) const = default;
};

// The one message of a version comparison.
struct CompareMsg {
    std::vector<FileDiffEntry> entries;
    bool operator==(const CompareMsg&) const = default;
};

// A row of a line diff: on both sides, only in the new text, only in the old text.
enum class DiffLineKind : u8 { Equal = 0, Insert = 1, Delete = 2 };

// A piece of a row's text; emphasized pieces are the words that differ inside a replaced block.
struct DiffSegment {
    std::string text;
    bool emphasized = false;
    bool operator==(const DiffSegment&) const = default;
};

// One row of a line diff. An Equal row has both numbers, an Insert row only new_line, a Delete
// row only old_line. The segments concatenate to the line without its line end.
struct DiffLine {
    DiffLineKind kind = DiffLineKind::Equal;
    std::optional<u64> old_line; // 1-based
    std::optional<u64> new_line; // 1-based
    std::vector<DiffSegment> segments;
    bool operator==(const DiffLine&) const = default;
};

// The text difference of one file, replaced whole and never edited by the shell. With a note
// and no rows, the note says why there are none.
class DiffPaintCache;

struct TextDiffView {
    std::vector<DiffLine> rows;
    bool truncated = false; // the row cap stopped the line diff
    std::optional<std::string> note;
    // What the pane has painted of the rows so far, made as they are first drawn: a memo of
    // the drawing, not part of the view's value.
    mutable std::shared_ptr<DiffPaintCache> paint;
    bool operator==(const TextDiffView& o) const {
        return rows == o.rows && truncated == o.truncated && note == o.note;
    }
};

} // namespace twk
