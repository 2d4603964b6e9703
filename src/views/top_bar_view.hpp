// The top bar, its menu and the address bar, drawn from what the frame lends them.
#pragma once

#include "app/action.hpp"
#include "app/page.hpp"
#include "update/update_state.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace twk {

struct TopBarInputs {
    const Page& page;
    bool show_old_big = false;
    bool show_activity = false;
    bool show_git = false;
    bool show_duplicates = false;
    bool show_projects = false;
    bool enable_projects = false;
    bool has_dups = false;                            // a duplicate search runs or has results
    std::optional<std::filesystem::path> dups_folder; // the folder that search was started on
    std::optional<std::filesystem::path> project_job_folder;
    bool back_empty = true;
    bool forward_empty = true;
    // False when the panel is open but the window has no room for it beside the chart.
    bool old_big_fits = true;
    bool activity_fits = true;
    bool git_fits = true;
    UpdateState update; // a copy, taken under its lock
    std::optional<std::string>& address_edit;
    bool& address_editing;
    // Set by the bar when it needs frames that no input will bring: the path field opened by a
    // click takes the focus two frames later, and a key typed before then would be lost.
    bool wants_frame = false;
    std::function<std::optional<std::filesystem::path>()> pick_folder;
    std::function<void(const std::string&)> open_url;
};

void top_panel(TopBarInputs& in, PendingAction& out);
void top_bar(TopBarInputs& in, PendingAction& out);
void menu_bar(TopBarInputs& in, PendingAction& out);

// The Git toggle of the top bar: a toggle with a branch glyph painted into its label. `faded`
// draws label and glyph in the weak text colour, as the other toggles of a panel without room.
bool git_menu_entry(bool selected, bool faded = false);

// Breadcrumbs of the viewed folder, or the path field while editing, in `width` points. Sets
// `wants_frame` while the field is on its way to the keyboard focus.
void address_bar(float width, const std::filesystem::path& root, const Node& tree,
                 const IndexPath& index_path, std::optional<std::string>& edit, bool& editing,
                 bool& wants_frame, PendingAction& out);

} // namespace twk
