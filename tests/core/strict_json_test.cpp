// The strict JSON reader: one value, no repeated keys at any depth, typed member reads.
#include "core/strict_json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace twk;

TEST(StrictJson, AcceptsOneValueAndRefusesRepeatsAndTrailingContent) {
    // n arrays around `inner`, appended in place: GCC 12's bounds warning misfires at -O2 on
    // chains of string concatenations.
    auto nested = [](std::size_t n, const char* inner) {
        std::string s(n, '[');
        s += inner;
        s.append(n, ']');
        return s;
    };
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
        {"\xEF\xBB\xBF{}", false},              // a byte-order mark is no white space
        {"{\"a\": \"tab\there\"}", false},       // a raw control character
        {R"({"a": "\ud800"})", false},            // lone high surrogate
        {R"({"a": "\udc00x"})", false},           // lone low surrogate
        {R"({"a": "\ud800\u0041"})", false},      // high surrogate without its low half
        {R"({"a": "\ud83d\ude00 \u00e9"})", true}, // a pair and a BMP escape
        {"{\"a\": \"\xC0\x80\"}", false},          // overlong form
        {R"({"a": "\x"})", false},                // unknown escape
        {"[01]", false},
        {"[1.]", false},
        {"[-]", false},
        {"[1e]", false},
        {"[-0, 1.5, 1e3, -12, 18446744073709551616]", true},
        {"[1e400]", false},
        {"[tru]", false},
        {"{\"a\" 1}", false},
        {"{1: 2}", false},
        {"[1 2]", false},
        {" \r\n\t[] \r\n\t", true},
        {"[]\f", false}, // form feed is not JSON white space
        {nested(128, ""), true},
        {nested(129, ""), false},
        {nested(127, "1"), true},
        {nested(128, "1"), false}, // the 1 is at depth 129
    };
    for (const Case& c : cases) EXPECT_EQ(parse_json_strict(c.text).ok(), c.ok) << c.text;
    EXPECT_EQ(parse_json_strict(R"({"b": 1, "b": 2})").error().text, "repeated key \"b\"");
    EXPECT_EQ(parse_json_strict(R"({"": 1, "": 2})").error().text, "repeated key \"\"");
    EXPECT_EQ(parse_json_strict("[1] x").error().text, "not JSON: trailing content at line 1 column 5");
    const nlohmann::json text = parse_json_strict(R"(["\ud83d\ude00\u00e9\/\n"])").value();
    EXPECT_EQ(text[0].get<std::string>(), "\U0001F600\u00e9/\n");
    const nlohmann::json nums = parse_json_strict("[-0, 7, -9223372036854775808, 2.5]").value();
    EXPECT_TRUE(nums[0].is_number_integer() && !nums[0].is_number_unsigned());
    EXPECT_TRUE(nums[1].is_number_unsigned());
    EXPECT_EQ(nums[2].get<i64>(), INT64_MIN);
    EXPECT_TRUE(nums[3].is_number_float());
}

