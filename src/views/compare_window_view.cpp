// The "Compare two folders" window.
#include "views/compare_window_view.hpp"

#include "app/theme.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "ui/ui.hpp"
#include "views/hand_over.hpp"

#include <imgui.h>

namespace twk {

namespace {

// Draws the window in which two folders are typed or picked, and turns the answer into an action.
// Each row edits its text in `app.compare_inputs` in place, and Compare is enabled once both texts
// hold more than white space. It fills the request with trimmed copies, which the hand-over's last
// function makes into act::CompareFolders. Whether the folders exist is not looked at here.
bool both_given(const CompareInputs& t) {
    return !trim_white_space(t.a).empty() && !trim_white_space(t.b).empty();
}

} // namespace

void folder_picker_row(int side, std::string& text, std::optional<std::string>& problem,
                       const FolderPicker& pick_folder) {
    // Both rows have a "Browse..." button, so the side's number keeps their ids apart.
    ui::ScopedId id(side);
    const TextColours colours = text_colours(palette().is_light);
    // On the text line of the field beside it.
    ImGui::AlignTextToFramePadding();
    ui::label_colored(side == 0 ? "A" : "B", side == 0 ? colours.side_a : colours.side_b);
    ui::same_line();
    // Compared after both the field and the picker, so a change by either clears the old problem;
    // picking the same folder again leaves it.
    const std::string before = text;
    ui::text_field(side == 0 ? "##folder_a" : "##folder_b", text, 430, nullptr,
                   side == 0 ? "First folder" : "Second folder");
    ui::same_line();
    // Calling an empty std::function throws, so without a picker a click does nothing.
    if (ui::button("Browse...") && pick_folder)
        if (std::optional<std::filesystem::path> picked = pick_folder()) text = path_text(*picked);
    if (text != before) problem.reset();
    if (problem) ui::text(*problem, {.color = colours.error});
}

void compare_button(bool enabled, std::optional<CompareRequest>& request,
                    const CompareInputs& texts) {
    // `enabled` is tested again, so blank texts make no request whatever the button returns.
    if (ui::button("Compare", {.enabled = enabled}) && enabled)
        request = CompareRequest{std::string(trim_white_space(texts.a)),
                                 std::string(trim_white_space(texts.b))};
}

void compare_window(CompareInputs& texts, bool& open, std::optional<CompareRequest>& request,
                    const FolderPicker& pick_folder) {
    ImGui::Dummy(ImVec2(560, 0));
    ui::label("Pick two folders. The chart shows what is only in A, only in B, and what differs.");
    ui::space(10);
    folder_picker_row(0, texts.a, texts.problem_a, pick_folder);
    ui::space(4);
    folder_picker_row(1, texts.b, texts.problem_b, pick_folder);
    ui::space(12);
    // Worked out after the rows, so a folder picked in this frame counts at once.
    bool enabled = both_given(texts);
    if (ui::button("Cancel")) open = false;
    ui::same_line();
    compare_button(enabled, request, texts);
}

void draw_compare_window(App& app, PendingAction& pending) {
    const FolderPicker& pick = app.services.pick_folder;
    hand_over_window<CompareInputs, CompareRequest>(
        app.compare_inputs, {.title = "Compare two folders"}, pending,
        [&](CompareInputs& texts, bool& open, std::optional<CompareRequest>& answer) {
            compare_window(texts, open, answer, pick);
        },
        [](CompareRequest r) -> Action {
            return act::CompareFolders{std::move(r.a), std::move(r.b)};
        });
}

} // namespace twk
