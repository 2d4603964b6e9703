#include "platform/folder_picker.hpp"
#include "platform/linux/folder_picker_linux.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(PickFolder, ReturnsNothingWithoutADisplay) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(twk::platform::pick_folder("/"), std::nullopt);
}

TEST(PickFolder, OpensOnTheLastFolderChosenWhileItIsOneElseAtHome) {
    twk::test::TempTree t{{"last/", 0}, {"home/", 0}, {"file.txt", 1}};
    const char* old = std::getenv("HOME");
    const std::string saved = old ? old : "";
    setenv("HOME", t.path("home").c_str(), 1);
    using twk::platform::picker_start_folder;
    EXPECT_EQ(picker_start_folder(t.path("last")), t.path("last"));
    EXPECT_EQ(picker_start_folder(std::nullopt), t.path("home"));
    EXPECT_EQ(picker_start_folder(t.path("gone")), t.path("home")) << "removed since";
    EXPECT_EQ(picker_start_folder(t.path("file.txt")), t.path("home"));
    unsetenv("HOME");
    EXPECT_EQ(picker_start_folder(std::nullopt), "/");
    if (old) setenv("HOME", saved.c_str(), 1);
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
