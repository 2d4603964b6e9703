// The Mark form's proposals, and what marking again keeps.
#include "projects/mark_project.hpp"

#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/fs.hpp"
#include "projects/engine.hpp"
#include "projects/project_json.hpp"
#include "projects/version_scan.hpp"

namespace twk {

namespace {

// Decides from what is on disk which version records survive marking a folder again, and fills the
// form with those proposals. Both remark_previous and prepare_mark_project go through
// remark_keeps, so the counts in the form and the records carried over follow one rule; they can
// differ only if the folder or its records change in between. Every lookup under that rule passes
// is_entry, which rejects an unsuitable name before asking the file system, then requires exactly
// the wanted kind and no mount root.
bool is_entry(const platform::OpenFolder& folder, const std::string& name, platform::StrictKind kind) {
    if (!is_version_child_name(name)) return false;
    std::optional<platform::EntryStatus> st = platform::entry_status_in(folder, name);
    return st && st->kind == kind && !st->mount_root;
}

} // namespace

// The folder is tested before the flags, so a version marked archived or patched whose folder is
// present gives Folder, not Stored.
RemarkKeeps remark_keeps(const platform::OpenFolder& folder, const Version& v) {
    if (is_entry(folder, v.dir_name, platform::StrictKind::Folder)) return RemarkKeeps::Folder;
    // A record that is both counts as patched, as the versions scan takes it.
    if (v.patched) {
        // An empty patch field falls back to a name built from dir_name: "app.1.2" is looked for
        // as "app.1.2.patch.zip".
        const std::string file = v.patch.empty() ? v.dir_name + ".patch.zip" : v.patch;
        if (is_entry(folder, file, platform::StrictKind::File)) return RemarkKeeps::Stored;
    } else if (v.archived) {
        const std::string file = v.archive.empty() ? v.dir_name + ".zip" : v.archive;
        if (is_entry(folder, file, platform::StrictKind::File)) return RemarkKeeps::Stored;
    }
    return RemarkKeeps::Nothing;
}

Project remark_previous(Project fields, std::optional<Project> existing,
                        const platform::OpenFolder& folder) {
    // Versions passed in with the fields never reach the result; only records of `existing` do, in
    // their old order.
    fields.versions.clear();
    if (!existing) return fields;
    for (Version& v : existing->versions)
        if (remark_keeps(folder, v) != RemarkKeeps::Nothing) fields.versions.push_back(std::move(v));
    return fields;
}

MarkProjectForm prepare_mark_project(const std::filesystem::path& folder) {
    MarkProjectForm form;
    form.folder = folder;
    Result<std::vector<std::string>> subfolders = list_subfolders(folder);
    if (subfolders) form.subfolders = std::move(subfolders.value());
    // The first match in list order wins; with no match, engine keeps its default.
    for (const std::string& name : form.subfolders) {
        if (std::optional<EngineInfo> info = detect_engine(folder / name)) {
            form.engine = std::string(engine_display_name(info->kind));
            break;
        }
    }
    // A file that does not read as a project counts too: saving replaces it. A ".twk" that is a
    // link may lead into another project, whose file saving would replace.
    std::optional<platform::OpenFolder> held = platform::open_folder(folder.native());
    if (!held) {
        form.name = file_name_or_path(folder);
        form.naming = "{name}.{version}";
        return form;
    }
    // The engine always comes from the folders, never from an existing project.json.
    std::optional<Project> existing = read_project_json_in(*held);
    // Trimming only tests for blankness: a name of two spaces falls back to the folder's name,
    // while " A " is proposed with its spaces.
    form.name = existing && !trim_white_space(existing->name).empty() ? existing->name
                                                                      : file_name_or_path(folder);
    form.naming = existing && !trim_white_space(existing->naming).empty() ? existing->naming
                                                                          : "{name}.{version}";
    if (existing) {
        form.readable = true;
        for (const Version& v : existing->versions) {
            switch (remark_keeps(*held, v)) {
            case RemarkKeeps::Folder: ++form.keeps_folders; break;
            case RemarkKeeps::Stored: ++form.keeps_stored; break;
            case RemarkKeeps::Nothing: ++form.drops; break;
            }
        }
    }
    std::optional<platform::EntryStatus> twk = platform::entry_status_in(*held, ".twk");
    if (!twk) return form;
    if (twk->kind != platform::StrictKind::Folder) {
        form.not_a_project = true;
        return form;
    }
    std::optional<platform::OpenFolder> inner = platform::open_child_folder(*held, ".twk");
    std::optional<platform::EntryStatus> st =
        inner ? platform::entry_status_in(*inner, "project.json") : std::nullopt;
    // Set apart from `readable`: a project.json that failed to parse still counts as existing, but
    // a folder of that name does not, nor does one inside a ".twk" that could not be opened.
    form.exists = st && st->kind != platform::StrictKind::Folder;
    return form;
}

} // namespace twk
