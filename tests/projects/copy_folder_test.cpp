// Copying a version folder: what is copied and left out, what is kept of each file, the
// counters, the failures, cancelling, and the copy into a new version folder.
#include "projects/copy_folder.hpp"

#include "core/paths.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;

namespace {

// Every entry below `root`, "/"-separated, folders with a trailing "/".
std::set<std::string> entries(const fs::path& root) {
    // A set makes the comparison independent of the order in which the file system lists its
    // entries.
    std::set<std::string> out;
    std::error_code ec;
    // The error_code forms do not throw: a missing or unreadable root ends the loop and gives an
    // empty set. That is why tests expecting emptiness also check that the folder exists where it
    // matters.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::string rel = fs::relative(it->path(), root).generic_string();
        // is_directory() follows links, so the second check keeps a link to a folder from being
        // listed as a folder.
        if (it->is_directory() && !it->is_symlink()) rel += '/';
        out.insert(rel);
    }
    return out;
}

std::string content(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// lstat describes the entry itself, so a link in the copy could not pass for the file it points
// to.
struct stat stat_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
    return st;
}

// The hook is a plain function without a context argument, so the job to cancel and the entry name
// to wait for are kept in globals.
std::atomic<JobProgress*> g_progress{nullptr};
std::string g_cancel_at;

// Compares the bare entry name, without its folder, so an entry of that name at another depth
// would also trigger the cancel.
void cancel_at_entry(std::string_view name) {
    if (JobProgress* p = g_progress.load(); p && name == g_cancel_at) p->cancel.store(true);
}

// Installs the hook for one scope. The JobProgress must outlive the guard, and two guards must not
// overlap because they share the globals.
struct CancelAt {
    CancelAt(JobProgress& p, std::string name) {
        g_cancel_at = std::move(name);
        g_progress.store(&p);
        // Installed last, so the hook cannot run before the name and the job are in place; the
        // destructor undoes this in reverse.
        set_copy_entry_hook(&cancel_at_entry);
    }
    ~CancelAt() {
        set_copy_entry_hook(nullptr);
        g_progress.store(nullptr);
    }
};

} // namespace

TEST(CopyFolder, CopiesEveryFileAndAddsToTheCounters) {
    TempTree t{{"src/a.txt", 10}, {"src/sub/b.bin", 20}, {"src/sub/deeper/c.bin", 30}};
    JobProgress p;
    // Non-zero starting values tell adding from overwriting: 5 + 3 files gives 8, and 100 + 10 +
    // 20 + 30 bytes gives 160.
    p.files = 5;
    p.bytes = 100;
    ASSERT_TRUE(copy_folder(t.path("src"), t.path("dst"), {}, p));
    EXPECT_EQ(p.files.load(), 8u);
    EXPECT_EQ(p.bytes.load(), 160u);
    EXPECT_EQ(entries(t.path("dst")), entries(t.path("src")));
    for (const char* f : {"a.txt", "sub/b.bin", "sub/deeper/c.bin"})
        EXPECT_EQ(content(t.path("dst") / f), content(t.path("src") / f)) << f;
    // copy_folder does not mark the job as done, so a job can go on after the copy returns.
    EXPECT_FALSE(p.done.load());
}

TEST(CopyFolder, EmptySourceGivesAnEmptyFolderAndNoCounts) {
    TempTree t{{"src/", 0}};
    JobProgress p;
    // Neither "out" nor "out/nested" exists, so the copy has to create the parents too. Folders do
    // not add to the file counter.
    ASSERT_TRUE(copy_folder(t.path("src"), t.path("out/nested/dst"), {}, p));
    EXPECT_TRUE(fs::is_directory(t.path("out/nested/dst")));
    EXPECT_TRUE(entries(t.path("out/nested/dst")).empty());
    EXPECT_EQ(p.files.load(), 0u);
    EXPECT_EQ(p.bytes.load(), 0u);
}

TEST(CopyFolder, LeavesOutTheEngineFoldersAtEveryDepthWhateverTheirCase) {
    // "Plugins/Build" goes although it is nested, and "library" and "obj" go although their case
    // differs from the list. "Builder" stays because the whole name must match, and the file
    // "Library" stays because the list applies to folders. This tree needs a case-sensitive file
    // system, as it holds both "library" and "Library".
    TempTree t{{"src/Assets/Plugins/Build/x.dll", 3},
               {"src/Assets/Builder/y.cs", 4},
               {"src/library/cache.bin", 5},
               {"src/Library", 6},
               {"src/Assets/obj/z.o", 7},
               {"src/Temp/t", 8},
               {"src/ProjectSettings/p.asset", 9}};
    JobProgress p;
    ASSERT_TRUE(
        copy_folder(t.path("src"), t.path("dst"), engine_skip_folders(EngineKind::Unity), p));
    EXPECT_EQ(entries(t.path("dst")),
              (std::set<std::string>{"Assets/", "Assets/Plugins/", "Assets/Builder/",
                                     "Assets/Builder/y.cs", "Library", "ProjectSettings/",
                                     "ProjectSettings/p.asset"}));
    // The three files kept are y.cs, Library and p.asset: 4 + 6 + 9 = 19 bytes.
    EXPECT_EQ(p.files.load(), 3u);
    EXPECT_EQ(p.bytes.load(), 19u);
}

