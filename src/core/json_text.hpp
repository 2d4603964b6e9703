// Pieces of JSON text for the program's own writers (project.json, a patch's manifest), byte for
// byte as nlohmann's dump writes them with ensure_ascii off, so that files written before keep
// their bytes. Pure; any thread.
#pragma once

#include "base/types.hpp"

#include <string>
#include <string_view>

namespace twk {

// A JSON string: quotation mark, backslash and the C0 controls escaped (the five with a short
// form by it, the others as "\u00xx"); everything else, "/", U+007F and UTF-8 included, as it is.
void append_json_string(std::string& out, std::string_view s);

// A number in decimal.
void append_json_u64(std::string& out, u64 v);

} // namespace twk
