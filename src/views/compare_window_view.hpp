// The "Compare two folders" window: a folder row for each side and the Compare button.
#pragma once

#include "app/app.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace twk {

// What "Compare" hands back: the two trimmed texts as paths.
struct CompareRequest {
    std::filesystem::path a, b;
};

using FolderPicker = std::function<std::optional<std::filesystem::path>()>;

// The window's body: clears `open` on Cancel, fills `request` on Compare.
void compare_window(CompareInputs& texts, bool& open, std::optional<CompareRequest>& request,
                    const FolderPicker& pick_folder);

// One folder row: the side's badge, the text field and "Browse...", which replaces the text
// with the picked folder (a cancelled picker leaves it). `side` 0 is A, 1 is B. Below it, why
// the text was refused, until the text changes.
void folder_picker_row(int side, std::string& text, std::optional<std::string>& problem,
                       const FolderPicker& pick_folder);

// "Compare", disabled unless `enabled`.
void compare_button(bool enabled, std::optional<CompareRequest>& request,
                    const CompareInputs& texts);

// Window 5 of the frame, with the hand-over of its inputs.
void draw_compare_window(App& app, PendingAction& pending);

} // namespace twk
