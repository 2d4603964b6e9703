/*
 * Moves files, folders and links from temporary trees to the Trash and then reads the stored items
 * and their .trashinfo records back from disk. Apart from a table check of the path escaping, a
 * listing by the gio tool and the failure cases, the results are looked up under files/ and info/
 * of the home Trash, or of a mounted tmpfs. The home Trash is shared by tests that run in one
 * process, so each test trashes names that no other uses. The mount test gathers its findings
 * inside the namespace into one string and compares it outside.
 */
#include "platform/dirs.hpp"
#include "platform/trash.hpp"
#include "support/mount_namespace.hpp"
#include "support/temp_tree.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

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

// A file that cannot be opened gives an empty string, so a missing record shows up as a mismatch
// in the caller's comparison.
std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The record's text with its date replaced by "DATE" once it has the standard's form.
std::string record_of(const fs::path& info) {
    std::string text = read_text(info);
    static const std::regex date("DeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\n");
    // The pattern runs up to the line end. A date with anything after the seconds, such as a zone
    // suffix, does not match, stays in the text and fails the comparison.
    return std::regex_replace(text, date, "DeletionDate=DATE\n");
}

} // namespace

TEST(MoveToTrash, PathEscapeKeepsOnlyUnreservedCharactersAndSlashes) {
    // Escaping works on single bytes: the two bytes of an accented letter give %C3%A9, and 0xff,
    // which is no UTF-8, gives %FF. '%' itself becomes %25, so that decoding gives the original
    // path back.
    const std::pair<std::string, std::string> rows[] = {
        {"/home/a/plain-name_1.2~x", "/home/a/plain-name_1.2~x"},
        {"/a b/c%d", "/a%20b/c%25d"},
        {"/caf\xc3\xa9", "/caf%C3%A9"},
        {"/x\ny\tz", "/x%0Ay%09z"},
        {"/[a]#?&=+", "/%5Ba%5D%23%3F%26%3D%2B"},
        {"rel/\xff", "rel/%FF"},
    };
    for (const auto& [path, escaped] : rows) EXPECT_EQ(trash_path_escape(path), escaped) << path;
}

// The home Trash's records read back as the standard lays them out, a second item of one name
// takes "{name}.2", and each record names where its item came from.
TEST(MoveToTrash, HomeRecordsFollowTheStandardAndNamesNeverCollide) {
    test::TempTree t{{"a/doc caf\xc3\xa9.txt", 4}, {"b/doc caf\xc3\xa9.txt", 6}};
    ASSERT_TRUE(move_to_trash(t.path("a/doc caf\xc3\xa9.txt")).ok());
    ASSERT_TRUE(move_to_trash(t.path("b/doc caf\xc3\xa9.txt")).ok());
    const std::string name = "doc caf\xc3\xa9.txt";
    EXPECT_EQ(fs::file_size(trash_dir() / "files" / name), 4u);
    EXPECT_EQ(fs::file_size(trash_dir() / "files" / (name + ".2")), 6u);
    // The suffix goes after the extension and is part of the record's name too,
    // "{name}.2.trashinfo", while Path keeps the original name without it.
    for (const auto& [in_files, from] : {std::pair{name, "a"}, std::pair{name + ".2", "b"}}) {
        EXPECT_EQ(record_of(trash_dir() / "info" / (in_files + ".trashinfo")),
                  fmt::format("[Trash Info]\nPath={}/doc%20caf%C3%A9.txt\nDeletionDate=DATE\n",
                              trash_path_escape(t.path(from).string())));
    }
}

