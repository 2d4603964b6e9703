// The update check's one kind of network request: an HTTP GET of a checked address with a time
// limit and a cap on the body, on libcurl. Any thread; blocks for up to the time limit.
#pragma once

#include "base/byte_buffer.hpp"
#include "base/result.hpp"
#include "base/types.hpp"
#include "update/update_config.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

// An address the check may fetch: any https address, or plain http to the host "localhost" (any
// case) or an IPv4 literal in 127.0.0.0/8 with no user name or password. The address is read by
// the same parser that later connects, so a host that only looks local ("localhost.example",
// "127.example.com", "localhost@example.com") is refused. None while the download library cannot
// be loaded.
bool update_address_allowed(std::string_view address);

inline constexpr std::string_view unreadable_address = "(an address that cannot be read)";
inline constexpr std::string_view unreadable_update_address_text =
    "refusing an update URL that cannot be read (a password must write \"/\", \"?\", \"#\" and "
    "\"@\" percent-encoded)";

// The address as logs and messages show it: everything from the scheme's "://" up to the last
// "@" (the user-info, a secret, even where it holds "/", "?" or "#") as "***", control
// characters escaped; `unreadable_address` in place of an address the URL parser cannot read
// (also any address while the download library cannot be loaded).
std::string redact_address(std::string_view address);

// GET with the headers "User-Agent: Tarnwick/{running version}", "Cache-Control: no-cache" and
// "Pragma: no-cache", certificates checked against the system store (or the config's CA file),
// no redirects followed. A body longer than `cap` bytes fails. Texts: "load the download
// library: {}" or "set up the download library: {}" (libcurl is missing or unusable),
// "refusing non-https update URL: {}" or, for an https address the parser cannot read,
// "{unreadable_update_address_text}: {}" (before anything is sent), "request failed: {}" (no
// connection, the certificate, the time limit, a status outside 2xx), "read failed: {}" (the
// body broke off or exceeds the cap).
// With `sha256` given, it receives the body's SHA-256 on success, hashed while the body still
// downloads.
Result<ByteBuffer> fetch_url(const UpdateConfig& config, std::string_view address, u64 cap,
                             std::array<u8, 32>* sha256 = nullptr);

} // namespace twk
