// The test harness itself: each test starts with an empty data folder, also when the whole
// suite runs in one process (these two run in declaration order there).
#include "core/paths.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace twk;

TEST(DataHomePerTest, AFileLeftInTheDataFolder) {
    test::write_pattern_file(*app_data_dir() / "left-behind.bin", 3);
    EXPECT_TRUE(std::filesystem::exists(*app_data_dir() / "left-behind.bin"));
}

TEST(DataHomePerTest, IsGoneWhenTheNextTestStarts) {
    EXPECT_FALSE(std::filesystem::exists(*app_data_dir() / "left-behind.bin"));
    EXPECT_FALSE(std::filesystem::exists(*app_data_dir()));
}
