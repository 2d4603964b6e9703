// The system's native dialog for choosing a folder.
#pragma once

#include <filesystem>
#include <optional>

namespace twk::platform {

// Shows the folder chooser (default title, no start folder, no filters) and waits until the
// user closes it: the chosen folder without a trailing separator ("/" stays "/"), or nothing
// when cancelled or when there is no display to show it on. UI thread only.
std::optional<std::filesystem::path> pick_folder();

} // namespace twk::platform
