// The line diff facility: lines and their grouped operations (Myers, linear space), and the
// word-level changes inside one operation (patience matching with a deadline). Any thread.
#pragma once

#include "base/types.hpp"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace twk {

// What ends a line: "\n", "\r\n" or a lone "\r" (how the text view shows a file), or "\n" alone
// with a "\r" staying inside its line (how a patch cuts one, so that its lines are the ones
// other tools count).
enum class LineEnds : u8 { Any, NewlineOnly };

// The lines of a text, each with its own end; the last line may have none. An empty text has no
// lines. Views into the text, which must outlive the list; a line costs 4 bytes (8 in a text of
// 4 GiB or more).
class LineList {
public:
    LineList() = default;
    explicit LineList(std::string_view text, LineEnds ends = LineEnds::Any);

    std::size_t size() const { return wide_ends_.empty() ? ends_.size() : wide_ends_.size(); }
    std::string_view operator[](std::size_t i) const {
        if (!wide_ends_.empty()) {
            const std::size_t begin = i == 0 ? 0 : wide_ends_[i - 1];
            return {text_.data() + begin, wide_ends_[i] - begin};
        }
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return {text_.data() + begin, ends_[i] - begin};
    }

private:
    std::string_view text_;
    // Where each line ends, its line end included: in `ends_`, or for a text too long for
    // 32-bit offsets in `wide_ends_`. Texts of very short lines have the most lines, and each
    // of them costs a write to memory not touched before.
    std::vector<u32> ends_;
    std::vector<std::size_t> wide_ends_;
};

enum class DiffTag : u8 { Equal, Delete, Insert, Replace };

// One run of the line diff. Equal: old_len == new_len lines that match one for one. Delete:
// new_len == 0, new_start is where the lines would have been. Insert: old_len == 0. Replace:
// old_len deleted lines directly followed by new_len inserted lines at the same place.
struct DiffOp {
    DiffTag tag = DiffTag::Equal;
    std::size_t old_start = 0;
    std::size_t old_len = 0;
    std::size_t new_start = 0;
    std::size_t new_len = 0;
    bool operator==(const DiffOp&) const = default;
};

// How far the middle-snake search may go, in rounds (each round lets the forward and the
// backward path take one more edit), before it splits at its furthest-reaching diagonal
// instead of looking for the exact middle. Beyond the bound only minimality is lost: every
// operation stays true to both texts. A pair whose lines, once the unmatched ones are set
// aside, differ by at most 1024 edits is diffed exactly.
constexpr u64 default_diff_rounds = 512;

// The work of one whole diff, in steps (a diagonal looked at, or a line followed along one):
// the rounds bound each search, this bounds their sum, so no input makes the search run long.
// Once it is spent, the boxes still waiting take the cheap way: their common ends match, the
// rest counts as changed. At about 10 ns a step this is a tenth of a second on one core, what
// is left of half a second once both texts are split and their lines interned; it is far more
// than a diff of up to 1024 edits takes, so those stay exact.
constexpr u64 default_diff_steps = 10'000'000;

struct DiffBound {
    u64 rounds = default_diff_rounds; // per search
    u64 steps = default_diff_steps;   // in all
};

struct LineDiff {
    LineList old_lines;
    LineList new_lines;
    std::vector<DiffOp> ops; // in file order, covering both texts
    u64 steps = 0;           // the search's work, counted as DiffBound counts it
};

// The line operations of two texts; lines are equal only when byte for byte equal, ends
// included. `bound` limits the search (nothing: exact minimal diff, however long it takes).
// Results depend on the texts and the bound alone. The result views into both texts, which
// must outlive it.
LineDiff diff_lines(std::string_view old_text, std::string_view new_text,
                    std::optional<DiffBound> bound = DiffBound{});

// The same over lines that are already split; `steps`, when given, receives the work done.
std::vector<DiffOp> diff_line_ops(const LineList& old_lines, const LineList& new_lines,
                                  std::optional<DiffBound> bound = DiffBound{},
                                  u64* steps = nullptr);

enum class ChangeTag : u8 { Equal, Delete, Insert };

struct InlinePiece {
    bool emphasized = false;
    std::string_view text; // never empty
    bool operator==(const InlinePiece&) const = default;
};

// One line of an operation, cut into pieces whose concatenation is the whole line, end included.
struct InlineChange {
    ChangeTag tag = ChangeTag::Equal;
    std::optional<std::size_t> old_index; // 0-based; absent for an insert
    std::optional<std::size_t> new_index; // 0-based; absent for a delete
    std::vector<InlinePiece> pieces;
    bool operator==(const InlineChange&) const = default;
};

// The lines of one operation of `diff`. Equal, delete and insert give one plain piece per line.
// A replace gives its old lines as deletes, then its new lines as inserts, cut into words (runs
// of white space and runs of other characters) with the words the other side lacks emphasized;
// the words of the whole block are matched by the patience method. No emphasis at all when the
// block is lopsided (2 * smaller line count / both counts < 0.5) or the match is poor (2 * matched
// words / all words < 0.5). Once platform::monotonic_seconds() reaches `deadline`, the words not
// yet matched count as changed: the emphasis gets coarser, the text stays whole.
std::vector<InlineChange> inline_changes(const LineDiff& diff, const DiffOp& op, double deadline);

} // namespace twk
