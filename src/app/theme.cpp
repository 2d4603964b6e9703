// Palette tables and the per-thread palette slot.
#include "app/theme.hpp"

#include <algorithm>

namespace twk {

// The values are positional, so they must keep the order of Palette's fields, and light_palette()
// must change along with them. The one translucent entry has its colour already multiplied by
// alpha: unpremultiply() turns 16, 16, 16, 16 into white at alpha 16.
Palette dark_palette() {
    return Palette{rgb(24, 25, 29),    rgb(33, 35, 41),
                   rgb(44, 48, 57),    rgb(236, 239, 244),
                   rgb(150, 160, 176), rgb(126, 136, 152),
                   rgb(30, 32, 38),    rgb(96, 106, 122),
                   rgb(48, 51, 59),    Rgba{16, 16, 16, 16},
                   rgb(72, 162, 182),  rgb(82, 88, 100),
                   rgb(20, 22, 27),    false};
}

Palette light_palette() {
    return Palette{rgb(243, 244, 247), rgb(255, 255, 255),
                   rgb(224, 230, 238), rgb(28, 32, 40),
                   rgb(92, 102, 118),  rgb(118, 128, 144),
                   rgb(231, 233, 238), rgb(150, 160, 174),
                   rgb(223, 226, 231), Rgba{0, 0, 0, 18},
                   rgb(33, 124, 146),  rgb(189, 195, 203),
                   rgb(38, 42, 50),    true};
}

namespace {
// Every thread has its own copy, dark until that thread calls set_palette(); a change on one
// thread is not seen by another.
thread_local Palette t_palette = dark_palette();
}

// The reference is to the calling thread's slot, so a later set_palette() there changes what a
// kept reference reads.
const Palette& palette() {
    return t_palette;
}
void set_palette(const Palette& p) {
    t_palette = p;
}

bool resolve_theme(u8 theme_pref, bool system_light) {
    switch (theme_pref_of(theme_pref)) {
    case ThemePref::Light:
        return true;
    case ThemePref::Dark:
        return false;
    case ThemePref::System:
        return system_light;
    }
    // theme_pref_of() returns only the three values handled above; this return covers the path
    // after the switch.
    return system_light;
}

Rgba unpremultiply(Rgba c) {
    // Alpha 0 would divide by zero below, and at 255 the colour is already the plain one.
    if (c.a == 0 || c.a == 255) return c;
    // Adding half of alpha rounds to nearest: 64 at alpha 128 gives 16384 / 128 = 128. The cap
    // matters when a channel exceeds its alpha: 20 at alpha 16 gives 319, which would wrap in a
    // u8.
    auto un = [&](u8 v) { return static_cast<u8>(std::min(255, (v * 255 + c.a / 2) / c.a)); };
    return {un(c.r), un(c.g), un(c.b), c.a};
}

} // namespace twk
