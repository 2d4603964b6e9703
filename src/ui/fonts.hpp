// The font atlas: DejaVu Sans, Sans Bold, Sans Mono and Sans Oblique at the sizes the views use, with the
// Font Awesome glyphs merged in, baked for the window's pixels per point. UI thread only.
#pragma once

#include "ui/ui.hpp"

#include <string_view>

namespace twk {

// Fills the current context's atlas. False when the DejaVu fonts cannot be read (the toolkit's
// built-in font is used then).
bool build_fonts(float pixels_per_point);

ImFont* baked_font(ui::FontStyle style, float size);

// Remembers characters that the baked ranges do not cover, so a later rebuild can take them
// from a system font that has them.
void note_glyphs_used(std::string_view text);
// True when characters were noted that a system font could add (the caller rebuilds the atlas
// between frames).
bool fonts_want_rebuild();

} // namespace twk
