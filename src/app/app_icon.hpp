// The window icon, drawn in code: a small sunburst.
#pragma once

#include "base/types.hpp"

#include <vector>

namespace twk {

inline constexpr int app_icon_size = 256;

// 256 x 256 RGBA pixels (straight alpha), rows top to bottom.
std::vector<u8> app_icon();

} // namespace twk
