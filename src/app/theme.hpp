// The program's colour table for the light and the dark look, and the UI thread's current one.
#pragma once

#include "app/settings.hpp"
#include "base/color.hpp"

namespace twk {

// Thirteen colours by role, stored premultiplied (only row_tint is translucent); imgui_color
// converts for the toolkit, which blends straight alpha.
struct Palette {
    Rgba bg, surface, surface_raised, text, text_secondary, text_muted, inset, text_faint, border,
        row_tint, accent, border_strong, deep;
    bool is_light = false;
    bool operator==(const Palette&) const = default;
};

Palette dark_palette();
Palette light_palette();
inline Palette palette_for(bool light) {
    return light ? light_palette() : dark_palette();
}

// The UI thread's current palette; dark until something is written.
const Palette& palette();
void set_palette(const Palette& p);

// Light or dark for a stored preference; `system_light` answers for ThemePref::System.
bool resolve_theme(u8 theme_pref, bool system_light);

// A premultiplied colour in the straight-alpha form the toolkit blends.
Rgba unpremultiply(Rgba c);

} // namespace twk
