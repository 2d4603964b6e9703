// Line hunks: a text cut into lines, the hunks that turn a reference text into a new one, and
// the text a hunk list makes of a reference. Pure functions on texts; any thread.
#pragma once

#include "archive/patch_records.hpp"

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

} // namespace twk
