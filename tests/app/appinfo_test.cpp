/*
 * Looks up embedded metadata keys by value or https prefix, passing fallbacks that differ from
 * most expected values, so a missing key fails the check.
 */
#include "app/appinfo.hpp"

#include <gtest/gtest.h>

using namespace twk;

TEST(AppInfo, EmbeddedMetadataCarriesTheProductKeys) {
    EXPECT_EQ(appinfo::value_or("name", "?"), "Tarnwick");
    EXPECT_EQ(appinfo::value_or("version", "?"), "0.10");
    EXPECT_TRUE(appinfo::value_or("docs", "").starts_with("https://"));
    EXPECT_TRUE(appinfo::value_or("update_url", "").starts_with("https://"));
    EXPECT_EQ(appinfo::value_or("tagline", ""), appinfo::fallback_tagline);
    EXPECT_EQ(appinfo::value_or("nope", "fallback"), "fallback");
}
