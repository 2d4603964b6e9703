// Moving a file or folder to the user's Trash, from where it can be restored. Any thread.
#pragma once

#include "base/result.hpp"

#include <filesystem>

namespace twk::platform {

// Moves the entry at `path` (a file, a folder with everything in it, or a symbolic link, never
// the link's target) to the Trash. The path is made absolute and its folder canonical first.
// Fails with "trash: {reason}" and leaves everything in place.
Result<void> move_to_trash(const std::filesystem::path& path);

} // namespace twk::platform
