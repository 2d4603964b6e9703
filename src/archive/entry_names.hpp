// Which names inside an archive or a patch may become files and folders of a version, and the
// path components they come to. Pure text; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

// The components an entry name resolves to inside the folder it is extracted to, or nothing
// when the name is unsafe: it holds a NUL, starts at a root ("/" or "\") or with a drive
// prefix ("C:"), or climbs above its start. Both "/" and "\" separate components; empty
// components and "." are dropped, ".." removes the component before it. An empty list is the
// folder itself, which a file entry must not name.
std::optional<std::vector<std::string>> safe_entry_components(std::string_view name);

} // namespace twk
