// The toolkit draws only characters up to U+FFFF, so the emoji in the program's labels are
// drawn as Font Awesome 4.7 glyphs. One table maps them; texts keep the emoji as written.
#pragma once

#include "base/types.hpp"

#include <span>
#include <string>
#include <string_view>

namespace twk {

struct IconGlyph {
    char32_t emoji;
    char32_t glyph; // Font Awesome 4.7, Private Use Area
};

std::span<const IconGlyph> icon_table();

// The text with every mapped emoji replaced by its glyph, emoji variation selectors dropped,
// and any other character above U+FFFF replaced by U+FFFD.
std::string icon_text(std::string_view text);

} // namespace twk
