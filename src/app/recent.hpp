// The recent list: scanned folders and compared pairs, newest first, kept in "recent.txt".
// UI thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace twk {

namespace recent {
struct Folder {
    std::filesystem::path path;
};
struct Compare {
    std::filesystem::path a;
    std::filesystem::path b;
};
} // namespace recent

struct RecentEntry {
    std::variant<recent::Folder, recent::Compare> value;

    static RecentEntry folder(std::filesystem::path p) { return {recent::Folder{std::move(p)}}; }
    static RecentEntry compare(std::filesystem::path a, std::filesystem::path b) {
        return {recent::Compare{std::move(a), std::move(b)}};
    }
    // Same variant and paths equal component by component.
    bool operator==(const RecentEntry& other) const;
    // Whether the file system returns metadata for its path (both paths of a pair).
    bool exists() const;
};

inline constexpr std::size_t recent_limit = 12;
// A larger recent.txt is damaged: it is not read and the list starts empty.
inline constexpr std::size_t recent_file_limit = 4u << 20;

std::optional<std::filesystem::path> recent_file_path();

// The first recent_limit entries in file order: a line with a TAB is a pair, any other
// non-empty line a folder; the lines after them are not read.
std::vector<RecentEntry> load_recent(std::string_view text);
// The list stored in recent.txt; empty when there is none, or it is larger than
// recent_file_limit or not UTF-8.
std::vector<RecentEntry> read_recent_file();
// The file's text for a list. A path containing a TAB or a line break cannot be written without
// corrupting the file, so such an entry is left out of the file (it stays in memory).
std::string recent_text(const std::vector<RecentEntry>& list);
// Replaces recent.txt whole through a temporary file: a full disk leaves the old list.
void save_recent(const std::vector<RecentEntry>& list);

// Removes entries equal to `entry`, puts it first and keeps the newest recent_limit.
void add_recent_entry(std::vector<RecentEntry>& list, RecentEntry entry);

// The exists flag of every entry, in order.
std::vector<bool> recent_exists_flags(const std::vector<RecentEntry>& list);

} // namespace twk
