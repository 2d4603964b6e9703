// The strict JSON reader: one value, no repeated keys at any depth, typed member reads.
#include "core/strict_json.hpp"

#include <gtest/gtest.h>

using namespace twk;

TEST(StrictJson, AcceptsOneValueAndRefusesRepeatsAndTrailingContent) {
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {R"({"a": 1, "b": [1, {"a": 2}]})", true}, // the same key in another object is fine
        {"  {\"a\": 1}\n\t ", true},
        {"[1, 2]", true},
        {R"({"a": 1, "a": 1})", false},
        {R"({"x": {"k": 1, "k": 2}})", false},
        {R"([{"k": 1}, {"k": 2, "k": 3}])", false},
        {R"({"a": 1} {"a": 1})", false},
        {R"({"a": 1} x)", false},
        {R"({"a": 1,})", false},
        {"{\"a\": \"\xff\"}", false}, // not UTF-8
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_json_strict(c.text).ok(), c.ok) << c.text;
    EXPECT_EQ(parse_json_strict(R"({"b": 1, "b": 2})").error().text, "repeated key \"b\"");
}

TEST(StrictJson, FieldReadsTellMissingFromWrongType) {
    const nlohmann::json o = parse_json_strict(R"({"s": "x", "n": 7, "neg": -1, "f": 1.0,
        "big": 18446744073709551616, "top": 18446744073709551615, "t": true, "ns": "7"})")
                                 .value();
    std::string s;
    u64 n = 0;
    bool b = false;
    EXPECT_EQ(json_string_field(o, "s", s), JsonField::Ok);
    EXPECT_EQ(s, "x");
    EXPECT_EQ(json_string_field(o, "n", s), JsonField::WrongType);
    EXPECT_EQ(json_string_field(o, "missing", s), JsonField::Missing);
    EXPECT_EQ(json_u64_field(o, "n", n), JsonField::Ok);
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(json_u64_field(o, "top", n), JsonField::Ok);
    EXPECT_EQ(n, 18446744073709551615u);
    for (const char* key : {"neg", "f", "big", "ns", "t"})
        EXPECT_EQ(json_u64_field(o, key, n), JsonField::WrongType) << key;
    EXPECT_EQ(n, 18446744073709551615u); // untouched by the failed reads
    EXPECT_EQ(json_bool_field(o, "t", b), JsonField::Ok);
    EXPECT_TRUE(b);
    EXPECT_EQ(json_bool_field(o, "n", b), JsonField::WrongType);
    EXPECT_EQ(json_u64_field(nlohmann::json::array(), "n", n), JsonField::WrongType);
}
