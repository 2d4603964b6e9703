// The update server's "latest.json": the newest release's version, address, digest, size and
// signature. Pure; any thread.
#pragma once

#include "base/types.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace twk {

struct Manifest {
    std::string version; // as received, compared by parse_version
    std::string url;     // the release executable
    std::string sha256;  // hex, any case, may carry white space around it
    u64 size = 0;        // exact length in bytes
    std::string sig;     // hex Ed25519 signature of the release text
    bool operator==(const Manifest&) const = default;
};

// One JSON object holding all five members with their types, each once; further members are
// ignored. Nothing when the document is anything else.
std::optional<Manifest> parse_manifest(std::string_view body);

} // namespace twk
