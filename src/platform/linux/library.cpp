// Run-time libraries through the dynamic loader.
#include "platform/library.hpp"

#include <dlfcn.h>

namespace twk::platform {

void* load_library(const char* name, bool shared) {
    // RTLD_NOW makes an unresolved function fail the load here, not at its first call.
    return dlopen(name, RTLD_NOW | (shared ? RTLD_GLOBAL : RTLD_LOCAL));
}

void* library_symbol(void* library, const char* name) {
    return dlsym(library, name);
}

std::string last_library_error() {
    // dlerror() clears the error it reports, so asking again yields null.
    const char* why = dlerror();
    return why ? why : "unknown error";
}

} // namespace twk::platform
