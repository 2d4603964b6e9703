// The Mark form's proposals.
#include "projects/mark_project.hpp"

#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/fs.hpp"
#include "projects/engine.hpp"
#include "projects/project_json.hpp"
#include "projects/version_scan.hpp"

namespace twk {

MarkProjectForm prepare_mark_project(const std::filesystem::path& folder) {
    MarkProjectForm form;
    form.folder = folder;
    Result<std::vector<std::string>> subfolders = list_subfolders(folder);
    if (subfolders) form.subfolders = std::move(subfolders.value());
    for (const std::string& name : form.subfolders) {
        if (std::optional<EngineInfo> info = detect_engine(folder / name)) {
            form.engine = std::string(engine_display_name(info->kind));
            break;
        }
    }
    // The engine always comes from the folders, never from an existing project.json.
    std::optional<Project> existing = read_project_json(folder);
    form.name = existing && !trim_white_space(existing->name).empty() ? existing->name
                                                                      : file_name_or_path(folder);
    form.naming = existing && !trim_white_space(existing->naming).empty() ? existing->naming
                                                                          : "{name}.{version}";
    // A file that does not read as a project counts too: saving replaces it. A ".twk" that is a
    // link may lead into another project, whose file saving would replace.
    std::optional<platform::OpenFolder> held = platform::open_folder(folder.native());
    if (!held) return form;
    std::optional<platform::EntryStatus> twk = platform::entry_status_in(*held, ".twk");
    if (!twk) return form;
    if (twk->kind != platform::StrictKind::Folder) {
        form.not_a_project = true;
        return form;
    }
    std::optional<platform::OpenFolder> inner = platform::open_child_folder(*held, ".twk");
    std::optional<platform::EntryStatus> st =
        inner ? platform::entry_status_in(*inner, "project.json") : std::nullopt;
    form.exists = st && st->kind != platform::StrictKind::Folder;
    return form;
}

} // namespace twk
