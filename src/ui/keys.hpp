// Key indices of the window shell (GLFW's key codes, which the toolkit's key array uses).
#pragma once

namespace twk {

inline constexpr int key_space = 32;
inline constexpr int key_escape = 256;
inline constexpr int key_enter = 257;
inline constexpr int key_tab = 258;
inline constexpr int key_backspace = 259;
inline constexpr int key_right = 262;
inline constexpr int key_left = 263;
inline constexpr int key_down = 264;
inline constexpr int key_up = 265;
inline constexpr int key_f10 = 299;
inline constexpr int key_f12 = 301;
inline constexpr int key_kp_enter = 335;
inline constexpr int key_menu = 348; // the context-menu key

} // namespace twk
