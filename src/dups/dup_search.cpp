// The search window's pure steps.
#include "dups/dup_search.hpp"

#include "core/paths.hpp"
#include "core/text.hpp"
#include "scan/scan.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace twk {

u64 used_bytes(const std::optional<SpaceInfo>& space) {
    // Unknown space is reported as 0 rather than as a failure, so a caller cannot tell it from an
    // empty drive.
    return space ? platform::used_space(*space) : 0;
}

std::string drive_used_text(std::string_view label, u64 used) {
    if (label.empty()) return fmt::format("{} used", size_text(used));
    return fmt::format("{}  \u00b7  {} used", label, size_text(used));
}

bool add_search_folder(std::vector<std::filesystem::path>& folders, std::filesystem::path folder) {
    // Only an equal path is refused. A folder inside a listed one is still appended here, and
    // chosen_locations drops it later through normalize_roots.
    if (std::any_of(folders.begin(), folders.end(),
                    [&](const std::filesystem::path& f) { return paths_equal(f, folder); }))
        return false;
    folders.push_back(std::move(folder));
    return true;
}

std::vector<std::filesystem::path> chosen_locations(const DupSearchDialog& dialog) {
    std::vector<std::filesystem::path> out;
    for (const DriveChoice& d : dialog.drives)
        if (d.selected) out.push_back(d.path);
    // The drives must go in first: normalize_roots keeps the earlier of two overlapping locations,
    // so a folder added by hand on a ticked drive gives way to the whole drive.
    out.insert(out.end(), dialog.folders.begin(), dialog.folders.end());
    normalize_roots(out);
    return out;
}

bool cloud_drive_chosen(const std::vector<DriveChoice>& drives) {
    return std::any_of(drives.begin(), drives.end(),
                       [](const DriveChoice& d) { return d.selected && d.cloud; });
}

} // namespace twk
