// The loading of GTK behind the folder chooser, split out so tests can load the library the
// chooser uses and one that is missing.
#pragma once

#include "base/result.hpp"

namespace twk::platform {

// The library the chooser loads when it is first opened.
inline constexpr const char* gtk_library_name = "libgtk-3.so.0";

// Loads `library` and looks up every function the chooser calls, without setting GTK up. The
// error, "load the folder chooser: " and the loader's text, names what is missing.
Result<void> check_gtk_library(const char* library);

} // namespace twk::platform
