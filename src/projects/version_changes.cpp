// Version labels and the three change requests.
#include "projects/version_changes.hpp"

#include "core/text.hpp"
#include "projects/project_json.hpp"

#include <fmt/format.h>

namespace twk {

namespace fs = std::filesystem;

namespace {

// Turns project records into comparison requests. Each of the three builders looks up the records
// it needs, makes a title through version_label and changes_title, and joins recorded names to the
// project folder through child_or_empty. A refused name becomes an empty path there, so one bad
// record still gives a request and not an error.
fs::path child_or_empty(const fs::path& root, const std::string& name) {
    return version_child_path(root, name).value_or(fs::path());
}

} // namespace

std::string version_label(const Version& version) {
    const std::string_view label = trim_white_space(version.version);
    // The "v" goes before the trimmed text, so a stored " 1.2 " shows as "v1.2".
    if (!label.empty()) return fmt::format("v{}", label);
    if (!trim_white_space(version.display_name).empty()) return version.display_name;
    return version.dir_name;
}

std::string changes_title(const std::string& reference_label, const std::string& version_label) {
    return fmt::format("{}  \u2192  {}", reference_label, version_label);
}

VersionChangesRequest folder_changes_request(const fs::path& root, const Project& project,
                                             std::size_t index, std::size_t parent) {
    // at() throws std::out_of_range for an index that names no version, so a stale index cannot
    // read past the list.
    const Version& v = project.versions.at(index);
    const Version& p = project.versions.at(parent);
    return {.project_folder = root,
            .title = changes_title(version_label(p), version_label(v)),
            .reference = child_or_empty(root, p.dir_name),
            .version_side = child_or_empty(root, v.dir_name)};
}

VersionChangesRequest archive_changes_request(const fs::path& root, const Project& project,
                                              std::size_t index, std::size_t reference) {
    const Version& v = project.versions.at(index);
    const Version& r = project.versions.at(reference);
    // A recorded archive name wins; without one, dir_name "a" gives "a.zip".
    const std::string archive = v.archive.empty() ? v.dir_name + ".zip" : v.archive;
    return {.project_folder = root,
            .title = changes_title(version_label(r), version_label(v)),
            .reference = child_or_empty(root, r.dir_name),
            .version_side = child_or_empty(root, archive)};
}

VersionChangesRequest patch_changes_request(const std::vector<Version>& versions,
                                            const fs::path& root, const Version& version) {
    // This text stays when the loop finds no record, so the title still names a base that has left
    // the project.
    std::string reference_label = version.patch_base;
    for (const Version& v : versions)
        if (v.dir_name == version.patch_base) {
            reference_label = version_label(v);
            break;
        }
    const std::string patch =
        version.patch.empty() ? version.dir_name + ".patch.zip" : version.patch;
    // The reference path comes from patch_base itself, not from the record found above, so it does
    // not depend on a match.
    return {.project_folder = root,
            .title = changes_title(reference_label, version_label(version)),
            .reference = child_or_empty(root, version.patch_base),
            .version_side = child_or_empty(root, patch)};
}

} // namespace twk
