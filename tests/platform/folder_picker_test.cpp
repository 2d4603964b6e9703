#include "platform/folder_picker.hpp"
#include "platform/linux/folder_picker_linux.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(PickFolder, ReturnsNothingWithoutADisplay) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(twk::platform::pick_folder(), std::nullopt);
}

// The chooser's library is loaded when it is first opened: the installed one has every
// function it calls.
TEST(PickFolder, TheInstalledGtkHasEveryFunctionTheChooserCalls) {
    twk::Result<void> r = twk::platform::check_gtk_library(twk::platform::gtk_library_name);
    EXPECT_TRUE(r.ok()) << r.error().text;
}

TEST(PickFolder, AMissingLibraryIsNamedInTheError) {
    twk::Result<void> r = twk::platform::check_gtk_library("libtwk-no-such-toolkit.so.0");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().text.starts_with("load the folder chooser: libtwk-no-such-toolkit.so.0"))
        << r.error().text;
}
