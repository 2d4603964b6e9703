// Plain records for painting that logic and views share: colours (base/color.hpp) and a 2-D point.
// Values; any thread.
#pragma once

#include "base/color.hpp"
#include "base/types.hpp"

namespace twk {

// A position or offset in the toolkit's logical points: x to the right, y downwards.
struct Vec2 {
    float x = 0;
    float y = 0;
    bool operator==(const Vec2&) const = default;
};

} // namespace twk