TEST(CopyFolder, SkipListsByEngine) {
    // Copies the names into strings so that the lists compare as vectors; their order therefore
    // counts as well.
    auto names = [](EngineKind k) {
        std::vector<std::string> out;
        for (std::string_view s : engine_skip_folders(k)) out.emplace_back(s);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names(EngineKind::Unity),
              (V{"Library", "Temp", "Obj", "Logs", "Build", "Builds", "UserSettings", ".vs"}));
    EXPECT_EQ(names(EngineKind::Unreal),
              (V{"Intermediate", "Saved", "Binaries", "DerivedDataCache", "Build", ".vs"}));
    EXPECT_EQ(names(EngineKind::Godot), (V{".godot", ".import"}));
    EXPECT_EQ(names(EngineKind::GameMaker), (V{"cache", "output"}));
    EXPECT_TRUE(names(EngineKind::Construct3).empty());
    EXPECT_TRUE(names(EngineKind::Construct2).empty());
    EXPECT_TRUE(names(EngineKind::None).empty());
}

TEST(CopyFolder, PassesOverLinksAndFifosWithoutOpeningThem) {
    TempTree t{{"src/real.txt", 5}, {"src/dir/in.txt", 2}, {"outside/secret", 9}};
    // Covers a link to a file, one to a folder and one to nothing. None of them may fail the copy,
    // appear in the result or bring in content from "outside".
    fs::create_symlink(t.path("outside/secret"), t.path("src/file_link"));
    fs::create_directory_symlink(t.path("outside"), t.path("src/dir_link"));
    fs::create_symlink("missing", t.path("src/dangling"));
    ASSERT_EQ(mkfifo(t.path("src/fifo").c_str(), 0600), 0);
    JobProgress p;
    // A FIFO opened for reading would wait for a writer: the test would hang here.
    ASSERT_TRUE(copy_folder(t.path("src"), t.path("dst"), {}, p));
    EXPECT_EQ(entries(t.path("dst")), (std::set<std::string>{"dir/", "dir/in.txt", "real.txt"}));
    EXPECT_EQ(p.files.load(), 2u);
}

TEST(CopyFolder, KeepsEachFilesModeAndTimesAndEachFoldersMode) {
    TempTree t{{"src/run.sh", 4}, {"src/private/data", 3}};
    // The leading 4 is the set-user-ID bit, which the st_mode comparison below covers along with
    // the permissions.
    ASSERT_EQ(chmod(t.path("src/run.sh").c_str(), 04751), 0);
    set_mtime(t.path("src/run.sh"), 1'000'000'123);
    // utimensat takes the access time first and the modification time second; the second has a
    // nanosecond part to show that it is not cut to whole seconds.
    struct timespec times[2] = {{1'100'000'000, 0}, {1'200'000'000, 123'456'789}};
    ASSERT_EQ(utimensat(AT_FDCWD, t.path("src/private/data").c_str(), times, 0), 0);
    ASSERT_EQ(chmod(t.path("src/private").c_str(), 0710), 0);
    JobProgress p;
    ASSERT_TRUE(copy_folder(t.path("src"), t.path("dst"), {}, p));
    for (const char* f : {"run.sh", "private/data", "private"}) {
        const struct stat a = stat_of(t.path("src") / f), b = stat_of(t.path("dst") / f);
        EXPECT_EQ(a.st_mode, b.st_mode) << f;
        // Only the mode is compared for folders; their times are not part of what this test
        // requires.
        if (!S_ISDIR(a.st_mode)) {
            EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec) << f;
            EXPECT_EQ(a.st_mtim.tv_nsec, b.st_mtim.tv_nsec) << f;
        }
    }
    // Comparing source with copy would also pass if both had lost the fraction, so the value
    // itself is checked.
    EXPECT_EQ(stat_of(t.path("dst/private/data")).st_mtim.tv_nsec, 123'456'789);
}

TEST(CopyFolder, RefusesAnExistingDestinationBeforeWritingAnything) {
    TempTree t{{"src/a", 1}, {"dst/", 0}, {"file", 1}};
    JobProgress p;
    Result<void> r = copy_folder(t.path("src"), t.path("dst"), {}, p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "destination already exists: " + path_text(t.path("dst")));
    EXPECT_TRUE(entries(t.path("dst")).empty());
    // A plain file at the destination is refused in the same way as a folder.
    r = copy_folder(t.path("src"), t.path("file"), {}, p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "destination already exists: " + path_text(t.path("file")));
    EXPECT_EQ(p.files.load(), 0u);
}

