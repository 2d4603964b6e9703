// The strict walk: every entry with its own kind in byte order, handles that refuse links, and
// files that are never waited on.
#include "platform/fs.hpp"
#include "support/mount_namespace.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace twk;
using namespace twk::platform;

TEST(StrictListing, EveryEntryWithItsKindInByteOrder) {
    // The names tell byte order from other orders: '.' (0x2e), 'B' (0x42), 'a' (0x61) and 0xc3
    // sort in that sequence only when bytes are compared as unsigned values. A comparison that
    // ignores case would put 'a' before 'B', and one on signed chars would put the 0xc3 name
    // first.
    test::TempTree t{{"b", 1}, {"B", 1},    {".hidden", 1}, {"ab", 1},
                     {"a", 1}, {"dir/", 0}, {"\xc3\xa9", 1}};
    // The target is missing on purpose: a kind looked up through the link would find nothing,
    // while the listing has to report the link itself.
    ASSERT_EQ(symlink("missing-target", t.path("link").c_str()), 0);
    ASSERT_EQ(symlink("dir", t.path("dirlink").c_str()), 0);
    ASSERT_EQ(mkfifo(t.path("fifo").c_str(), 0600), 0);

    std::optional<OpenFolder> folder = open_folder_no_follow(t.root);
    ASSERT_TRUE(folder);
    std::optional<std::vector<StrictEntry>> listing = list_folder_strict(*folder);
    ASSERT_TRUE(listing);
    using K = StrictKind;
    const std::vector<StrictEntry> expected = {
        {".hidden", K::File}, {"B", K::File},        {"a", K::File},       {"ab", K::File},
        {"b", K::File},       {"dir", K::Folder},    {"dirlink", K::Link}, {"fifo", K::Other},
        {"link", K::Link},    {"\xc3\xa9", K::File},
    };
    EXPECT_EQ(*listing, expected);
    // The handle can be listed again, from the start.
    EXPECT_EQ(list_folder_strict(*folder), listing);
}

TEST(StrictHandles, RefuseLinksAndAnythingButTheirKindWithoutWaiting) {
    test::TempTree t{{"file.txt", 3}, {"dir/inner.txt", 2}};
    ASSERT_EQ(symlink("file.txt", t.path("filelink").c_str()), 0);
    ASSERT_EQ(symlink("dir", t.path("dirlink").c_str()), 0);
    ASSERT_EQ(mkfifo(t.path("fifo").c_str(), 0600), 0); // no writer: a blocking open would hang

    EXPECT_TRUE(open_regular_file_no_follow(t.path("file.txt")));
    EXPECT_TRUE(open_folder_no_follow(t.path("dir")));
    // The link's target and the folder both exist, so their refusals come from the kind of entry
    // and not from a failed lookup; only "missing" fails for that reason.
    for (const char* refused : {"filelink", "dir", "fifo", "missing"})
        EXPECT_FALSE(open_regular_file_no_follow(t.path(refused))) << refused;
    for (const char* refused : {"dirlink", "file.txt", "fifo", "missing"})
        EXPECT_FALSE(open_folder_no_follow(t.path(refused))) << refused;

    std::optional<OpenFolder> root = open_folder_no_follow(t.root);
    ASSERT_TRUE(root);
    std::optional<OpenFolder> dir = open_child_folder(*root, "dir");
    ASSERT_TRUE(dir);
    EXPECT_EQ(folder_identity(*dir), *path_identity(t.path("dir")));
    std::optional<ReadOnlyFile> inner = open_regular_file_in(*dir, "inner.txt");
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->identity(), *path_identity(t.path("dir/inner.txt")));
    EXPECT_FALSE(open_regular_file_in(*root, "filelink"));
    EXPECT_FALSE(open_regular_file_in(*root, "fifo"));
    EXPECT_FALSE(open_child_folder(*root, "dirlink"));
}

