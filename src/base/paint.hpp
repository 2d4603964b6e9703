// Plain records for painting that logic and views share: an 8-bit RGBA colour and a 2-D point.
// Values; any thread.
#pragma once

#include "base/types.hpp"

namespace twk {

// Straight (unmultiplied) alpha, as the toolkit blends it.
struct Rgba {
    u8 r = 0;
    u8 g = 0;
    u8 b = 0;
    u8 a = 255;
    bool operator==(const Rgba&) const = default;
};

// A position or offset in the toolkit's logical points: x to the right, y downwards.
struct Vec2 {
    float x = 0;
    float y = 0;
    bool operator==(const Vec2&) const = default;
};

} // namespace twk
