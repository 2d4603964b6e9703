#include "platform/folder_picker.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(PickFolder, ReturnsNothingWithoutADisplay) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(twk::platform::pick_folder(), std::nullopt);
}