TEST(StrictHandles, EntryStatusIsTheEntryItself) {
    test::TempTree t{{"file.txt", 3}, {"dir/", 0}};
    ASSERT_EQ(symlink("file.txt", t.path("link").c_str()), 0);
    ASSERT_EQ(mkfifo(t.path("fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        StrictKind kind;
    } cases[] = {{"file.txt", StrictKind::File},
                 {"dir", StrictKind::Folder},
                 {"link", StrictKind::Link},
                 {"fifo", StrictKind::Other}};
    for (const Case& c : cases) {
        std::optional<EntryStatus> s = entry_status(t.path(c.name));
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(s->kind, c.kind) << c.name;
        EXPECT_EQ(s->identity, *path_identity(t.path(c.name))) << c.name;
    }
    // A status taken through the link would give both names the identity of file.txt. Together
    // with the loop above this also pins down that path_identity does not follow a final link.
    EXPECT_NE(entry_status(t.path("link"))->identity, entry_status(t.path("file.txt"))->identity);
    EXPECT_FALSE(entry_status(t.path("missing")));
}

TEST(StrictListing, AFolderThatCannotBeReadGivesNothing) {
    // Permission bits do not stop root, so the chmod below would lock nothing and the listing
    // would succeed.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    test::TempTree t{{"locked/inside.txt", 1}};
    ASSERT_EQ(chmod(t.path("locked").c_str(), 0300), 0); // may be entered, not listed
    std::optional<OpenFolder> locked = open_folder_no_follow(t.path("locked"));
    // Either step may be the one that fails; && keeps the listing from being tried with an empty
    // handle.
    EXPECT_FALSE(locked && list_folder_strict(*locked));
    chmod(t.path("locked").c_str(), 0700);
}

TEST(MountRoots, TheDecisionTakesDeviceThenAttributeThenMountIdThenTheTable) {
    struct Case {
        const char* what;
        // The three values are the mount-root attribute, the mount id and the device, in that
        // order. In the first row the attribute is false and both ids are 7, yet device 2 against
        // 1 already decides for a mount.
        MountFacts entry, parent;
        // "listed" is the mount table's answer and "mounted" the expected result. Rows with listed
        // true and mounted false show the table being overruled by the attribute or by equal mount
        // ids; it decides only in the last two rows, where the entry has neither.
        bool listed, mounted;
    } cases[] = {
        {"another device", {false, 7, 2}, {std::nullopt, 7, 1}, false, true},
        {"the attribute says a root", {true, 7, 1}, {std::nullopt, 7, 1}, false, true},
        {"the attribute says not, whatever the ids",
         {false, 8, 1},
         {std::nullopt, 7, 1},
         true,
         false},
        {"no attribute, another mount id", {std::nullopt, 8, 1}, {std::nullopt, 7, 1}, false, true},
        {"no attribute, the same mount id",
         {std::nullopt, 7, 1},
         {std::nullopt, 7, 1},
         true,
         false},
        {"no ids: the table lists it",
         {std::nullopt, std::nullopt, 1},
         {std::nullopt, 7, 1},
         true,
         true},
        {"no ids: the table does not",
         {std::nullopt, std::nullopt, 1},
         {std::nullopt, 7, 1},
         false,
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decide_mount_root(c.entry, c.parent, [&] { return c.listed; }), c.mounted)
            << c.what;
}

TEST(MountRoots, BindMountsOfTheSameFileSystemAreMountRootsToEveryCheck) {
    test::TempTree t{
        {"plain/", 0}, {"into/", 0}, {"source/inner.txt", 3}, {"file.txt", 4}, {"other.txt", 4}};
    // Each answer is one character, so a failure names the check that missed the mount.
    std::optional<std::string> got = test::in_mount_namespace([&]() -> std::optional<std::string> {
        // A bind mount within one file system keeps the device number, so comparing devices cannot
        // reveal it; the checks below need the attribute, the mount id or the table.
        test::BindMount folder(t.path("source"), t.path("into"));
        test::BindMount file(t.path("other.txt"), t.path("file.txt"));
        if (!folder.ok() || !file.ok()) return std::nullopt;
        std::optional<OpenFolder> root = open_folder_no_follow(t.root);
        // A text rather than nullopt: nullopt skips the test, while this fails the comparison at
        // the end.
        if (!root) return "no root";
        auto bit = [](bool b) { return b ? '1' : '0'; };
        std::string out;
        out += bit(is_mount_point(t.path("into")));
        out += bit(is_mount_point(t.path("file.txt")));
        out += bit(is_mount_point(t.path("plain")));
        out += bit(is_mount_point("/"));
        out += bit(open_child_folder(*root, "into").has_value());
        out += bit(open_child_folder(*root, "plain").has_value());
        out += bit(open_regular_file_in(*root, "file.txt").has_value());
        out += bit(open_regular_file_in(*root, "other.txt").has_value());
        // Unlike the opens, a status is still given for a mount root and carries the flag.
        out += bit(entry_status_in(*root, "into")->mount_root);
        out += bit(entry_status_in(*root, "plain")->mount_root);
        // No parent handle is passed here, yet the answer has to be the same.
        out += bit(entry_status(t.path("into"))->mount_root);
        return out;
    });
    if (!got) GTEST_SKIP() << "bind mounts are refused here";
    // mount point: into, file.txt, not plain, "/"; opens: not into, plain, not file.txt,
    // other.txt; states: into, not plain, into by path.
    EXPECT_EQ(*got, "11010101101");
}
