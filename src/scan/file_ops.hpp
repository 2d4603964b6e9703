// Rules for what the program may move to the Trash. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace twk {

// Why `path` must never be moved to the Trash (the file system root, the home folder, a mount
// point), as the text the confirmation shows; nothing when it may be moved.
std::optional<std::string> trash_refusal(const std::filesystem::path& path);

} // namespace twk
