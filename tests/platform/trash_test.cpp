#include "platform/dirs.hpp"
#include "platform/trash.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

using namespace twk;
using namespace twk::platform;
namespace fs = std::filesystem;

namespace {

// Every test process has a data folder of its own, so its Trash starts empty.
fs::path trash_dir() {
    return *user_data_home() / "Trash";
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

TEST(MoveToTrash, FilesAndFoldersLandInTrashWithTheirInfo) {
    test::TempTree t{{"doc.txt", 10}, {"folder/inner/a.bin", 7}};
    ASSERT_TRUE(move_to_trash(t.path("doc.txt")).ok());
    ASSERT_TRUE(move_to_trash(t.root / "folder/").ok()); // a trailing separator names the folder

    EXPECT_FALSE(fs::exists(t.path("doc.txt")));
    EXPECT_FALSE(fs::exists(t.path("folder")));
    EXPECT_EQ(fs::file_size(trash_dir() / "files/doc.txt"), 10u);
    EXPECT_EQ(fs::file_size(trash_dir() / "files/folder/inner/a.bin"), 7u);
    std::string info = read_text(trash_dir() / "info/doc.txt.trashinfo");
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
    EXPECT_NE(info.find("Path=" + t.path("doc.txt").string() + "\n"), std::string::npos) << info;
    EXPECT_TRUE(fs::exists(trash_dir() / "info/folder.trashinfo"));
}

TEST(MoveToTrash, ALinkIsTrashedItselfAndItsTargetStays) {
    test::TempTree t{{"target.txt", 5}, {"dir/kept.txt", 3}};
    ASSERT_EQ(symlink("target.txt", t.path("link").c_str()), 0);
    ASSERT_EQ(symlink("dir", t.path("dirlink").c_str()), 0);
    ASSERT_TRUE(move_to_trash(t.path("link")).ok());
    ASSERT_TRUE(move_to_trash(t.path("dirlink")).ok());

    EXPECT_FALSE(fs::exists(fs::symlink_status(t.path("link"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.path("dirlink"))));
    EXPECT_TRUE(fs::is_symlink(trash_dir() / "files/link"));
    EXPECT_TRUE(fs::is_symlink(trash_dir() / "files/dirlink"));
    EXPECT_EQ(fs::file_size(t.path("target.txt")), 5u);
    EXPECT_EQ(fs::file_size(t.path("dir/kept.txt")), 3u);
}

TEST(MoveToTrash, FailuresLeaveEverythingInPlace) {
    test::TempTree t{{"keep.txt", 1}};
    Result<void> missing = move_to_trash(t.path("missing.txt"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text, "trash: No such file or directory");
    Result<void> no_folder = move_to_trash(t.path("gone/x.txt"));
    ASSERT_FALSE(no_folder.ok());
    EXPECT_EQ(no_folder.error().text, "trash: No such file or directory");
    Result<void> root = move_to_trash("/");
    ASSERT_FALSE(root.ok());
    EXPECT_EQ(root.error().text, "trash: a root folder cannot be moved");
    EXPECT_TRUE(fs::exists(t.path("keep.txt")));
}
