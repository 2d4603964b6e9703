// The "Edit version" window: a version's display name, label, parent, flags, tag and
// description, edited in its form and saved whole.
#pragma once

#include "app/action.hpp"
#include "app/app.hpp"
#include "projects/project_types.hpp"

#include <string>

namespace twk {

// The body: edits the form in place, clears `open` on "Cancel", sets `save` on "Save", which is
// greyed while `job_running` (a project job runs).
void edit_version_window(EditVersionForm& form, bool job_running, bool& open, bool& save);

// "\nDetected: {}{}" from the detected engine and project versions; empty when both are blank.
std::string detected_versions_text(const EditVersionForm& form);

// Window 7 of the frame, with the hand-over of its form: "Save" posts act::SaveVersionEdits
// with the whole form.
void draw_edit_version_window(App& app, PendingAction& pending);

} // namespace twk
