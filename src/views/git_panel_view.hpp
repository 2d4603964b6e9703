// The Git changes panel: the analysed folder, the file size limit, the running, failed and
// finished states, and the uncommitted files coloured against the limit. UI thread only.
#pragma once

#include "app/action.hpp"
#include "git/git_types.hpp"
#include "ui/ui.hpp"

namespace twk {

inline ui::PanelSpec git_panel_spec() {
    return {.id = "##git_changes",
            .side = ui::Side::Right,
            .default_size = 430,
            .min_size = 300,
            .max_size = 760,
            .resizable = true};
}

// The panel's content; `now` is the monotonic time the running state's start is measured from.
void git_panel(const GitState& git, u64 size_limit, double now, PendingAction& out);

// The icon, "Git changes" and the "×" that hides the panel.
void git_panel_heading(PendingAction& out);
// "File size limit", its drop-down of presets and, for a finished analysis with an Azure
// DevOps remote, the note on the push cap.
void git_size_limit_picker(const GitState& git, u64 size_limit, PendingAction& out);
// The first rows of the analysis' list; a click zooms the chart to the row's folder.
void git_changes_list(const GitAnalysis& analysis, u64 size_limit, PendingAction& out);
// One row's content, `width` points wide: the kind mark, the path and the size.
void git_change_row(const GitChange& change, u64 size_limit, float width);

} // namespace twk
