// The checks on a downloaded release: hexadecimal texts, version triples, SHA-256 and the strict
// Ed25519 signature over the release text. Pure; any thread.
#pragma once

#include "base/result.hpp"
#include "base/types.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

inline constexpr u64 max_release_size = u64{256} << 20;

std::string hex_lower(std::span<const u8> bytes);
// Nothing for an odd length or any character outside 0-9, a-f, A-F.
std::optional<std::vector<u8>> decode_hex(std::string_view text);

struct VersionTriple {
    u64 major = 0, minor = 0, patch = 0;
    auto operator<=>(const VersionTriple&) const = default;
};
// "v1.2.3", " 1.2 ", "+1.+2": leading "v"/"V" dropped, at most three "."-parts read, each an
// unsigned decimal with one optional "+"; anything unreadable gives 0.0.0.
VersionTriple parse_version(std::string_view text);

std::array<u8, 32> sha256(std::span<const u8> bytes);

// The exact bytes a release signature covers: the tag line, the version as received, the
// lower-case digest and the size in decimal, each followed by one line feed.
std::string release_text(std::string_view tag, std::string_view version,
                         std::string_view digest_hex, u64 size);

// The 32 key bytes when the text (trimmed) is 64 hex digits naming a usable curve point: on the
// curve, canonical, in the prime-order subgroup (so of no small order).
std::optional<std::array<u8, 32>> decode_release_key(std::string_view key_hex);

// Strict RFC 8032 verification: S below the group order, R and the key of no small order, R
// equal to the encoding of the recomputed point.
bool verify_ed25519(std::span<const u8, 32> key, std::span<const u8, 64> signature,
                    std::string_view message);

// "the embedded update key is invalid" (checked first), "the manifest signature is malformed",
// "the manifest signature does not verify".
Result<void> verify_release_signature(std::string_view key_hex, std::string_view tag,
                                      std::string_view version, std::string_view digest_hex,
                                      u64 size, std::string_view signature_hex);

} // namespace twk
