// Release checks on libsodium: SHA-256, curve-point validation of the key and its strict
// Ed25519 verification (libsodium refuses a non-canonical S and small-order R or keys).
#include "update/release.hpp"

#include "core/text.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <charconv>
#include <mutex>

namespace twk {

namespace {

// Decodes hexadecimal and version texts and checks a release's digest and signature through
// libsodium. For a signature, the key text is decoded and tested as a curve point, the signature
// text is decoded to 64 bytes, and the signed text is rebuilt from its parts and verified against
// both. The functions here that call libsodium first pass through this one-time initialisation,
// which call_once makes hold for threads arriving together. Unreadable input comes back as an
// empty optional, an Error or version 0.0.0.
void ensure_sodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0) {
            // Only without entropy, which hashing and verification do not use.
        }
    });
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One "."-part of a version: trimmed, one optional "+", then decimal digits only, no overflow.
std::optional<u64> version_part(std::string_view part) {
    part = trim_white_space(part);
    // Only one sign is dropped, since from_chars takes no plus itself: "+1" reads as 1, while
    // "++1" still starts with a plus and is refused. A minus is refused as well, because the
    // target is unsigned.
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    u64 value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value, 10);
    // Both tests are needed: ec catches a missing number or one beyond 64 bits, and the end
    // pointer catches trailing text, as in "3-beta", where reading stops after the 3.
    if (ec != std::errc{} || end != part.data() + part.size()) return std::nullopt;
    return value;
}

// The bytes of a trimmed hexadecimal text when they are exactly `n` long.
template <std::size_t N> std::optional<std::array<u8, N>> hex_bytes(std::string_view text) {
    std::optional<std::vector<u8>> bytes = decode_hex(trim_white_space(text));
    // The length counts decoded bytes, so N = 32 needs 64 digits; without this test the copy below
    // could run past the array.
    if (!bytes || bytes->size() != N) return std::nullopt;
    std::array<u8, N> out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

} // namespace

std::string hex_lower(std::span<const u8> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (u8 b : bytes) {
        // High half first, then low: 0xAF gives "a" and then "f".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xf]);
    }
    return out;
}

std::optional<std::vector<u8>> decode_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<u8> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // The even length tested above keeps i + 1 inside the text.
        int hi = hex_value(text[i]), lo = hex_value(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // For "7f", hi is 7 and lo is 15, so 7 * 16 + 15 gives 127.
        out.push_back(static_cast<u8>(hi << 4 | lo));
    }
    return out;
}

VersionTriple parse_version(std::string_view text) {
    text = trim_white_space(text);
    while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
    u64 parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        std::size_t dot = text.find('.');
        // Without a dot, substr(0, npos) takes the whole rest, so the last part needs no case of
        // its own.
        std::optional<u64> v = version_part(text.substr(0, dot));
        // One bad part discards those already read: "1.2.x" and "1.2." both give 0.0.0, not 1.2.0.
        if (!v) return {};
        parts[i] = *v;
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return {parts[0], parts[1], parts[2]};
}

std::array<u8, 32> sha256(std::span<const u8> bytes) {
    ensure_sodium();
    std::array<u8, 32> out{};
    crypto_hash_sha256(out.data(), bytes.data(), bytes.size());
    return out;
}

std::string release_text(std::string_view tag, std::string_view version,
                         std::string_view digest_hex, u64 size) {
    // The signature covers these bytes exactly, so a change to the order, the line feeds or the
    // number format makes existing signatures fail.
    return fmt::format("{}\n{}\n{}\n{}\n", tag, version, digest_hex, size);
}

std::optional<std::array<u8, 32>> decode_release_key(std::string_view key_hex) {
    ensure_sodium();
    std::optional<std::array<u8, 32>> key = hex_bytes<32>(key_hex);
    // The right length is not enough, since not every 32 bytes name a usable point; libsodium
    // answers 1 for one that does.
    if (!key || crypto_core_ed25519_is_valid_point(key->data()) != 1) return std::nullopt;
    return key;
}

bool verify_ed25519(std::span<const u8, 32> key, std::span<const u8, 64> signature,
                    std::string_view message) {
    ensure_sodium();
    // libsodium returns 0 for a good signature and -1 otherwise, hence the comparison.
    return crypto_sign_verify_detached(signature.data(),
                                       reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), key.data()) == 0;
}

Result<void> verify_release_signature(std::string_view key_hex, std::string_view tag,
                                      std::string_view version, std::string_view digest_hex,
                                      u64 size, std::string_view signature_hex) {
    std::optional<std::array<u8, 32>> key = decode_release_key(key_hex);
    if (!key) return Error{"the embedded update key is invalid"};
    std::optional<std::array<u8, 64>> sig = hex_bytes<64>(signature_hex);
    if (!sig) return Error{"the manifest signature is malformed"};
    // The temporary string lives until the whole call expression ends, so the view passed on stays
    // valid during verification.
    if (!verify_ed25519(*key, *sig, release_text(tag, version, digest_hex, size)))
        return Error{"the manifest signature does not verify"};
    return {};
}

} // namespace twk
