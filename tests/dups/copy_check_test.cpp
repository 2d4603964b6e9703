// The byte-for-byte check on real files and trees: what makes two copies identical, what makes
// them differ, and what shows them to be one entry seen twice.
#include "dups/copy_check.hpp"
#include "support/mount_namespace.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

using namespace twk;
namespace fs = std::filesystem;

namespace {

// The block size that the rows below are built around: sizes and flipped offsets are placed at and
// just past multiples of it.
constexpr u64 mib = 1 << 20;

// The stream is a temporary, so the file is flushed and closed before the function returns.
// Existing content is replaced.
void write_text(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Flips one byte of a file in place.
void flip_byte(const fs::path& p, u64 at) {
    // Opening for both reading and writing keeps the existing content; an output-only stream would
    // truncate the file. The offset must lie inside the file, since a failed read leaves the
    // stream in an error state and nothing is written.
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(static_cast<std::streamoff>(at));
    char c = 0;
    f.get(c);
    // Reading moved the position on by one, and a file stream needs a seek between a read and a
    // write anyway.
    f.seekp(static_cast<std::streamoff>(at));
    // XOR with a nonzero value always changes the byte, whatever it held before.
    f.put(static_cast<char>(c ^ 0x5a));
}

// Gives failures a readable verdict. EXPECT_EQ on two C strings compares addresses, not text, so
// both sides of such a check must come from this function; compare with a literal only after
// converting to std::string.
const char* verdict_name(CopyVerdict v) {
    switch (v) {
    case CopyVerdict::Identical:
        return "Identical";
    case CopyVerdict::Different:
        return "Different";
    case CopyVerdict::SameFile:
        return "SameFile";
    case CopyVerdict::MountInside:
        return "MountInside";
    case CopyVerdict::Unreadable:
        return "Unreadable";
    case CopyVerdict::Gone:
        return "Gone";
    }
    return "?";
}

} // namespace

// Sizes and contents both count. The flipped bytes sit at the very start and at offset 2 * mib -
// 1, the last byte of the second block, so a comparison that stopped after one block or one byte
// short would be caught.
TEST(CheckFiles, BytesDecideBlockByBlock) {
    using V = CopyVerdict;
    struct Case {
        const char* what;
        u64 copy_size, kept_size;
        std::function<void(const fs::path& copy)> change; // applied to the copy
        V verdict;
    } cases[] = {
        {"two empty files", 0, 0, {}, V::Identical},
        {"one small file twice", 300, 300, {}, V::Identical},
        {"exactly one block", mib, mib, {}, V::Identical},
        {"three blocks and a bit", 3 * mib + 17, 3 * mib + 17, {}, V::Identical},
        {"one byte longer", 301, 300, {}, V::Different},
        {"one byte shorter", mib, mib + 1, {}, V::Different},
        {"empty against one byte", 0, 1, {}, V::Different},
        {"first byte", 300, 300, [](const fs::path& p) { flip_byte(p, 0); }, V::Different},
        {"last byte of the second block", 2 * mib, 2 * mib,
         [](const fs::path& p) { flip_byte(p, 2 * mib - 1); }, V::Different},
    };
    for (const Case& c : cases) {
        test::TempTree t;
        // Both files are written with the same last argument, so equal sizes give equal bytes and
        // only the row's size or change can make them differ.
        test::write_pattern_file(t.path("copy"), c.copy_size, 7);
        test::write_pattern_file(t.path("kept"), c.kept_size, 7);
        // Calling an empty std::function throws, so rows without a change are skipped here.
        if (c.change) c.change(t.path("copy"));
        const CopyCheck got = check_files(t.path("copy"), t.path("kept"));
        EXPECT_EQ(verdict_name(got.verdict), verdict_name(c.verdict)) << c.what;
        // The yes-or-no form must agree with the full check: true for Identical and false for
        // every other verdict in the table.
        EXPECT_EQ(files_identical(t.path("copy"), t.path("kept")), c.verdict == V::Identical)
            << c.what;
        // An Identical verdict also carries the status of both entries, which must match what a
        // fresh look at each path reports.
        if (c.verdict == V::Identical) {
            EXPECT_EQ(got.copy, *platform::entry_status(t.path("copy"))) << c.what;
            EXPECT_EQ(got.kept, *platform::entry_status(t.path("kept"))) << c.what;
        }
    }
}

// Only the last part of a path is refused as a link; links in the folders leading to it are
// followed. That is why "link" is Different but "dirlink/kept" is SameFile. Being one file is
// judged by the file reached, not by its path, as the hard link shows.
TEST(CheckFiles, LinksFifosAndMissingFilesProveNothingAndOneFileTwiceIsRefused) {
    test::TempTree t{{"dir/kept", 40}};
    test::write_pattern_file(t.path("same"), 40);
    // A relative target is resolved from the folder holding the link, so this points at the kept
    // file itself. Following it would give SameFile instead of Different.
    ASSERT_EQ(symlink("dir/kept", t.path("link").c_str()), 0);
    ASSERT_EQ(symlink("dir", t.path("dirlink").c_str()), 0);
    ASSERT_EQ(link(t.path("dir/kept").c_str(), t.path("hard").c_str()), 0);
    // Opening a FIFO for reading blocks until a writer appears, so a check that simply opened it
    // would hang here.
    ASSERT_EQ(mkfifo(t.path("fifo").c_str(), 0600), 0);
    const fs::path kept = t.path("dir/kept");
    using V = CopyVerdict;
    struct Case {
        const char* copy;
        V verdict;
    } cases[] = {
        {"same", V::Identical},
        {"link", V::Different},        // a link at the copy's path is never followed
        {"fifo", V::Different},        // and a FIFO is not waited on
        {"missing", V::Gone},          // proves nothing either, and is told as such
        {"hard", V::SameFile},         // a hard link is the kept copy itself
        {"dirlink/kept", V::SameFile}, // so is the kept copy seen through a linked folder
        {"dir/kept", V::SameFile},
    };
    for (const Case& c : cases)
        EXPECT_EQ(verdict_name(check_files(t.path(c.copy), kept).verdict), verdict_name(c.verdict))
            << c.copy;
    // The link rule holds for the kept side too, not just for the copy.
    EXPECT_EQ(check_files(kept, t.path("link")).verdict, V::Different) << "a linked kept copy";
}

TEST(CheckFiles, AReadErrorIsNotIdentical) {
    // Reading this process's memory file from offset 0 fails: no page is mapped there.
    std::optional<platform::ReadOnlyFile> failing =
        platform::open_regular_file_no_follow("/proc/self/mem");
    if (!failing) GTEST_SKIP() << "no /proc/self/mem";
    test::TempTree t{{"file", 100}};
    std::optional<platform::ReadOnlyFile> file =
        platform::open_regular_file_no_follow(t.path("file"));
    ASSERT_TRUE(file);
    CompareBuffers buffers;
    // The failing file is tried on each side in turn, since an error on either must end in false
    // and never pass for an end of file.
    EXPECT_FALSE(same_bytes(*failing, *file, buffers));
    EXPECT_FALSE(same_bytes(*file, *failing, buffers));
    // Shows that the readable file was not the cause of the two failures. With one open file on
    // both sides, this also needs reads that do not advance a shared position, or the second side
    // would get the bytes after the first.
    EXPECT_TRUE(same_bytes(*file, *file, buffers));
}

namespace {

// Two copies of one tree: nested folders, a hidden file, an empty file and an empty folder.
void make_copies(test::TempTree& t) {
    // Both sides get the same names and sizes. data.bin is three bytes longer than a block, so a
    // change at offset mib + 1 falls in its second block.
    for (const char* side : {"copy/", "kept/"}) {
        const std::string s = side;
        t.add({s + "a.txt", 20});
        t.add({s + ".hidden", 5});
        t.add({s + "empty.bin", 0});
        t.add({s + "sub/deep/data.bin", mib + 3});
        t.add({s + "sub/note.txt", 9});
        t.add({s + "void/", 0});
    }
}

} // namespace

// Each row changes one thing in a fresh pair of equal trees. Every name counts, hidden files and
// empty folders included, and entries of one name must be of one kind.
TEST(CheckFolders, NamesKindsAndBytesDecide) {
    using V = CopyVerdict;
    struct Case {
        const char* what;
        std::function<void(test::TempTree&)> change;
        V verdict;
    } cases[] = {
        {"two copies", {}, V::Identical},
        {"an extra hidden file",
         [](test::TempTree& t) {
             t.add({"copy/sub/.DS_Store", 1});
         },
         V::Different},
        {"an extra empty folder",
         [](test::TempTree& t) {
             // An empty folder adds no bytes and no files, so only a comparison of the folder
             // entries themselves can find it.
             t.add({"kept/void/x/", 0});
         },
         V::Different},
        {"names differing only in case",
         [](test::TempTree& t) { fs::rename(t.path("copy/a.txt"), t.path("copy/A.txt")); },
         V::Different},
        {"one byte deep inside",
         [](test::TempTree& t) { flip_byte(t.path("copy/sub/deep/data.bin"), mib + 1); },
         V::Different},
        {"a file one byte longer",
         [](test::TempTree& t) { write_text(t.path("copy/a.txt"), std::string(21, 'x')); },
         V::Different},
        {"links of one name with other targets",
         [](test::TempTree& t) {
             // Links are matched by name and kind alone: the targets differ and one of them need
             // not exist, yet the trees stay Identical. A failed ASSERT here leaves only the
             // lambda, so the row's check still runs.
             ASSERT_EQ(symlink("a.txt", t.path("copy/ln").c_str()), 0);
             ASSERT_EQ(symlink("/nowhere", t.path("kept/ln").c_str()), 0);
         },
         V::Identical},
        {"a link against a file",
         [](test::TempTree& t) {
             // The link leads to a 20-byte file and its counterpart has 20 bytes, so the sizes
             // would agree if the link were followed; its kind must decide.
             ASSERT_EQ(symlink("a.txt", t.path("copy/x").c_str()), 0);
             t.add({"kept/x", 20});
         },
         V::Different},
        {"a link against a folder",
         [](test::TempTree& t) {
             ASSERT_EQ(symlink("sub", t.path("copy/x").c_str()), 0);
             t.add({"kept/x/", 0});
         },
         V::Different},
        {"a file against a folder",
         [](test::TempTree& t) {
             t.add({"copy/x", 0});
             t.add({"kept/x/", 0});
         },
         V::Different},
        {"a FIFO in both",
         [](test::TempTree& t) {
             // Same name and same kind on both sides, but a FIFO has no stored content to compare,
             // so the pair cannot count as equal.
             ASSERT_EQ(mkfifo(t.path("copy/sub/pipe").c_str(), 0600), 0);
             ASSERT_EQ(mkfifo(t.path("kept/sub/pipe").c_str(), 0600), 0);
         },
         V::Different},
        {"a hard link to its counterpart",
         [](test::TempTree& t) {
             // The name has to be freed first, because link() fails when its new path already
             // exists. One shared file deep inside is enough to make the whole verdict SameFile.
             fs::remove(t.path("copy/sub/note.txt"));
             ASSERT_EQ(
                 link(t.path("kept/sub/note.txt").c_str(), t.path("copy/sub/note.txt").c_str()), 0);
         },
         V::SameFile},
    };
    for (const Case& c : cases) {
        // A new tree for every row keeps one row's change from reaching the next.
        test::TempTree t;
        make_copies(t);
        if (c.change) c.change(t);
        const CopyCheck got = check_folders(t.path("copy"), t.path("kept"));
        EXPECT_EQ(verdict_name(got.verdict), verdict_name(c.verdict)) << c.what;
        EXPECT_EQ(folders_identical(t.path("copy"), t.path("kept")), c.verdict == V::Identical)
            << c.what;
        if (c.verdict == V::Identical) {
            EXPECT_EQ(got.copy, *platform::entry_status(t.path("copy"))) << c.what;
            EXPECT_EQ(got.kept, *platform::entry_status(t.path("kept"))) << c.what;
        }
    }
}

TEST(CheckFolders, TwoEmptyFoldersAreIdentical) {
    test::TempTree t{{"copy/", 0}, {"kept/", 0}};
    EXPECT_TRUE(folders_identical(t.path("copy"), t.path("kept")));
}

// Two folders that are the same, or of which one holds the other, are not two copies, whichever
// side is the outer one and however the path reaches it.
TEST(CheckFolders, OneFolderSeenTwiceOrInsideTheOtherIsRefused) {
    test::TempTree t{{"kept/a.txt", 4}, {"kept/inner/a.txt", 4}, {"other/", 0}};
    ASSERT_EQ(symlink("kept", t.path("kept-link").c_str()), 0);
    // The target is resolved from inside "other", so "other/via" leads back to "kept". The
    // trailing slash in the row "other/via/" makes the path mean the folder behind the link,
    // whereas "kept-link" without one names the link itself and is Different.
    ASSERT_EQ(symlink("../kept", t.path("other/via").c_str()), 0);
    using V = CopyVerdict;
    struct Case {
        const char* copy;
        const char* kept;
        V verdict;
    } cases[] = {
        {"kept", "kept", V::SameFile},
        {"other/via/", "kept", V::SameFile}, // the kept copy through a linked location
        {"kept/inner", "kept", V::SameFile}, // the copy inside the kept copy
        {"kept", "kept/inner", V::SameFile}, // the kept copy inside the copy
        {"kept-link/inner", "kept/inner", V::SameFile},
        {"kept-link", "kept", V::Different}, // a link at the copy's path is never followed
        {"missing", "kept", V::Gone},
        {"kept", "missing", V::Gone},
        {"kept/a.txt", "kept", V::Different}, // not a folder
    };
    // The row "kept/a.txt" is inside "kept" and still gives Different, so not being a folder
    // outweighs lying inside the other side.
    for (const Case& c : cases)
        EXPECT_EQ(verdict_name(check_folders(t.path(c.copy), t.path(c.kept)).verdict),
                  verdict_name(c.verdict))
            << c.copy << " against " << c.kept;
}

TEST(CheckFolders, AnUnreadableFileOrFolderInsideIsNotIdentical) {
    // Permission bits do not stop root from reading, so the locked entries would compare as equal.
    if (geteuid() == 0) GTEST_SKIP() << "root reads everything";
    // A file and a folder are tried, on both sides. "copy/void" is the subtle one: it is empty, so
    // taking a failed listing for an empty folder would make it match its counterpart.
    for (const char* locked : {"copy/sub/note.txt", "kept/sub", "copy/void"}) {
        test::TempTree t;
        make_copies(t);
        ASSERT_EQ(chmod(t.path(locked).c_str(), 0), 0);
        EXPECT_FALSE(folders_identical(t.path("copy"), t.path("kept"))) << locked;
        // A folder of mode 0 can be neither listed nor entered, so access is given back before the
        // tree goes out of scope. The check above is an EXPECT, so this line is reached even when
        // it fails.
        chmod(t.path(locked).c_str(), 0700);
    }
}

TEST(CheckFolders, AnythingMountedInsideEitherSideIsNamedAndNeverIdentical) {
    struct Case {
        const char* what;
        // Returns false when the mount is refused, which leads to a skipped test rather than a
        // failed one.
        std::function<bool(const test::TempTree&)> mount_inside;
        const char* where; // the mount root the check names
    } cases[] = {
        {"an empty file system mounted over a folder of each",
         [](const test::TempTree& t) {
             // Both folders were empty and still look empty under the new mounts, so names and
             // bytes agree. With a mount on each side, the one in the copy is named.
             return mount("none", t.path("copy/void").c_str(), "tmpfs", 0, nullptr) == 0 &&
                    mount("none", t.path("kept/void").c_str(), "tmpfs", 0, nullptr) == 0;
         },
         "copy/void"},
        {"the kept copy's folder bound into the copy",
         [](const test::TempTree& t) {
             // The files in the copy are now the very files of the kept side, yet the expected
             // verdict is MountInside and not SameFile.
             return mount(t.path("kept/sub").c_str(), t.path("copy/sub").c_str(), nullptr, MS_BIND,
                          nullptr) == 0;
         },
         "copy/sub"},
        // The same bytes under the same names, from elsewhere on the same file system: the
        // walk sees a perfect copy, and only the mount id tells it is not the copy's own.
        {"an identical folder from elsewhere bound into the copy",
         [](const test::TempTree& t) {
             return mount(t.path("spare/sub").c_str(), t.path("copy/sub").c_str(), nullptr, MS_BIND,
                          nullptr) == 0;
         },
         "copy/sub"},
        {"an identical file from elsewhere bound into the kept copy",
         [](const test::TempTree& t) {
             // A bind mount can cover a single file, so looking for mounts only at folders would
             // miss this one.
             return mount(t.path("spare/a.txt").c_str(), t.path("kept/a.txt").c_str(), nullptr,
                          MS_BIND, nullptr) == 0;
         },
         "kept/a.txt"},
    };
    for (const Case& c : cases) {
        test::TempTree t;
        make_copies(t);
        // A third equal tree supplies the folder and the file that are bound in from elsewhere.
        fs::copy(t.path("kept"), t.path("spare"), fs::copy_options::recursive);
        // Without a mount the trees are Identical, so the verdict below can only come from the
        // mount.
        ASSERT_EQ(check_folders(t.path("copy"), t.path("kept")).verdict, CopyVerdict::Identical);
        std::optional<std::string> got =
            test::in_mount_namespace([&]() -> std::optional<std::string> {
                if (!c.mount_inside(t)) return std::nullopt;
                CopyCheck check = check_folders(t.path("copy"), t.path("kept"));
                // Verdict and place are joined into one string, since a string is what the
                // callback hands back.
                return std::string(verdict_name(check.verdict)) + " " + check.where.string();
            });
        // Skipping returns from the whole test, so the remaining rows do not run either.
        if (!got) GTEST_SKIP() << "no mount namespace for this process";
        EXPECT_EQ(*got, "MountInside " + t.path(c.where).string()) << c.what;
    }
}
