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

// Text colours of fixed hues that are no palette role: the comparison's two sides (in the
// comparison's title, its window and its progress page), the copy a duplicate group keeps, and
// error texts. Each look has the shade of the hue that reads at 4.5:1 or better on its
// backgrounds (`bg` and `surface`), as the palette's own text colours do.
struct TextColours {
    Rgba side_a, side_b, keep;
    Rgba error;       // the Git panel's failure
    Rgba failed_move; // why a move to the Trash did nothing, in its confirmation window
    bool operator==(const TextColours&) const = default;
};

inline TextColours text_colours(bool light) {
    if (light)
        return {.side_a = rgb(60, 111, 182),
                .side_b = rgb(55, 122, 79),
                .keep = rgb(55, 122, 79),
                .error = rgb(183, 75, 75),
                .failed_move = rgb(170, 85, 85)};
    return {.side_a = rgb(81, 140, 223),
            .side_b = rgb(86, 188, 122),
            .keep = rgb(86, 188, 122),
            .error = rgb(225, 100, 100),
            .failed_move = rgb(240, 120, 120)};
}

// The UI thread's current palette; dark until something is written.
const Palette& palette();
void set_palette(const Palette& p);

// Light or dark for a stored preference; `system_light` answers for ThemePref::System.
bool resolve_theme(u8 theme_pref, bool system_light);

// A premultiplied colour in the straight-alpha form the toolkit blends.
Rgba unpremultiply(Rgba c);

} // namespace twk
