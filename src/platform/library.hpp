// Shared libraries loaded at run time instead of linked, for features that many runs never use.
#pragma once

#include <string>

namespace twk::platform {

// Loads the library `name` for the rest of the process (it is never unloaded); with `shared`,
// its symbols also serve the libraries it loads in turn, as a linked library's would. Null when
// it cannot be loaded.
void* load_library(const char* name, bool shared);

// The address of the symbol `name` in `library`, or null when the library lacks it.
void* library_symbol(void* library, const char* name);

// Why the last load_library or library_symbol failed, as the loader tells it.
std::string last_library_error();

// Fills `out` with the function `name` of `library`; false when the library lacks it.
template <class F> bool look_up(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(library_symbol(library, name));
    return out != nullptr;
}

} // namespace twk::platform
