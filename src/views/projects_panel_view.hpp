// The versioned-projects side panel with its cards, the "Mark as a versioned project" window
// and the "Versioned projects" message window.
#pragma once

#include "app/action.hpp"
#include "app/app.hpp"
#include "projects/project_types.hpp"
#include "ui/ui.hpp"

#include <optional>
#include <string>
#include <vector>

namespace twk {

// The outermost right panel: 300 wide by default, 240 to 480.
ui::PanelSpec projects_panel_spec();

// The panel body over the last rows read; while `job_running` (a project job runs) no rescan can
// start.
void projects_panel(const std::vector<ProjectListRow>& rows, bool job_running, PendingAction& out);

// The buttons at the right end of a project row, rightmost first: "×" (remove from the list),
// "📂" (reveal), then "⟳" (rescan) for a readable project or "Repair" for a broken one. Each
// posts its action with the row's folder. `right` is the screen x the row ends at. "⟳" is greyed
// while `job_running`.
void project_row_buttons(const ProjectListRow& row, float right, bool job_running,
                         PendingAction& out);

// The "{} version(s)  ·  {}" line of a readable project.
std::string project_usage_line(const ProjectListRow& row);

// The body of the Mark window: edits the form's texts, clears `open` on "Cancel" and sets
// `confirmed` on the confirm button, which is enabled only with at least one sub-folder, a name
// that is not blank and no project job running. Over an existing project.json it says what
// confirming keeps and what it resets (remark_lines).
void mark_project_window(MarkProjectForm& form, bool job_running, bool& open, bool& confirmed);

// The lines under the Mark window's overwrite warning: what of the existing project.json is kept
// and what is reset; none without one.
std::vector<std::string> remark_lines(const MarkProjectForm& form);

// The body of the message window; "OK" posts act::DismissProjectMessage.
void projects_message_window(const std::string& message, PendingAction& out);

// Windows 6 and 9 of the frame: the Mark window with the hand-over of its form (confirming posts
// act::MarkProject with the whole form) and the message window while a message is set.
void draw_mark_project_window(App& app, PendingAction& pending);
void draw_projects_message_window(App& app, PendingAction& pending);

} // namespace twk
