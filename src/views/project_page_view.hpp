// The project page: its header (summary and toolbar), the version graph and the version list,
// with each version's chips, details and buttons; the finding-changes page; and the parent
// picker of the Edit window. UI thread only; they read what they are given and post actions.
#pragma once

#include "app/action.hpp"
#include "app/page.hpp"
#include "app/theme.hpp"
#include "base/types.hpp"
#include "projects/project_page.hpp"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace twk {

// The page body in the graph view: the header, then, in a scroll area under it, one row per
// version with its lanes, tick box, name, chips, size, age and description, and its buttons at
// the right. `now` is this frame's Unix time. While `job_running` (a project job of any project
// runs), every button that would start one is greyed. The page's model is used when it has one.
void project_graph_view(const page::ProjectPage& page, u64 now, bool job_running,
                        const Palette& pal, PendingAction& out);

// The page body in the list view: the header, then a card per version with its tick box, its
// details and its buttons.
void project_list_view(const page::ProjectPage& page, u64 now, bool job_running,
                       const Palette& pal, PendingAction& out);

// The top block of both views: the summary, the toolbar and a separator.
void project_header(const page::ProjectPage& page, bool graph_view, const ProjectPageModel& model,
                    bool job_running, const Palette& pal, PendingAction& out);

// Shown instead of the graph or the list for a project without versions.
void empty_project_hint(const Palette& pal);

// "➕  Save current version", posting act::SaveVersion with `target`; disabled without one and
// while a project job runs.
void save_current_button(std::optional<std::size_t> target, bool job_running, PendingAction& out);

// "Compare selected", enabled with exactly two ticks; posts act::CompareTickedVersions.
void compare_selected_button(bool enabled, PendingAction& out);

// "Graph", "List", a separator and "Sunburst", laid out leftwards from `right` (screen x).
void project_view_switch(bool graph_view, const std::filesystem::path& folder, float right,
                         PendingAction& out);

// The action a version's button posts.
Action version_button_action(const VersionButton& button);

// The page while a version's changes are worked out, centred: title, the version's path, the
// busy bar, "{files} files · {size} · {rate} files/s" and Cancel, which posts act::OpenProject
// with `project_folder`.
void finding_changes_page(const std::filesystem::path& version_path, double elapsed, u64 files,
                          u64 bytes, const std::filesystem::path& project_folder,
                          const Palette& pal, PendingAction& out);

// The Parent choice of the Edit window over `choices` (dir_name, shown text): "Auto (inferred)"
// for a blank parent, else the text of the choice named, else the parent text itself. True when
// a choice changed `parent`.
bool edit_parent_picker(bool enabled, std::string& parent,
                        const std::vector<std::pair<std::string, std::string>>& choices,
                        float width = 260);

} // namespace twk