TEST(StrictJsonPull, EventsNumbersAndSkipping) {
    JsonPull in(R"({"k": [1, {"x": null}], "n": -0, "u": 18446744073709551615, "f": 1e3, "t": true})");
    using E = JsonEvent;
    EXPECT_EQ(in.next(), E::ObjectStart);
    EXPECT_EQ(in.next(), E::Key);
    EXPECT_EQ(in.text(), "k");
    EXPECT_TRUE(in.skip(in.next())); // the whole array, nested object included
    EXPECT_EQ(in.next(), E::Key);
    EXPECT_EQ(in.text(), "n");
    EXPECT_EQ(in.next(), E::Number);
    EXPECT_EQ(in.number_kind(), JsonNumber::Negative);
    EXPECT_EQ(in.next(), E::Key);
    EXPECT_EQ(in.next(), E::Number);
    EXPECT_EQ(in.number_kind(), JsonNumber::Unsigned);
    EXPECT_EQ(in.unsigned_value(), 18446744073709551615u);
    EXPECT_EQ(in.next(), E::Key);
    EXPECT_EQ(in.next(), E::Number);
    EXPECT_EQ(in.number_kind(), JsonNumber::Other);
    EXPECT_EQ(in.number_text(), "1e3");
    EXPECT_EQ(in.next(), E::Key);
    EXPECT_EQ(in.next(), E::True);
    EXPECT_EQ(in.next(), E::ObjectEnd);
    EXPECT_EQ(in.next(), E::End);
    EXPECT_EQ(in.next(), E::End);

    JsonPull broken("[[1, 2], [3,");
    EXPECT_EQ(broken.next(), E::ArrayStart);
    EXPECT_FALSE(broken.skip(E::ArrayStart));
    EXPECT_EQ(broken.next(), E::Error); // stays failed
    EXPECT_EQ(broken.error(), "unexpected end at line 1 column 13");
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

namespace {

// A source handing out `text` at most `piece` bytes per read. The rest of the buffer it is
// given is filled with 'Z', so a reader looking past what it was handed reads wrong text.
JsonSource pieces(std::string_view text, std::size_t piece) {
    return [text, piece, at = std::size_t{0}](char* buf, std::size_t size) mutable
           -> Result<std::size_t> {
        const std::size_t n = std::min({piece, size, text.size() - at});
        std::memcpy(buf, text.data() + at, n);
        std::memset(buf + n, 'Z', size - n);
        at += n;
        return n;
    };
}

} // namespace

TEST(StrictJsonPull, ASourceCutAnywhereGivesTheSameEventsAndMessages) {
    auto log = [](JsonPull& in) {
        std::string out;
        for (;;) {
            const JsonEvent e = in.next();
            out += std::to_string(static_cast<int>(e));
            if (e == JsonEvent::Key || e == JsonEvent::String) out += "<" + in.text() + ">";
            if (e == JsonEvent::Number) out += "<" + std::string(in.number_text()) + ">";
            if (e == JsonEvent::Error) return out + in.error();
            if (e == JsonEvent::End) return out;
        }
    };
    const std::string inputs[] = {
        R"({"k\u00e9y": ["\ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t", -12.5e+3, 0, 18446744073709551615,
            true, false, null, {}, []]}  )",
        "[\"\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80\"]",
        "[1,\n 2,\n x]",
        "[tru]",
        "[\"ab\\u00",
        "[\"\\ud800\\u00",
        "{\"a\":1}\n\n  {",
        "[1.5e",
        "[-",
        "\"abc\\",
        "\"\xC3\"",
        // Plain runs long enough to be taken eight bytes at a time, with characters of two to
        // four bytes, escapes and numbers placed so that the window ends fall inside them.
        "[\"abcdefghijklmnopq\xC3\xA9rstuvwxyz0123456789\xE6\x97\xA5" "ABCDEFGHIJ\xF0\x9F\x98\x80"
        "KLMNOPQRSTUVWXYZ\", \"0123456789abcdef\\n0123456789abcdef\\u00e9xyz\", 123456789012345,"
        " -0.000125e-7]",
        "[\"abcdefghijklmnop\xC3(qrstuvwxyz\"]",         // a lead byte without its continuation
        "[\"abcdefghijklmnop\xA9qrstuvwxyz0123\"]",      // a continuation byte alone
        "[\"abcdefghijklmnop\xE6\x97qrstuvwxyz0123\"]", // a sequence cut short
        "[\"abcdefghijklmnopqrstuvwxyz\x01\"]",
    };
    for (const std::string& text : inputs) {
        JsonPull whole(text);
        const std::string expected = log(whole);
        for (std::size_t piece : {1, 2, 3, 5, 8, 9, 13})
            for (std::size_t chunk : {std::size_t{1}, std::size_t{4}, std::size_t{8},
                                      std::size_t{11}, json_chunk_bytes}) {
                JsonPull cut(pieces(text, piece), chunk);
                EXPECT_EQ(log(cut), expected) << text << " in pieces of " << piece;
            }
    }
    JsonPull lines("[1,\n 2,\n x]");
    (void)log(lines);
    EXPECT_EQ(lines.error(), "unexpected character at line 3 column 2");
}

