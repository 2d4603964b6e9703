// The desktop around the program: showing an item in the file manager and opening a web address
// in the browser. Both return at once and never wait for the program they start.
#pragma once

#include <filesystem>
#include <string_view>

namespace twk::platform {

// Shows `path` in the user's file manager: with `open` set (a folder) the folder itself is
// opened; without it (a file) its folder is opened with the item selected where the file
// manager can do that. Any thread; failures are silent.
void reveal_in_explorer(const std::filesystem::path& path, bool open);

// Opens an http or https address in the default web browser. Anything else, and an address
// holding characters no address may contain (spaces, quotes, control characters), is refused:
// false, and nothing starts. Also false when the launcher cannot be started. Any thread.
bool open_web_address(std::string_view address);

} // namespace twk::platform
