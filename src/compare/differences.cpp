// The Differences panel's rows and sentences.
#include "compare/differences.hpp"

#include "core/text.hpp"
#include "scan/gitignore.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace twk {

// Turns the results of a comparison into what is shown on screen: a word and a colour per change
// kind, the entries listed for one folder, and the sentences around them. The functions keep no
// state and do not call each other. The list holds pointers into the caller's entries, while the
// sentences are built from the counts passed in.
std::string_view compare_kind_word(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Removed:
        return "only in A";
    case ChangeKind::Added:
        return "only in B";
    case ChangeKind::Grew:
    case ChangeKind::Shrank:
    case ChangeKind::Modified:
        return "differs";
    case ChangeKind::Same:
        break;
    }
    return "identical";
}

Rgba compare_kind_colour(ChangeKind kind, Rgba identical) {
    switch (kind) {
    case ChangeKind::Removed:
        return side_a_colour;
    case ChangeKind::Added:
        return side_b_colour;
    case ChangeKind::Grew:
    case ChangeKind::Shrank:
    case ChangeKind::Modified:
        return differs_colour;
    case ChangeKind::Same:
        break;
    }
    return identical;
}

// The result points into `entries`, so it must not outlive that vector or any change that moves
// its elements.
std::vector<const ChangeEntry*> diff_view_filter_in_folder(const std::vector<ChangeEntry>& entries,
                                                           const IndexPath& focus,
                                                           bool hide_ignored) {
    std::vector<const ChangeEntry*> out;
    for (const ChangeEntry& e : entries) {
        if (hide_ignored && e.ignored) continue;
        // Must come before the prefix test, which reads focus.size() elements of the path without
        // checking its end. With focus {2, 1}, the paths {2} and {2, 1} stop here, {2, 3, 0} fails
        // the prefix test and {2, 1, 0} is kept.
        if (e.index_path.size() <= focus.size()) continue;
        if (!std::equal(focus.begin(), focus.end(), e.index_path.begin())) continue;
        out.push_back(&e);
    }
    return out;
}

std::string no_differences_text(const CompareChanges& changes, ChangeKind focused, bool hidden) {
    // These counts cover the whole comparison, so they are tested before anything about the
    // focused folder.
    if (changes.only_a + changes.only_b + changes.differ == 0)
        return changes.unreadable_a + changes.unreadable_b == 0
                   ? "These folders are identical."
                   : "No differences in what could be read.";
    // With entries hidden, the list may be empty because of the filter alone, so the folder's kind
    // cannot explain it.
    if (!hidden) {
        switch (focused) {
        case ChangeKind::Removed:
            return "This folder is only in A.";
        case ChangeKind::Added:
            return "This folder is only in B.";
        case ChangeKind::Grew:
        case ChangeKind::Shrank:
        case ChangeKind::Modified:
            return "More than 400 differences: those in this subfolder are not listed.";
        case ChangeKind::Same:
            break;
        }
    }
    return "No differences in this subfolder.";
}

std::vector<std::string> unreadable_lines(const CompareChanges& changes) {
    std::vector<std::string> lines;
    // Naming std::pair once fixes the list's element type, which lets the second element be bare
    // braces.
    for (auto [count, side] : {std::pair{changes.unreadable_a, 'A'}, {changes.unreadable_b, 'B'}})
        if (count > 0)
            lines.push_back(fmt::format("{} folder{} could not be read on side {}", count,
                                        count == 1 ? "" : "s", side));
    return lines;
}

std::string ignore_too_large_text(std::size_t count) {
    return fmt::format("{} ignore file{} over {} {} not read", count, count == 1 ? "" : "s",
                       size_text(ignore_file_max_bytes), count == 1 ? "was" : "were");
}

std::string compare_progress_text(u64 files, u64 bytes, float seconds) {
    // Avoids dividing by zero and wild early rates: 50 files after 0.05 s would read as 1000
    // files/s.
    float rate = seconds > 0.1f ? static_cast<float>(files) / seconds : 0.0f;
    return fmt::format("{} files \u00b7 {} \u00b7 {:.0f} files/s", files, size_text(bytes), rate);
}

} // namespace twk
