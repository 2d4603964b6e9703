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

} // namespace twk
