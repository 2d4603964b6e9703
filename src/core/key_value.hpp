// "key = value" texts: the embedded application metadata and the "version.ini" files of version
// folders. Pure; any thread.
#pragma once

#include <optional>
#include <string_view>

namespace twk::appinfo {

// The value of the first line carrying `key` (compared exactly; key and value trimmed of ASCII
// white space, surrounding double quotes stripped; possibly empty), or nothing. "#" lines, blank
// lines and lines without "=" are skipped. A byte-order mark is no white space: a key right
// after one is not found.
std::optional<std::string_view> lookup(std::string_view text, std::string_view key);

} // namespace twk::appinfo
