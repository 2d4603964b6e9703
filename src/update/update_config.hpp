// What one update check works with: the server, the running version, the release key and tag
// line, the time limit, where the log and the executable are. The program fills it from the
// build, the embedded metadata and the environment; tests fill it by hand.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace twk {

inline constexpr std::string_view default_release_tag = "tarnwick-update-1";
inline constexpr long default_request_timeout_ms = 180'000;

struct UpdateConfig {
    std::string base_address; // as configured; blank means no server
    std::string running_version = "0.0";
    std::string release_key; // the publisher's Ed25519 public key, 64 hex digits
    std::string release_tag{default_release_tag};  // first line of every signed release text
    long timeout_ms = default_request_timeout_ms;  // for each request as a whole
    std::optional<std::filesystem::path> log_dir;  // none: no update log
    std::optional<std::filesystem::path> exe_path; // none: the running executable
    std::string ca_file; // a certificate file to trust instead of the system store (tests)
};

// The server's base address: the environment's value when it is set, valid UTF-8 and not blank
// (trimmed), else the metadata's `update_url` trimmed (nothing counts as empty).
std::string choose_base_address(const char* env_value, std::optional<std::string_view> metadata);

} // namespace twk
