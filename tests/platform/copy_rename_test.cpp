// The platform's own-file operations: the no-replace rename with its test hook, removing a
// partial copy, and copying one file relative to open folders.
#include "platform/fs.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

using namespace twk;
using namespace twk::platform;
namespace fs = std::filesystem;

namespace {

const fs::path* g_refused_to = nullptr;
int refuse_one(const fs::path&, const fs::path& to) {
    return g_refused_to && to == *g_refused_to ? EROFS : 0;
}

} // namespace

TEST(RenameNoReplace, NeverReplacesAnEmptyFolderOrAFile) {
    test::TempTree t{{"a/x", 1}, {"empty/", 0}, {"file", 2}, {"other", 3}};
    EXPECT_EQ(rename_no_replace(t.path("a"), t.path("empty")), EEXIST);
    EXPECT_TRUE(fs::exists(t.path("a/x")));
    EXPECT_EQ(rename_no_replace(t.path("other"), t.path("file")), EEXIST);
    EXPECT_EQ(fs::file_size(t.path("file")), 2u);
    ASSERT_EQ(symlink("nowhere", t.path("dangling").c_str()), 0);
    EXPECT_EQ(rename_no_replace(t.path("a"), t.path("dangling")), EEXIST);
    EXPECT_EQ(rename_no_replace(t.path("a"), t.path("b")), 0);
    EXPECT_TRUE(fs::exists(t.path("b/x")));
    EXPECT_EQ(rename_no_replace(t.path("none"), t.path("c")), ENOENT);
}

TEST(RenameNoReplace, TheHookFailsARenameWithoutTouchingIt) {
    test::TempTree t{{"a/", 0}, {"b/", 0}};
    const fs::path refused = t.path("a2");
    g_refused_to = &refused;
    set_rename_hook(&refuse_one);
    EXPECT_EQ(rename_no_replace(t.path("a"), t.path("a2")), EROFS);
    EXPECT_EQ(rename_no_replace(t.path("b"), t.path("b2")), 0);
    set_rename_hook(nullptr);
    g_refused_to = nullptr;
    EXPECT_TRUE(fs::exists(t.path("a")));
    EXPECT_TRUE(fs::exists(t.path("b2")));
}

TEST(RemoveTree, RemovesReadOnlyFoldersAndLinksButNothingTheyLeadTo) {
    test::TempTree t{{"part/sub/deep/f", 3}, {"part/g", 1}, {"keep/precious", 5}};
    ASSERT_EQ(symlink(t.path("keep").c_str(), t.path("part/sub/to_keep").c_str()), 0);
    ASSERT_EQ(chmod(t.path("part/sub/deep").c_str(), 0500), 0);
    ASSERT_EQ(chmod(t.path("part/sub").c_str(), 0500), 0);
    ASSERT_TRUE(remove_tree(t.path("part")));
    EXPECT_FALSE(fs::exists(t.path("part")));
    EXPECT_TRUE(fs::exists(t.path("keep/precious")));
    EXPECT_TRUE(remove_tree(t.path("part"))); // nothing left to remove
    ASSERT_TRUE(remove_tree(t.path("keep/precious")));
    EXPECT_FALSE(fs::exists(t.path("keep/precious")));
}

TEST(CopyRegularFile, RefusesAnExistingTargetAndPassesOverAFifo) {
    test::TempTree t{{"from/a", 7}, {"to/a", 1}};
    ASSERT_EQ(mkfifo(t.path("from/pipe").c_str(), 0600), 0);
    std::optional<OpenFolder> from = open_folder_no_follow(t.path("from"));
    std::optional<OpenFolder> to = open_folder_no_follow(t.path("to"));
    ASSERT_TRUE(from && to);
    FileCopy c = copy_regular_file_in(*from, "a", *to, "a");
    EXPECT_EQ(c.outcome, FileCopied::Failed);
    EXPECT_EQ(c.error, EEXIST);
    EXPECT_EQ(fs::file_size(t.path("to/a")), 1u);
    c = copy_regular_file_in(*from, "a", *to, "b");
    EXPECT_EQ(c.outcome, FileCopied::Copied);
    EXPECT_EQ(c.bytes, 7u);
    c = copy_regular_file_in(*from, "pipe", *to, "pipe");
    EXPECT_EQ(c.outcome, FileCopied::PassedOver);
    EXPECT_FALSE(fs::exists(t.path("to/pipe")));
}
