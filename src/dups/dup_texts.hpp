// The texts of the duplicate finder's panel, results list and search pages, built from plain
// numbers and report records so that the views only lay them out. Pure functions; any thread.
#pragma once

#include "base/types.hpp"
#include "dups/dup_types.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace twk {

// Paths are cut at the front to this many characters before they are drawn.
inline constexpr std::size_t dup_scope_location_chars = 48;
inline constexpr std::size_t dup_scope_root_chars = 50;
inline constexpr std::size_t dup_pair_path_chars = 48;
inline constexpr std::size_t dup_copy_path_chars = 54;
inline constexpr std::size_t dup_find_name_chars = 26;
inline constexpr std::size_t dup_location_row_chars = 22;

// [SECTION] panel

// What is searched: "in {n} locations:" and "  {location}" per location for a search across
// locations (`locations` set), else "in  {root}".
std::vector<std::string> dup_scope_lines(const std::vector<std::filesystem::path>* locations,
                                         const std::filesystem::path& root);

// The progress line of the running search for its phase.
std::string dup_panel_phase_text(u64 phase, u64 checked, u64 total);

// The counted bar: checked / total, at most 1; nothing (the endless bar) in phase 0 or while
// the total is 0.
std::optional<float> dup_panel_fraction(u64 phase, u64 checked, u64 total);

// "about {} left" from the rate so far, only strictly between 3 % and 99.9 %.
std::optional<std::string> dup_panel_estimate(float fraction, float elapsed);

// "Read {size} · {rate}/s · elapsed {time}" once something was read, else "elapsed {time}"; the
// rate reads 0 in the first 0.2 seconds.
std::string dup_read_line(u64 bytes_read, float elapsed);

// "Found {n} duplicate set(s) so far  ·  ~{size}".
std::string dup_found_so_far(u64 groups, u64 reclaimable);

// One row of the biggest finds: the kind's glyph, "{copies}x", the cut name and the bytes that
// removing the extra copies frees.
struct DupFindRow {
    std::string glyph;
    std::string copies;
    std::string name;
    std::string bytes;
    bool operator==(const DupFindRow&) const = default;
};
DupFindRow dup_find_row(const DupFind& find);

// The finished search's lines above its list. With something found: the headline, the counts
// (six spaces between the kinds that occur), where the files came from, and the note on file
// groups inside listed folders; with nothing found only `nothing`.
struct DupSummary {
    std::optional<std::string> headline;
    std::optional<std::string> counts;
    std::optional<std::string> from;
    std::optional<std::string> inside;
    std::optional<std::string> nothing;
    bool operator==(const DupSummary&) const = default;
};
DupSummary dup_summary(const DupReport& report, u64 min_bytes);

// [SECTION] results list

std::string near_pair_title(float similarity); // "⟳  80% similar"
std::string near_pair_counts(const NearDupPair& pair);
std::string folder_group_title(const DupFolderGroup& group); // "📁  3 copies"
std::string folder_group_details(const DupFolderGroup& group);
std::string file_group_title(const DupFileGroup& group); // "3 copies"
std::string file_group_details(const DupFileGroup& group);

// [SECTION] search pages

// "Step 1 of 2  ·  indexing files in {done} / {n} locations".
std::string indexing_step_line(std::size_t done, std::size_t locations);
// "done" for a finished location, else "{files} files · {size}".
std::string location_row_status(bool finished, u64 files, u64 bytes);

// Step 1's bar, estimate and statistics line. The bar counts the bytes against the used space
// of the drives searched whole (`total`), never quite reaching its end; without such a total it
// is the endless bar and there is no estimate.
struct IndexingFigures {
    std::optional<float> fraction;
    std::optional<std::string> estimate; // "about {} left for this step"
    std::string stats;
    bool operator==(const IndexingFigures&) const = default;
};
IndexingFigures indexing_figures(u64 total, u64 bytes, u64 files, float elapsed);

// "Step 2 of 2  ·  comparing file contents across {n} location(s)".
std::string comparing_step_line(std::size_t locations);
// The three lines under it, the first with how long step 1 took.
std::array<std::string, 3> comparing_lines(float index_seconds);

} // namespace twk
