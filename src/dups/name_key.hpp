// The duplicate finder's judgement of names and paths: the quick-scan name key under which the
// usual names of copies fall together, and the keep score that picks the copy to keep.
// Pure functions; any thread.
#pragma once

#include "base/types.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace twk {

struct NameKey {
    std::string key;        // the simplified stem, ASCII lower-cased, with its extension
    bool uncertain = false; // a trailing number after "-" or "_" was removed: maybe no copy
    bool operator==(const NameKey&) const = default;
};

// "Copy of Report (2).PDF" and "Report - Copy.pdf" both key as "report.pdf"; "IMG_0042.JPG"
// keys as "img.jpg", uncertain. Takes a file name only.
NameKey simplify_file_name(std::string_view name);

// The full Unicode lower case of a name (lower_case), computed byte by byte for ASCII names,
// which it maps exactly so. The signatures and the name index of the stages fold names by it.
std::string lower_name(std::string_view name);

// Lower is the better copy to keep: 1000 for each word of a spare copy ("backup", "copy",
// "temp", a Trash folder, ...) found in the lower-cased path, 5 per path component, 0.05 per
// byte of path text, less 1e-9 per second of mtime (the newer copy wins a tie).
double keep_score(const std::filesystem::path& path, u64 mtime);

} // namespace twk
