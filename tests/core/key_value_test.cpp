// "key = value" lookups, as the metadata and version.ini files are read.
#include "core/key_value.hpp"

#include <gtest/gtest.h>

using namespace twk;

// The first matching line wins, so version is 1.2, and a line splits at its first equals sign, so
// a is "b=c". Quotes around a value go, even doubled ones. A key without a value gives an empty
// text, unlike a missing key, which gives nullopt.
TEST(KeyValue, LookupTable) {
    const char* text = "# comment name = x\r\n"
                       "\r\n"
                       "name = \"Tarnwick\"\r\n"
                       "Name = other\r\n"
                       "tagline = \"\"quoted twice\"\"\r\n"
                       "docs =\r\n"
                       "version=1.2\n"
                       "version = 9.9\n"
                       "a = b=c\n"
                       "no equals sign here\n";
    struct Case {
        const char* key;
        std::optional<std::string_view> value;
    } cases[] = {
        {"name", "Tarnwick"},
        {"tagline", "quoted twice"},
        {"docs", ""},
        {"version", "1.2"},
        {"a", "b=c"},
        {"Name", "other"},
        {"missing", std::nullopt},
        {"# comment name", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(appinfo::lookup(text, c.key), c.value) << c.key;
}

// The mark's three bytes count as part of the first key, so that line never matches and the search
// goes on to the next. Keys also compare by exact case.
TEST(KeyValue, AByteOrderMarkHidesTheFirstLinesKeyOnly) {
    EXPECT_EQ(appinfo::lookup("\xEF\xBB\xBFversion = 1\nversion = 2\n", "version"), "2");
    EXPECT_EQ(appinfo::lookup("\xEF\xBB\xBFversion = 1\n", "version"), std::nullopt);
    EXPECT_EQ(appinfo::lookup("VERSION = 2\n", "version"), std::nullopt);
}
