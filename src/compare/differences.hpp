// What the Differences panel and the comparison's progress screen show: the entries below the
// chart's folder, the kind words and colours, and their sentences. Pure functions; any thread.
#pragma once

#include "base/color.hpp"
#include "compare/compare_types.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace twk {

inline constexpr Rgba side_a_colour = rgb(74, 136, 222); // side A, items only in A
inline constexpr Rgba side_b_colour = rgb(86, 188, 122); // side B, items only in B
inline constexpr Rgba differs_colour = rgb(222, 86, 86); // files that differ

// "only in A", "only in B", "differs" (also for Grew and Shrank) or "identical".
std::string_view compare_kind_word(ChangeKind kind);
// The kind's swatch; `identical` (the palette's strong border) for Same.
Rgba compare_kind_colour(ChangeKind kind, Rgba identical);

// The entries below the folder at `focus` (its own entry excluded), in list order, leaving out
// ignored ones while `hide_ignored` is on.
std::vector<const ChangeEntry*> diff_view_filter_in_folder(const std::vector<ChangeEntry>& entries,
                                                           const IndexPath& focus,
                                                           bool hide_ignored);

// The sentence shown instead of the list when no entry below the focused folder is listed:
// identical folders (or, when some could not be read, no differences in what could be read); a
// focused folder only on one side; a changed one whose entries all fell
// beyond the kept ones; or no differences (also when they are all hidden as ignored).
// `focused` is the kind of the chart's folder, `hidden` whether entries below it were left out
// as ignored.
std::string no_differences_text(const CompareChanges& changes, ChangeKind focused, bool hidden);

// "1 folder could not be read on side A", "3 folders could not be read on side B": one line for
// each side that has any, A's first.
std::vector<std::string> unreadable_lines(const CompareChanges& changes);

// "1 ignore file over 256 kB was not read", "{n} ignore files over 256 kB were not read".
std::string ignore_too_large_text(std::size_t count);

// "{} files · {} · {:.0f} files/s" for both sides' summed counters; the rate is 0 until more
// than 0.1 seconds have passed.
std::string compare_progress_text(u64 files, u64 bytes, float seconds);

} // namespace twk
