#include "app/appinfo.hpp"

#include <gtest/gtest.h>

using namespace twk;

TEST(AppInfo, LookupTable) {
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

TEST(AppInfo, EmbeddedMetadataCarriesTheProductKeys) {
    EXPECT_EQ(appinfo::value_or("name", "?"), "Tarnwick");
    EXPECT_EQ(appinfo::value_or("version", "?"), "0.10");
    EXPECT_TRUE(appinfo::value_or("docs", "").starts_with("https://"));
    EXPECT_TRUE(appinfo::value_or("update_url", "").starts_with("https://"));
    EXPECT_EQ(appinfo::value_or("tagline", ""), appinfo::fallback_tagline);
    EXPECT_EQ(appinfo::value_or("nope", "fallback"), "fallback");
}
