// The system's native dialog for choosing a folder.
#pragma once

#include <filesystem>
#include <optional>

namespace twk::platform {

// Shows the folder chooser (default title, no filters) open on `start`, and waits until the
// user closes it: the chosen folder without a trailing separator ("/" stays "/"), or nothing
// when cancelled or when there is no display to show it on. Open on a folder, the chooser's
// "Open" and Enter choose the folder typed or selected in it, or else that folder itself. UI
// thread only.
std::optional<std::filesystem::path> pick_folder(const std::filesystem::path& start);

// Where the chooser opens: the folder chosen last, while it is still a folder, else the home
// folder, else "/".
std::filesystem::path picker_start_folder(const std::optional<std::filesystem::path>& last);

} // namespace twk::platform
