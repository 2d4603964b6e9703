// Reading latest.json: all five members with their types, each once, nothing after the object.
#include "update/manifest.hpp"

#include <gtest/gtest.h>

using namespace twk;

TEST(Manifest, ReadsTheFiveMembersStrictly) {
    const std::string tail = R"("url": "https://h/x", "sha256": "AB", "sig": "cd")";
    auto doc = [&](std::string members) { return "{" + members + "}"; };
    const Manifest expected{
        .version = " 2.0", .url = "https://h/x", .sha256 = "AB", .size = 5, .sig = "cd"};
    EXPECT_EQ(parse_manifest(doc(R"("version": " 2.0", "size": 5, )" + tail)), expected);
    // Other members are ignored, white space may follow.
    EXPECT_EQ(parse_manifest(
                  doc(R"("notes": [1, {"a": 2}], "version": " 2.0", "size": 5, )" + tail) + "\n  "),
              expected);
    EXPECT_EQ(parse_manifest(doc(R"("version": "1", "size": 268435457, )" + tail))->size,
              268435457u);

    const std::string malformed[] = {
        doc(R"("version": "1", )" + tail),                              // no size
        doc(R"("version": "1", "size": 5, "url": "u", "sha256": "s")"), // no sig
        doc(R"("version": "1", "size": "5", )" + tail),
        doc(R"("version": "1", "size": -5, )" + tail),
        doc(R"("version": "1", "size": 5.0, )" + tail),
        doc(R"("version": "1", "size": 1e3, )" + tail),
        doc(R"("version": "1", "size": 18446744073709551616, )" + tail),
        doc(R"("version": 1, "size": 5, )" + tail),
        doc(R"("version": "1", "size": 5, "sig": "x", )" + tail), // sig twice
        doc(R"("version": "1", "size": 5, )" + tail) + R"({"a": 1})",
        doc(R"("version": "1", "size": 5, )" + tail) + "x",
        "[" + doc(R"("version": "1", "size": 5, )" + tail) + "]",
        "",
        "null",
    };
    for (const std::string& m : malformed) EXPECT_FALSE(parse_manifest(m).has_value()) << m;
}
