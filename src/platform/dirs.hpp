// Well-known folders of the user's session. Any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace twk::platform {

// The folder per-user application data lives in ($XDG_DATA_HOME, else $HOME/.local/share);
// nothing when neither is set. The program's own folder is a child of it.
std::optional<std::filesystem::path> user_data_home();

// The user's home folder ($HOME); nothing when it is not set.
std::optional<std::filesystem::path> home_dir();

// The folder for temporary files ($TMPDIR, else /tmp).
std::filesystem::path temp_dir();

} // namespace twk::platform