TEST(StrictJsonPull, StringsReadTheSameWhereverTheirSpecialBytesFall) {
    // The plain parts of a string are taken eight bytes at a time: each special byte is tried
    // at every offset around a word, so one that ends a run, starts an escape or breaks UTF-8
    // is found wherever it falls.
    struct Special {
        const char* raw;     // as written inside the quotes
        const char* decoded; // nullptr: the string is refused
    };
    const Special specials[] = {
        {"\\\"", "\""},
        {"\\\\", "\\"},
        {"\\n", "\n"},
        {"\\u00e9", "\u00e9"},
        {"\\ud83d\\ude00", "\U0001F600"},
        {"\u00e9", "\u00e9"},
        {"\u65e5\u672c", "\u65e5\u672c"},
        {"\x01", nullptr},          // a raw control character
        {"\x1f", nullptr},
        {"\xff", nullptr},          // no UTF-8 at all
        {"\xe6\x97", nullptr},      // a sequence cut short by the next plain byte
        {"\xe6\\n\x97\xa5", nullptr}, // a sequence split by an escape
        {"\\u00e9\xa9", nullptr},   // a continuation byte after an escaped letter
        {"\\q", nullptr},
    };
    const std::size_t afters[] = {0, 1, 7, 8, 9};
    for (const Special& sp : specials)
        for (std::size_t before = 0; before <= 17; ++before)
            for (std::size_t after : afters) {
                const std::string head(before, 'a'), tail(after, 'b');
                const std::string doc = "[\"" + head + sp.raw + tail + "\"]";
                const std::string where = std::string(sp.raw) + " after " + std::to_string(before);
                // From memory, then from sources whose windows end at every place of the
                // string, inside a word of eight or between two.
                auto check = [&](JsonPull& in, const std::string& how) {
                    ASSERT_EQ(in.next(), JsonEvent::ArrayStart) << where << how;
                    std::string field;
                    const JsonEvent e = in.next(field);
                    if (!sp.decoded) {
                        EXPECT_EQ(e, JsonEvent::Error) << where << how;
                        return;
                    }
                    ASSERT_EQ(e, JsonEvent::String) << where << how << ": " << in.error();
                    EXPECT_EQ(field, head + sp.decoded + tail) << where << how;
                    EXPECT_EQ(in.next(), JsonEvent::ArrayEnd) << where << how;
                };
                JsonPull whole(doc);
                check(whole, "");
                for (std::size_t chunk = 1; chunk <= 9; ++chunk) {
                    JsonPull cut(pieces(doc, json_chunk_bytes), chunk);
                    check(cut, " in windows of " + std::to_string(chunk));
                }
            }
    // Of two faults in one string the earlier one is told; broken UTF-8 only once the string
    // has ended, as a whole-string check would find it.
    JsonPull both("[\"\xff\\q\"]");
    both.next();
    EXPECT_EQ(both.next(), JsonEvent::Error);
    EXPECT_EQ(both.error(), "bad escape at line 1 column 5");
    JsonPull late("[\"\xff\" ]");
    late.next();
    EXPECT_EQ(late.next(), JsonEvent::Error);
    EXPECT_EQ(late.error(), "invalid UTF-8 in string at line 1 column 5");
}

TEST(StrictJsonPull, AStringValueGoesStraightIntoTheGivenText) {
    JsonPull in(R"({"k": "v\n", "n": 1})");
    std::string field = "old";
    EXPECT_EQ(in.next(field), JsonEvent::ObjectStart);
    EXPECT_EQ(field, "old"); // left alone by every other event
    EXPECT_EQ(in.next(field), JsonEvent::Key);
    EXPECT_EQ(in.text(), "k"); // keys stay in text()
    EXPECT_EQ(field, "old");
    EXPECT_EQ(in.next(field), JsonEvent::String);
    EXPECT_EQ(field, "v\n");
    EXPECT_EQ(in.next(), JsonEvent::Key);
    EXPECT_EQ(in.next(field), JsonEvent::Number);
    EXPECT_EQ(field, "v\n");
    EXPECT_EQ(in.next(), JsonEvent::ObjectEnd);
    EXPECT_EQ(in.next(), JsonEvent::End);
}