// `gio trash --list` reads the records this Trash writes, where GVfs serves trash:///. It runs
// in a session bus of its own, so the GVfs daemon it starts sees the test's data home.
TEST(MoveToTrash, GioListsWhatWasTrashed) {
    const std::string gio = "dbus-run-session -- gio trash --list 2>/dev/null";
    // This trial run decides before anything is trashed, by exit code alone, whether the listing
    // works on this machine.
    if (std::system((gio + " >/dev/null").c_str()) != 0)
        GTEST_SKIP() << "gio trash --list does not work here (no GVfs trash backend)";
    test::TempTree t{{"listed by gio.txt", 3}};
    ASSERT_TRUE(move_to_trash(t.path("listed by gio.txt")).ok());
    FILE* p = popen(gio.c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    // The record holds the blanks as %20; finding the plain path in the listing shows that gio
    // decoded them.
    EXPECT_NE(out.find(t.path("listed by gio.txt").string()), std::string::npos) << out;
}

// On a second file system (a tmpfs mounted in a namespace of the test's own) the Trash is the one
// at its top folder: ".Trash/$uid" only when ".Trash" is a real folder with the sticky bit,
// else ".Trash-$uid", with "Path" relative to the top folder.
TEST(MoveToTrash, AnotherFileSystemUsesTheTrashAtItsTopFolder) {
    enum class Shared { None, Sticky, NotSticky, Link, UidLink };
    struct Row {
        const char* what;
        Shared shared;
        const char* trash; // relative to the mount
    };
    const Row rows[] = {
        {"no .Trash", Shared::None, ".Trash-{uid}"},
        {"sticky .Trash", Shared::Sticky, ".Trash/{uid}"},
        {".Trash without the sticky bit", Shared::NotSticky, ".Trash-{uid}"},
        {".Trash a link to a sticky folder", Shared::Link, ".Trash-{uid}"},
        {".Trash/$uid a link", Shared::UidLink, ".Trash-{uid}"},
    };
    const std::string uid = std::to_string(::getuid());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::TempTree t{{"elsewhere/", 0}};
        fs::create_directories(t.path("mnt"));
        std::optional<std::string> got = test::in_mount_namespace([&]() -> std::optional<std::string> {
            if (mount("tmpfs", t.path("mnt").c_str(), "tmpfs", 0, "mode=0755") != 0) return std::nullopt;
            const fs::path m = t.path("mnt");
            fs::create_directories(m / "sub/deeper");
            std::ofstream(m / "sub/deeper/a file.txt") << "abc";
            // The folder the links point to has mode 1777 like a valid ".Trash", so a refusal can
            // only come from the link itself. It lies outside the mount, where a stray write would
            // show.
            fs::create_directories(t.path("elsewhere/shared"));
            ::chmod(t.path("elsewhere/shared").c_str(), 01777);
            switch (row.shared) {
            case Shared::None:
                break;
            case Shared::Sticky:
            case Shared::NotSticky:
                // The mode is set by chmod because a folder is created without the sticky bit and
                // with the umask applied.
                fs::create_directory(m / ".Trash");
                ::chmod((m / ".Trash").c_str(), row.shared == Shared::Sticky ? 01777 : 0777);
                break;
            case Shared::Link:
                fs::create_directory_symlink(t.path("elsewhere/shared"), m / ".Trash");
                break;
            case Shared::UidLink:
                fs::create_directory(m / ".Trash");
                ::chmod((m / ".Trash").c_str(), 01777);
                fs::create_directory_symlink(t.path("elsewhere/shared"), m / ".Trash" / uid);
                break;
            }
            Result<void> r = move_to_trash(m / "sub/deeper/a file.txt");
            if (!r) return r.error().text;
            std::string trash = row.trash;
            trash.replace(trash.find("{uid}"), 5, uid);
            std::string out = fs::exists(m / "sub/deeper/a file.txt") ? "still there|" : "moved|";
            out += read_text(m / trash / "files/a file.txt") + "|";
            out += record_of(m / trash / "info/a file.txt.trashinfo");
            // Nothing went into the folder a link pointed to, nor into the home Trash.
            out += fs::is_empty(t.path("elsewhere/shared")) ? "|outside empty" : "|outside written";
            out += fs::exists(trash_dir() / "files/a file.txt") ? "|home" : "";
            // These are the rows that expect ".Trash-$uid", whose mode must be 700. lstat reports
            // on the entry itself, so a link in its place would show its own mode; if the call
            // fails, the zeroed struct gives 0.
            if (row.shared == Shared::None || row.shared == Shared::NotSticky ||
                row.shared == Shared::Link || row.shared == Shared::UidLink) {
                struct stat st {};
                ::lstat((m / trash).c_str(), &st);
                out += fmt::format("|{:o}", st.st_mode & 07777);
            }
            return out;
        });
        if (!got) GTEST_SKIP() << "no mount namespace for this process, or tmpfs cannot be mounted";
        // "|home" is not in the expected text, so an item landing in the home Trash fails the row.
        std::string want = "moved|abc|[Trash Info]\nPath=sub/deeper/a%20file.txt\nDeletionDate=DATE\n"
                           "|outside empty";
        if (row.shared != Shared::Sticky) want += "|700";
        EXPECT_EQ(*got, want);
    }
}

TEST(MoveToTrash, FilesAndFoldersLandInTrashWithTheirInfo) {
    test::TempTree t{{"doc.txt", 10}, {"folder/inner/a.bin", 7}};
    ASSERT_TRUE(move_to_trash(t.path("doc.txt")).ok());
    // filename() of this path is empty, so the stored name has to come from the part before the
    // separator.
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

    // symlink_status looks at the link itself. Plain exists() would follow it and call a dangling
    // link absent even if it were still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.path("link"))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.path("dirlink"))));
    // The link's relative target does not resolve from inside the Trash, so the check is for a
    // link and not for what it points to.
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
    // The root has no parent folder to be moved out of and is refused with a text of its own, not
    // a system error.
    Result<void> root = move_to_trash("/");
    ASSERT_FALSE(root.ok());
    EXPECT_EQ(root.error().text, "trash: a root folder cannot be moved");
    EXPECT_TRUE(fs::exists(t.path("keep.txt")));
}
