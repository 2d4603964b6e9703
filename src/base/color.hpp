// 8-bit RGBA colours.
#pragma once

#include "base/types.hpp"

namespace twk {

struct Rgba {
    u8 r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

constexpr Rgba rgb(u8 r, u8 g, u8 b) {
    return {r, g, b, 255};
}

// `top`, premultiplied, painted over the opaque `bottom`: what the eye sees of a translucent
// tint.
constexpr Rgba composite(Rgba top, Rgba bottom) {
    auto mix = [&](u8 t, u8 b) { return static_cast<u8>(t + (b * (255 - top.a) + 127) / 255); };
    return {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), 255};
}

} // namespace twk
