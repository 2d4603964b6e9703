// The icon: a dark hub and eight coloured segments in two bands, with gaps on the boundaries.
#include "app/app_icon.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace twk {

// Paints the icon pixel by pixel into a row-major RGBA buffer, choosing each pixel's colour and
// alpha from its distance and angle to a fixed centre at 128, 128, so the radii do not follow
// app_icon_size.
std::vector<u8> app_icon() {
    static constexpr u8 colours[8][3] = {{78, 121, 167}, {242, 142, 43},  {89, 161, 79},
                                         {225, 87, 89},  {176, 122, 161}, {118, 183, 178},
                                         {237, 201, 72}, {244, 154, 164}};
    std::vector<u8> px(static_cast<std::size_t>(app_icon_size) * app_icon_size * 4, 0);
    for (int y = 0; y < app_icon_size; ++y)
        for (int x = 0; x < app_icon_size; ++x) {
            double dx = x + 0.5 - 128.0, dy = y + 0.5 - 128.0;
            double d = std::hypot(dx, dy);
            // Skipped pixels keep the buffer's zeros, so the corners stay fully transparent.
            if (d > 121.32) continue;
            u8* p = &px[(static_cast<std::size_t>(y) * app_icon_size + x) * 4];
            if (d <= 53.76) {
                p[0] = 40, p[1] = 44, p[2] = 52, p[3] = 255;
                continue;
            }
            // The angle becomes a turn from 0 up to but not including 1; fmod folds the 1.0 that
            // atan2 gives at pi back to 0. Pointing right gives 0.5, hence segment 4.
            double t = std::fmod(std::atan2(dy, dx) / (2 * std::numbers::pi) + 0.5, 1.0);
            if (t < 0) t += 1.0;
            double s = 8.0 * t;
            int seg = static_cast<int>(std::floor(s)) % 8;
            for (int c = 0; c < 3; ++c) {
                double v = colours[seg][c];
                // The outer band is the same colour moved 16% towards white: 78 becomes 106.
                if (d >= 77.0048) v = v + (255.0 - v) * 0.16;
                p[c] = static_cast<u8>(v);
            }
            double frac = s - std::floor(s);
            if (frac < 0.05 || frac > 0.95) {
                p[3] = 0;
            } else {
                // Alpha falls from 255 at radius 118.82 to 0 at 120.32, which smooths the rim.
                p[3] = static_cast<u8>(255.0 * std::clamp((120.32 - d) / 1.5, 0.0, 1.0));
            }
        }
    return px;
}

} // namespace twk
