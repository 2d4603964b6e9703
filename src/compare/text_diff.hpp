// The text diff of one file: numbered rows with word emphasis from the line diff facility, and
// the view of a changed file of a folder comparison read from both folders. Any thread.
#pragma once

#include "base/types.hpp"
#include "compare/compare_types.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

// At most this many rows; a diff that ends with exactly this many is not truncated.
constexpr std::size_t diff_row_cap = 4000;
// The word emphasis of one whole view stops after this long: the block it is working on when the
// time is up gets coarser, the blocks after it get none.
constexpr double emphasis_seconds = 0.5;
// The largest side the view reads (2 MiB, exactly 2 MiB allowed).
constexpr u64 text_diff_max_bytes = 2'097'152;

struct LineDiffRows {
    std::vector<DiffLine> rows;
    bool truncated = false; // the cap stopped the rows while operations were left
    bool operator==(const LineDiffRows&) const = default;
};

// The rows of two UTF-8 texts. With `ignore_whitespace`, a replaced block whose two sides have
// the same line count and match pairwise without white space becomes same rows showing the new
// side. Never fails; an empty text has no lines.
LineDiffRows line_diff(std::string_view old_text, std::string_view new_text,
                       bool ignore_whitespace);
// The same with the emphasis deadline given (platform::monotonic_seconds() time); the one above
// takes emphasis_seconds from the call.
LineDiffRows line_diff(std::string_view old_text, std::string_view new_text,
                       bool ignore_whitespace, double emphasis_deadline);

// The line without any character of the Unicode White_Space property (line ends included).
std::string strip_whitespace(std::string_view line);

// The view of one changed file: the rows of its two copies under root_a (old) and root_b (new),
// or a note when the file is binary (not strict UTF-8) or too large on either side. A side that
// cannot be opened or read, or is no regular file, reads as empty. Reads at most
// text_diff_max_bytes + 1 bytes of each side, so it never blocks long; never fails.
TextDiffView build_text_diff_view(const std::filesystem::path& root_a,
                                  const std::filesystem::path& root_b, const FileDiffEntry& entry,
                                  bool ignore_whitespace);

} // namespace twk