TEST(CopyFolder, AnUnreadableSubFolderFailsTheCopy) {
    // Permission bits do not stop root from reading, so the expected failure could not happen.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    TempTree t{{"src/ok.txt", 1}, {"src/closed/inside.txt", 2}};
    ASSERT_EQ(chmod(t.path("src/closed").c_str(), 0), 0);
    JobProgress p;
    Result<void> r = copy_folder(t.path("src"), t.path("dst"), {}, p);
    // Restored before the assertions, because a failing ASSERT leaves the test at once and the
    // folder would stay closed.
    chmod(t.path("src/closed").c_str(), 0700);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "read " + path_text(t.path("src/closed")) + ": Permission denied");
}

TEST(CopyFolder, AMissingSourceFailsWithRead) {
    TempTree t;
    JobProgress p;
    Result<void> r = copy_folder(t.path("none"), t.path("dst"), {}, p);
    ASSERT_FALSE(r);
    // The message is the failed action, the path and the system's error text.
    EXPECT_EQ(r.error().text, "read " + path_text(t.path("none")) + ": No such file or directory");
}

TEST(CopyFolder, CancelBeforeAnEntryStopsTheCopy) {
    TempTree t{{"src/a", 1}, {"src/b", 2}, {"src/c", 3}};
    JobProgress p;
    {
        // The guard has its own block so that the hook is gone before the second copy below.
        CancelAt cancel(p, "b");
        Result<void> r = copy_folder(t.path("src"), t.path("dst"), {}, p);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, "cancelled");
    }
    // Entries go in name order: "a" was copied, "b" and "c" never started.
    EXPECT_EQ(entries(t.path("dst")), (std::set<std::string>{"a"}));
    // The cancelled copy leaves "a" in the destination and in the counter; copy_folder does not
    // clean up after itself.
    EXPECT_EQ(p.files.load(), 1u);
    JobProgress cancelled;
    // With the flag set from the start, not even the destination folder is created.
    cancelled.cancel = true;
    Result<void> r = copy_folder(t.path("src"), t.path("dst2"), {}, cancelled);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "cancelled");
    EXPECT_FALSE(fs::exists(t.path("dst2")));
}

TEST(CopyIntoNewFolder, AppearsOnlyWhenCompleteAndReplacesAStalePartialCopy) {
    TempTree t{{"p/v1/a", 4}, {"p/.twk-copy.part/stale/old", 3}};
    // Without write permission on "stale", a user other than root cannot delete "old" inside it,
    // so clearing the leftover has to deal with the permissions first.
    ASSERT_EQ(chmod(t.path("p/.twk-copy.part/stale").c_str(), 0500), 0);
    JobProgress p;
    ASSERT_TRUE(copy_into_new_folder(t.path("p/v1"), t.path("p"), "v2", {}, p));
    // Only "a" is present: nothing of the stale partial copy ends up in the new version.
    EXPECT_EQ(entries(t.path("p/v2")), (std::set<std::string>{"a"}));
    EXPECT_FALSE(fs::exists(t.path("p/.twk-copy.part")));
}

TEST(CopyIntoNewFolder, ACancelledOrFailedCopyLeavesNoFolder) {
    TempTree t{{"p/v1/a", 1}, {"p/v1/b", 2}, {"p/v1/c", 3}};
    JobProgress p;
    {
        // By the time "c" is reached, "a" and "b" have been copied, so there is a partial folder
        // to remove.
        CancelAt cancel(p, "c");
        Result<void> r = copy_into_new_folder(t.path("p/v1"), t.path("p"), "v2", {}, p);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, "cancelled");
    }
    EXPECT_EQ(entries(t.path("p")), (std::set<std::string>{"v1/", "v1/a", "v1/b", "v1/c"}));
    if (geteuid() != 0) {
        // The failure comes in the middle of the copy, after "a". The message names the target
        // inside the partial folder, not the unreadable source file.
        ASSERT_EQ(chmod(t.path("p/v1/b").c_str(), 0), 0);
        JobProgress q;
        Result<void> r = copy_into_new_folder(t.path("p/v1"), t.path("p"), "v2", {}, q);
        chmod(t.path("p/v1/b").c_str(), 0600);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text,
                  "copy " + path_text(t.path("p/.twk-copy.part/b")) + ": Permission denied");
        EXPECT_FALSE(fs::exists(t.path("p/.twk-copy.part")));
        EXPECT_FALSE(fs::exists(t.path("p/v2")));
    }
}

TEST(CopyIntoNewFolder, ANameTakenMeanwhileIsNeverReplaced) {
    // "v2" is empty on purpose: POSIX rename replaces an empty folder without an error, so a plain
    // rename would take the name over silently.
    TempTree t{{"p/v1/a", 1}, {"p/v2/", 0}};
    JobProgress p;
    Result<void> r = copy_into_new_folder(t.path("p/v1"), t.path("p"), "v2", {}, p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "a folder named \"v2\" already exists");
    EXPECT_TRUE(entries(t.path("p/v2")).empty());
    EXPECT_FALSE(fs::exists(t.path("p/.twk-copy.part")));
}
