// Line hunks: a text cut into lines, the hunks that turn a reference text into a new one, and
// the text a hunk list makes of a reference. Pure functions on texts; any thread.
#pragma once

#include "archive/patch_records.hpp"
#include "compare/line_diff.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

// The lines of `text`, each ending just after its "\n" (a "\r" before it stays in the line),
// the last one without an end when the text does not end in "\n"; none for an empty text.
// Views into the text; joined they give it back.
std::vector<std::string_view> split_lines(std::string_view text);

// Hunks that turn `reference` into `text`: ordered, never overlapping, a deletion that meets an
// insertion being one hunk. The line diff behind them is exact while the lines the two texts
// share differ by at most about a thousand edits; past its fixed bound of work (counted, never
// timed, so a pair always gives the same list) the list may be longer than the shortest but
// still turns the one text into the other.
std::vector<Hunk> make_hunks(std::string_view reference, std::string_view text);

// The text the hunks make of `reference`. A `start` past the end acts as the end, a `len`
// reaching past it (or past 64 bits) removes up to the end. Nothing when a hunk starts before
// the previous one's end, which only a damaged or hand-made list holds.
std::optional<std::string> apply_hunks(std::string_view reference, const std::vector<Hunk>& hunks);

// apply_hunks one hunk at a time, for a list read as a stream: the text made so far never passes
// `limit` bytes (add fails instead), so a list that would make more costs no more than that.
class HunkApplier {
public:
    // Holds `reference` by view: it must outlive the applier.
    HunkApplier(std::string_view reference, u64 limit);
    // False when the hunk starts before the previous one's end or the text would pass the limit;
    // every later call fails too.
    bool add(const Hunk& h);
    // The text, the reference's remaining lines appended; nothing after a failed add or when the
    // text would pass the limit.
    std::optional<std::string> finish();

private:
    std::string_view reference_;
    LineList lines_;
    u64 n_ = 0;
    u64 p_ = 0;
    u64 limit_ = 0;
    std::string out_;
    bool failed_ = false;
    std::size_t offset(u64 i) const;
    bool append(std::string_view piece);
};

} // namespace twk
