// Key indices of the window shell (GLFW's key codes, which the toolkit's key array uses).
#pragma once

namespace twk {

inline constexpr int key_escape = 256;
inline constexpr int key_enter = 257;
inline constexpr int key_f12 = 301;

} // namespace twk
