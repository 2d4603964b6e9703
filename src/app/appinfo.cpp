// The embedded metadata and its values.
#include "app/appinfo.hpp"

namespace twk::appinfo {

extern const char embedded_metadata[]; // generated from assets/tarnwick.txt at build time

std::string_view metadata() {
    return embedded_metadata;
}

std::string_view value_or(std::string_view key, std::string_view fallback) {
    return lookup(metadata(), key).value_or(fallback);
}

} // namespace twk::appinfo
