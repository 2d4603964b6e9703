// The "Find duplicates across drives" window.
#include "views/find_duplicates_window_view.hpp"

#include "core/paths.hpp"
#include "core/text.hpp"
#include "dups/dup_search.hpp"
#include "ui/ui.hpp"
#include "views/hand_over.hpp"
#include "views/views.hpp"

#include <imgui.h>

#include <fmt/format.h>

namespace twk {

namespace {

// Lets the user tick drives, add folders and start a duplicate search over them. Ticks and folders
// live in the DupSearchDialog and are edited in place, while the two settings are only read from
// the inputs and changed by posting actions. The frame function gathers the inputs anew each time,
// then passes the body to hand_over_window; the chosen locations come back through `start` and
// leave as act::StartDuplicateSearch.
constexpr Rgba warning_colour = rgb(228, 170, 72);
constexpr std::size_t folder_row_chars = 56;

// "##tick" is the same for each drive, so the caller must open an id scope per row, or the
// checkboxes would share one id. The same holds for the "×" of the folder rows.
void drive_choice_row(DriveChoice& d, const std::string& used) {
    ui::checkbox("##tick", d.selected);
    ui::same_line();
    ui::strong(path_text(d.path));
    ui::same_line();
    ui::weak(used);
    if (d.cloud) {
        ui::same_line();
        ui::label_colored("\u00b7 cloud / network", warning_colour);
    }
}

// True when its "×" was clicked.
bool added_folder_row(const std::filesystem::path& folder) {
    bool remove = ui::button("\u00d7", {.hover_text = "Remove", .small = true});
    ui::same_line();
    ui::label(ellipsize_start(path_text(folder), folder_row_chars));
    return remove;
}

void dup_search_min_size_row(u64 min_bytes, PendingAction& out) {
    ImGui::AlignTextToFramePadding();
    ui::label("Ignore files under");
    ui::same_line();
    dup_min_size_picker("##dup_min_picker", min_bytes, out);
    ui::same_line();
    ui::weak("(smaller files reclaim little and slow the scan)");
}

// Wrapped at the window's least width, so the warning never widens the window.
void heads_up(std::string_view text) {
    // Coloured through the style because the text is drawn by ImGui directly. TextUnformatted
    // takes no format string, so a percent sign is shown as it stands; the ui::record call below
    // notes the label by hand.
    ui::ScopedStyleColor colour(ImGuiCol_Text, warning_colour);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 540);
    ImGui::TextUnformatted(ui::display(text).c_str());
    ImGui::PopTextWrapPos();
    ui::record(ui::Kind::Label, text);
}

// With nothing chosen the button reads "Search 0 location(s)" and is greyed. `start` receives a
// copy and is otherwise left untouched.
void dup_search_buttons(const std::vector<std::filesystem::path>& chosen, bool& open,
                        std::optional<std::vector<std::filesystem::path>>& start) {
    if (ui::button("Cancel")) open = false;
    ui::same_line();
    const bool enabled = !chosen.empty();
    if (ui::button(fmt::format("Search {} location(s)", chosen.size()), {.enabled = enabled}))
        start = chosen;
}

} // namespace

void find_duplicates_window(DupSearchDialog& state, const FindDuplicatesInputs& in,
                            PendingAction& out, bool& open,
                            std::optional<std::vector<std::filesystem::path>>& start) {
    ImGui::Dummy(ImVec2(540, 0));
    ui::label("Pick the drives and folders to search. Identical files and folders are found "
              "across all of them.");
    ui::space(10);
    for (std::size_t i = 0; i < state.drives.size(); ++i) {
        ui::ScopedId id(static_cast<int>(i));
        // Texts are matched to drives by index; a list shorter than the drives gives the remaining
        // rows an empty text rather than a read past its end.
        drive_choice_row(state.drives[i], i < in.used_texts.size() ? in.used_texts[i] : "");
    }
    // Holds one index, so at most one folder goes per frame: "×" on the second of three sets 1,
    // and the first and third remain.
    std::optional<std::size_t> removed;
    for (std::size_t i = 0; i < state.folders.size(); ++i) {
        ui::ScopedId id(static_cast<int>(i));
        if (added_folder_row(state.folders[i])) removed = i;
    }
    // Taken out after all rows are drawn, so no row is skipped or drawn twice this frame.
    if (removed) state.folders.erase(state.folders.begin() + static_cast<std::ptrdiff_t>(*removed));
    ui::space(6);
    // The button stands first in the condition so that it is drawn even without a chooser. A
    // chooser that returns nothing leaves the list as it was.
    if (ui::button("Add folder...") && in.pick_folder)
        if (std::optional<std::filesystem::path> picked = in.pick_folder())
            add_search_folder(state.folders, std::move(*picked));
    ui::space(10);
    dup_search_min_size_row(in.min_bytes, out);
    ui::space(8);
    // The checkbox needs something to write to and the inputs are const, so it edits a copy; the
    // setting itself changes only through the action.
    bool quick = in.quick;
    if (ui::checkbox("Quick scan (match by name + size, much faster)", quick))
        out = act::SetQuickDuplicateScan{quick};
    ui::hover_text("Finds copies by simplified filename + size instead of reading every "
                   "same-size file. Uncheck for a full byte-for-byte comparison that also "
                   "catches duplicates with unrelated names.");
    ui::space(12);
    // Collected after the rows and the folder chooser, so the button's count and the started
    // search include this frame's edits.
    const std::vector<std::filesystem::path> chosen = chosen_locations(state);
    if (cloud_drive_chosen(state.drives)) {
        heads_up("Heads up: a selected drive is cloud-synced or network. Scanning it can "
                 "download online-only files that are not stored on this PC.");
        ui::space(6);
    }
    dup_search_buttons(chosen, open, start);
}

void draw_find_duplicates_window(App& app, PendingAction& pending) {
    // Must precede the loop below, which dereferences app.drives.
    if (!app.drives) return;
    FindDuplicatesInputs in{.min_bytes = app.settings.min_dup_bytes,
                            .quick = app.settings.quick_dup,
                            .pick_folder = app.services.pick_folder};
    // One text is pushed per drive, even when there is no reading yet, because the body pairs them
    // by index; skipping a drive would shift the later texts onto the wrong rows.
    for (const DriveChoice& d : app.drives->drives) {
        const DriveReading* r = app.drive_refresher.last(d.path);
        in.used_texts.push_back(
            drive_used_text(r ? r->label : "", used_bytes(app.known_disk_space(d.path))));
    }
    // The body's callback captures `in` and `pending` by reference, so it may run only during this
    // call.
    hand_over_window<DupSearchDialog, std::vector<std::filesystem::path>>(
        app.drives, {.title = "Find duplicates across drives"}, pending,
        [&](DupSearchDialog& state, bool& open,
            std::optional<std::vector<std::filesystem::path>>& answer) {
            find_duplicates_window(state, in, pending, open, answer);
        },
        [](std::vector<std::filesystem::path> chosen) -> Action {
            return act::StartDuplicateSearch{std::move(chosen)};
        });
}

} // namespace twk
