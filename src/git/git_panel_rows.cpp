// Texts and rows of the Git changes panel.
#include "git/git_panel_rows.hpp"

#include "core/paths.hpp"
#include "core/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace twk {

// Derives what a panel draws from the Git state and an analysis: strings, counts, marks and a zoom
// target. Nothing is stored here, and both functions that take a GitState probe the variant's
// active alternative, so the empty state gives a null pointer or false. The pointer from
// git_folder and the span from git_listed_changes refer into the caller's object and hold only
// while it stays alive and unchanged.
const std::filesystem::path* git_folder(const GitState& git) {
    if (auto* r = std::get_if<GitRunning>(&git)) return &r->folder;
    if (auto* d = std::get_if<GitDone>(&git)) return &d->folder;
    return nullptr;
}

std::string git_folder_line(const std::filesystem::path& folder) {
    return fmt::format("in  {}", ellipsize_start(path_text(folder), 50));
}

u64 git_elapsed_seconds(double seconds) {
    // Narrowing rounds before the cut: 59.9 gives 59, but 59.99999999 becomes 60.0f and gives 60.
    const float s = static_cast<float>(seconds);
    // Written as a negation so that NaN also returns 0 instead of reaching the cast.
    if (!(s > 0)) return 0;
    // 2^64 is the first float past the range.
    if (s >= 18446744073709551616.0f) return std::numeric_limits<u64>::max();
    return static_cast<u64>(s);
}

std::string git_running_note(double seconds) {
    return fmt::format("elapsed {} · Tarnwick stays usable while Git works",
                       elapsed_text(git_elapsed_seconds(seconds)));
}

u64 git_over_limit(const GitAnalysis& analysis, u64 limit) {
    return static_cast<u64>(std::count_if(analysis.changes.begin(), analysis.changes.end(),
                                          [&](const GitChange& c) { return c.size >= limit; }));
}

std::string git_counts_text(u64 uncommitted, u64 over_limit) {
    return fmt::format("{} uncommitted file(s) · {} at/over the limit",
                       format_thousands(uncommitted), format_thousands(over_limit));
}

bool git_shows_azure_note(const GitState& git) {
    auto* d = std::get_if<GitDone>(&git);
    return d && d->analysis.is_azure;
}

const char* git_change_mark(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Added:
        return "?";
    case ChangeKind::Removed:
        return "\u2212";
    case ChangeKind::Same:
    case ChangeKind::Grew:
    case ChangeKind::Shrank:
    case ChangeKind::Modified:
        return "M";
    }
    return "M";
}

std::string git_row_path(const GitChange& change) {
    return ellipsize_start(visible_name(change.path), 42);
}

IndexPath git_row_folder(const GitChange& change) {
    // An empty path has no last position to drop, and end() - 1 would be invalid. Otherwise {2, 0,
    // 5} gives {2, 0}, and {4} gives the empty root path.
    if (change.index_path.empty()) return {};
    return IndexPath(change.index_path.begin(), change.index_path.end() - 1);
}

std::span<const GitChange> git_listed_changes(const GitAnalysis& analysis) {
    // first() needs a count within the span: 620 changes give 500 rows, 12 give 12. Nothing is
    // sorted here, so the order of changes decides which rows are kept.
    return std::span<const GitChange>(analysis.changes)
        .first(std::min(analysis.changes.size(), git_list_cap));
}

} // namespace twk
