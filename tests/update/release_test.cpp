// Hex texts, version triples, SHA-256 and the strict Ed25519 check of a release.
#include "update/release.hpp"

#include "support/update_server.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

using namespace twk;

namespace {

std::vector<u8> bytes_of(std::string_view hex) {
    return decode_hex(hex).value();
}

std::string digest_of(std::string_view body) {
    return hex_lower(sha256({reinterpret_cast<const u8*>(body.data()), body.size()}));
}

} // namespace

TEST(Hex, LowerCaseOutAndStrictDecoding) {
    EXPECT_EQ(hex_lower(std::vector<u8>{0x00, 0x9f, 0xa0, 0xff}), "009fa0ff");
    EXPECT_EQ(hex_lower({}), "");
    EXPECT_EQ(decode_hex("009FA0ff"), (std::vector<u8>{0x00, 0x9f, 0xa0, 0xff}));
    EXPECT_EQ(decode_hex(""), std::vector<u8>{});
    for (const char* bad : {"0", "abc", "0g", " 00", "00 ", "+1", "0x"})
        EXPECT_FALSE(decode_hex(bad).has_value()) << bad;
}

TEST(ParseVersion, TriplesFromVersionTexts) {
    struct Case {
        const char* text;
        VersionTriple v;
    };
    const Case cases[] = {
        {"1.2.3", {1, 2, 3}},
        {"V2", {2, 0, 0}},
        {"vv1.5", {1, 5, 0}},
        {"  1.2 ", {1, 2, 0}},
        {"1.2.3.4", {1, 2, 3}},
        {"1.2.3.x", {1, 2, 3}},
        {"1. 2 .+3", {1, 2, 3}},
        {"1.2.x", {0, 0, 0}},
        {"1..2", {0, 0, 0}},
        {"1.", {0, 0, 0}},
        {"", {0, 0, 0}},
        {"+", {0, 0, 0}},
        {"1.+", {0, 0, 0}},
        {"-1", {0, 0, 0}},
        {"1.++2", {0, 0, 0}},
        {"18446744073709551615", {18446744073709551615u, 0, 0}},
        {"18446744073709551616", {0, 0, 0}},
        {"0.10", {0, 10, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_version(c.text), c.v) << c.text;
    EXPECT_GT(parse_version("V2"), parse_version("1.9.9"));
    EXPECT_EQ(parse_version("1.2"), parse_version("1.2.0"));
    EXPECT_GT(parse_version("0.10"), parse_version("0.9"));
}

TEST(Sha256, KnownVectors) {
    EXPECT_EQ(digest_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ReleaseText, FourLinesEachEndingInOneLineFeed) {
    EXPECT_EQ(release_text("tarnwick-update-1", " 2.0", "ab", 12),
              "tarnwick-update-1\n 2.0\nab\n12\n");
}

// RFC 8032, section 7.1, test 1: the empty message.
TEST(Ed25519, Rfc8032TestOneVerifies) {
    const std::vector<u8> seed =
        bytes_of("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    const std::vector<u8> key =
        bytes_of("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const std::vector<u8> sig =
        bytes_of("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33"
                 "bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    std::array<u8, 32> pk{};
    std::array<u8, 64> sk{};
    crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
    EXPECT_EQ(std::vector<u8>(pk.begin(), pk.end()), key);
    EXPECT_TRUE(verify_ed25519(std::span<const u8, 32>(key.data(), 32),
                               std::span<const u8, 64>(sig.data(), 64), ""));
    EXPECT_FALSE(verify_ed25519(std::span<const u8, 32>(key.data(), 32),
                                std::span<const u8, 64>(sig.data(), 64), "x"));
    EXPECT_TRUE(decode_release_key(hex_lower(key)).has_value());
}

// A scalar S + L verifies in a lax implementation (the same point), never here.
TEST(Ed25519, NonCanonicalScalarIsRefused) {
    std::vector<u8> key =
        bytes_of("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    std::vector<u8> sig =
        bytes_of("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33"
                 "bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    // L = 2^252 + 27742317777372353535851937790883648493, little-endian.
    const std::vector<u8> order =
        bytes_of("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        unsigned sum = sig[32 + i] + order[i] + carry;
        sig[32 + i] = static_cast<u8>(sum);
        carry = sum >> 8;
    }
    ASSERT_EQ(carry, 0u);
    EXPECT_FALSE(verify_ed25519(std::span<const u8, 32>(key.data(), 32),
                                std::span<const u8, 64>(sig.data(), 64), ""));
}

// The identity as key and as R with S = 0 satisfies the verification equation for every
// message; only the small-order refusal stops it.
TEST(Ed25519, SmallOrderKeyAndRAreRefused) {
    std::vector<u8> identity(32, 0);
    identity[0] = 1;
    std::vector<u8> sig(64, 0);
    sig[0] = 1;
    EXPECT_FALSE(verify_ed25519(std::span<const u8, 32>(identity.data(), 32),
                                std::span<const u8, 64>(sig.data(), 64), "any release"));
    EXPECT_FALSE(decode_release_key(hex_lower(identity)).has_value());
    EXPECT_EQ(verify_release_signature(hex_lower(identity), "tarnwick-update-1", "2.0", "ab", 1,
                                       hex_lower(sig))
                  .error()
                  .text,
              "the embedded update key is invalid");
}

TEST(ReleaseSignature, KeyFirstThenShapeThenVerification) {
    test::TestSigner signer;
    const std::string tag = "tarnwick-update-1";
    const std::string digest = digest_of("release bytes");
    const std::string good = signer.sign_hex(release_text(tag, "2.0", digest, 13));
    std::string upper_digest = digest;
    for (char& c : upper_digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string over_upper = signer.sign_hex(release_text(tag, "2.0", upper_digest, 13));
    const std::string key = signer.public_key_hex();
    std::string bad_char = good;
    bad_char[5] = 'g';

    const std::string invalid = "the embedded update key is invalid";
    const std::string malformed = "the manifest signature is malformed";
    const std::string no = "the manifest signature does not verify";
    struct Case {
        std::string key, sig;
        const char* error; // nullptr: verifies
        std::string version = "2.0";
        u64 size = 13;
        std::string tag_line = "tarnwick-update-1";
    };
    const Case cases[] = {
        {key, good, nullptr},
        {"  " + key + "\n", " " + good + "\t", nullptr},
        {"", "zz", invalid.c_str()}, // the key comes first
        {key.substr(1), good, invalid.c_str()},
        {std::string(64, 'f'), good, invalid.c_str()}, // not a curve point
        {key, good.substr(1), malformed.c_str()},      // 127 digits
        {key, good.substr(2), malformed.c_str()},      // 126 digits
        {key, bad_char, malformed.c_str()},
        {key, good + "00", malformed.c_str()},
        {key, over_upper, no.c_str()},
        {key, good, no.c_str(), "2.0 "},
        {key, good, no.c_str(), "2.0", 14},
        {key, good, no.c_str(), "2.0", 13, "tarnwick-update-2"},
        {test::TestSigner().public_key_hex(), good, no.c_str()},
    };
    for (const Case& c : cases) {
        Result<void> r =
            verify_release_signature(c.key, c.tag_line, c.version, digest, c.size, c.sig);
        if (!c.error) {
            EXPECT_TRUE(r.ok()) << c.key << " " << c.sig;
        } else {
            ASSERT_FALSE(r.ok()) << c.key << " " << c.sig;
            EXPECT_EQ(r.error().text, c.error) << c.key << " " << c.sig;
        }
    }
}
