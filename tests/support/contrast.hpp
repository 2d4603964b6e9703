// The contrast ratio of two opaque colours by their relative luminance in sRGB, from 1 (the same)
// to 21 (black on white); text needs 4.5 to read comfortably.
#pragma once

#include "base/color.hpp"

#include <algorithm>
#include <cmath>

namespace twk::test {

inline double relative_luminance(Rgba c) {
    auto lin = [](u8 v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

inline double contrast_ratio(Rgba a, Rgba b) {
    const double la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace twk::test
