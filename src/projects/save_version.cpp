// Saving and branching a version.
#include "projects/save_version.hpp"

#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/fs.hpp"
#include "projects/copy_folder.hpp"
#include "projects/engine.hpp"
#include "projects/folder_names.hpp"
#include "projects/lineage.hpp"
#include "projects/project_json.hpp"
#include "projects/version_scan.hpp"

#include <fmt/format.h>

#include <system_error>

namespace twk {

namespace fs = std::filesystem;

namespace {

// The folder of a version, when its dir_name is one plain name inside the project folder and
// an existing folder (links followed) stands there; else the error `missing` with the path.
Result<fs::path> version_source(const fs::path& folder, const std::string& dir_name,
                                std::string_view missing) {
    std::optional<fs::path> source = version_child_path(folder, dir_name);
    if (!source)
        return Error{
            fmt::format(fmt::runtime(missing), fmt::format("{}/{}", path_text(folder), dir_name))};
    std::error_code ec;
    if (!fs::is_directory(*source, ec))
        return Error{fmt::format(fmt::runtime(missing), path_text(*source))};
    return *source;
}

// Copies the version folder `source` into the new folder `name` of the project folder, with
// the skip list of the engine found in it, and scans the result with a progress record of its
// own, so that the job's counters hold the copied bytes alone.
Result<Version> copy_and_scan(const fs::path& folder, const fs::path& source,
                              const std::string& name, JobProgress& progress) {
    // The name comes from texts of project.json and the user: it must stay one plain name. A
    // link at it, dangling or not, takes it too.
    if (!version_child_path(folder, name) || platform::entry_status(folder / name))
        return Error{fmt::format("a folder named \"{}\" already exists", name)};
    const std::optional<EngineInfo> engine = detect_engine(source);
    const std::span<const std::string_view> skip =
        engine_skip_folders(engine ? engine->kind : EngineKind::None);
    if (Result<void> r = copy_into_new_folder(source, folder, name, skip, progress); !r)
        return r.error();
    JobProgress own;
    return scan_version_folder(folder, name, nullptr, own).version;
}

} // namespace

Result<Project> save_current_version(const fs::path& folder, Project project, std::size_t index,
                                     JobProgress& progress) {
    if (index >= project.versions.size()) return Error{"version not found"};
    Result<fs::path> source = version_source(folder, project.versions[index].dir_name,
                                             "the current folder is missing: {}");
    if (!source) return source.error();

    const SavePlan plan = plan_save(folder, project, index);
    Result<Version> scanned = copy_and_scan(folder, source.value(), plan.dir_name, progress);
    if (!scanned) return scanned.error();
    // The working folder's own figures: the copy leaves out the engine's build and cache
    // folders, which the working folder keeps.
    JobProgress own;
    const Version working_now =
        scan_version_folder(folder, project.versions[index].dir_name, nullptr, own).version;
    return saved_copy_record(folder, std::move(project), index, std::move(scanned).value(), plan,
                             working_now);
}

SavePlan plan_save(const fs::path& folder, const Project& project, std::size_t index) {
    SavePlan plan;
    plan.label = std::string(trim_white_space(project.versions[index].version));
    const VersionRelations rel = version_relations(project);
    const std::string name = lineage_name(project, rel, index);
    if (std::optional<std::size_t> p = rel.parent[index])
        plan.old_parent = project.versions[*p].dir_name;
    // Without a label the name is the lineage's, which may come from project.json: it is made
    // a plain file name like every other folder name.
    const std::string base = plan.label.empty()
                                 ? replace_forbidden_chars(fmt::format("{} (saved)", name))
                                 : version_folder_name(naming_pattern(project), name, plan.label);
    plan.dir_name = unique_folder_name(folder, project, base);
    return plan;
}

Result<Project> saved_copy_record(const fs::path& folder, Project project, std::size_t index,
                                  Version saved, const SavePlan& plan, const Version& working_now) {
    Version& working = project.versions[index];
    saved.dir_name = plan.dir_name;
    saved.version = plan.label;
    saved.display_name = working.display_name;
    saved.parent = plan.old_parent;
    saved.is_current = false;

    working.parent = plan.dir_name;
    working.parent_inferred.clear();
    working.version = next_version_label(working.version);
    working.is_current = true;
    working.scanned = working_now.scanned;
    working.mtime = working_now.mtime;
    working.size = working_now.size;
    working.files = working_now.files;
    const std::string working_name = working.dir_name;
    project.versions.push_back(std::move(saved));

    // After the append, so that the walk goes through the saved copy to the old parent.
    const VersionRelations after = version_relations(project);
    const std::size_t root = after.root[index];
    for (std::size_t i = 0; i < project.versions.size(); ++i)
        if (project.versions[i].dir_name != working_name && after.root[i] == root)
            project.versions[i].is_current = false;

    sort_versions(project);
    project.last_scanned = unix_now();
    if (Result<void> w = write_project_json(folder, project); !w) return w.error();
    return project;
}

Result<Project> branch_version(const fs::path& folder, Project project, std::size_t index,
                               JobProgress& progress) {
    if (index >= project.versions.size()) return Error{"version not found"};
    const Version& from = project.versions[index];
    Result<fs::path> source =
        version_source(folder, from.dir_name, "the version folder is missing: {}");
    if (!source) return source.error();

    const std::string name = lineage_name(project, version_relations(project), index);
    const std::string_view trimmed = trim_white_space(from.version);
    std::string label = trimmed.empty() ? std::string("branch") : fmt::format("{}.1", trimmed);
    for (bool again = true; again;) {
        again = false;
        for (const Version& v : project.versions)
            if (v.version == label) {
                label = next_version_label(label);
                again = true;
                break;
            }
    }
    const std::string dir_name = unique_folder_name(
        folder, project, version_folder_name(naming_pattern(project), name, label));

    Result<Version> scanned = copy_and_scan(folder, source.value(), dir_name, progress);
    if (!scanned) return scanned.error();
    Version added = std::move(scanned).value();
    added.version = label;
    added.display_name = project.versions[index].display_name;
    added.parent = project.versions[index].dir_name;
    added.is_current = false;
    project.versions.push_back(std::move(added));

    sort_versions(project);
    project.last_scanned = unix_now();
    if (Result<void> w = write_project_json(folder, project); !w) return w.error();
    return project;
}

} // namespace twk
