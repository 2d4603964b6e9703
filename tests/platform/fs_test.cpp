#include "platform/dirs.hpp"
#include "platform/fs.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>

using namespace twk;
using namespace twk::platform;

namespace {
const DirEntry* find(const std::vector<DirEntry>& v, const std::string& name) {
    auto it = std::find_if(v.begin(), v.end(), [&](const DirEntry& e) { return e.name == name; });
    return it == v.end() ? nullptr : &*it;
}
} // namespace

TEST(ListDirectory, ReportsFilesAndFoldersAndMarksEverythingElseSkipped) {
    test::TempTree t{{"file.bin", 1234}, {"sub/", 0}};
    test::set_mtime(t.path("file.bin"), 1'600'000'000);
    ASSERT_EQ(symlink("file.bin", t.path("link").c_str()), 0);
    ASSERT_EQ(symlink("sub", t.path("dirlink").c_str()), 0);
    ASSERT_EQ(mkfifo(t.path("fifo").c_str(), 0600), 0);

    auto listing = list_directory(t.root.string());
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->size(), 5u); // no "." or ".."
    const DirEntry* f = find(*listing, "file.bin");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, EntryType::File);
    EXPECT_EQ(f->size, 1234u);
    EXPECT_EQ(f->mtime, 1'600'000'000u);
    EXPECT_EQ(find(*listing, "sub")->type, EntryType::Folder);
    for (const char* skipped : {"link", "dirlink", "fifo"})
        EXPECT_EQ(find(*listing, skipped)->type, EntryType::Skipped) << skipped;
}

TEST(ListDirectory, TimesBefore1970AreZeroAndMissingFoldersGiveNothing) {
    test::TempTree t{{"old.txt", 1}};
    test::set_mtime(t.path("old.txt"), -86400);
    auto listing = list_directory(t.root.string());
    ASSERT_TRUE(listing);
    EXPECT_EQ(find(*listing, "old.txt")->mtime, 0u);
    EXPECT_FALSE(list_directory((t.root / "missing").string()));
    EXPECT_FALSE(list_directory(t.path("old.txt").string())); // not a folder
}

TEST(ListDirectory, EntriesOnAnotherDeviceAreSkipped) {
    // "/" normally holds mount points (/proc, /sys, /dev): none of them may be walked.
    std::optional<u64> root_dev = device_of("/");
    ASSERT_TRUE(root_dev);
    auto listing = list_directory("/");
    ASSERT_TRUE(listing);
    for (const DirEntry& e : *listing) {
        std::optional<u64> dev = device_of(std::filesystem::path("/") / e.name);
        if (dev && *dev != *root_dev) {
            EXPECT_EQ(e.type, EntryType::Skipped) << e.name;
        }
    }
}

TEST(ListDirectory, AListingReadInPiecesGivesEveryEntryOnceAndThenEnds) {
    test::TempTree t{{"sub/", 0}};
    std::set<std::string> names{"sub"};
    for (int i = 0; i < 3000; ++i) {
        std::string name = "file-with-a-longer-name-" + std::to_string(i);
        const int fd = open(t.path(name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
        names.insert(std::move(name));
    }
    std::optional<OpenFolder> dir = open_folder(t.root.string());
    ASSERT_TRUE(dir);
    FolderListing listing(*dir);
    std::vector<DirEntry> entries;
    int reads = 0;
    while (listing.read(entries, 7)) {
        ++reads;
        ASSERT_LT(reads, 10000);
    }
    EXPECT_GT(reads, 1) << "the listing came whole from the first read";
    EXPECT_TRUE(listing.ended());
    EXPECT_TRUE(listing.complete());
    EXPECT_FALSE(listing.read(entries, 7));
    std::set<std::string> listed;
    for (const DirEntry& e : entries) {
        EXPECT_TRUE(listed.insert(e.name).second) << e.name << " came twice";
        EXPECT_TRUE(e.unmeasured) << e.name;
        EXPECT_EQ(e.type, e.name == "sub" ? EntryType::Folder : EntryType::Skipped) << e.name;
    }
    EXPECT_EQ(listed, names);
}

TEST(RegularFile, ReadAtFillsTheBufferAndRefusesFifosWithoutBlocking) {
    test::TempTree t{{"data", 100}};
    auto file = open_regular_file(t.path("data"));
    ASSERT_TRUE(file);
    char buf[64];
    EXPECT_EQ(read_at(*file, 0, buf, sizeof buf), 64u);
    EXPECT_EQ(read_at(*file, 90, buf, sizeof buf), 10u);
    EXPECT_EQ(read_at(*file, 1000, buf, sizeof buf), 0u);

    ASSERT_EQ(mkfifo(t.path("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(open_regular_file(t.path("fifo"))); // returns at once, no writer needed
    EXPECT_FALSE(open_regular_file(t.root));
    EXPECT_FALSE(open_regular_file(t.path("missing")));
}

// A moved file keeps what it was opened with: the checks for a file changed while read compare
// against the stamp taken at opening.
TEST(RegularFile, AMovedFileKeepsItsIdentityAndStamp) {
    test::TempTree t{{"data", 100}, {"other", 7}};
    auto file = open_regular_file(t.path("data"));
    auto other = open_regular_file(t.path("other"));
    ASSERT_TRUE(file && other);
    const FileIdentity identity = file->identity();
    const FileStamp stamp = file->stamp();
    ASSERT_EQ(stamp.size, 100u);

    ReadOnlyFile moved(std::move(*file));
    EXPECT_EQ(moved.identity(), identity);
    EXPECT_EQ(moved.stamp(), stamp);
    *other = std::move(moved);
    EXPECT_EQ(other->identity(), identity);
    EXPECT_EQ(other->stamp(), stamp);
    EXPECT_EQ(moved.fd(), -1);
}

TEST(WholeFiles, WriteCreatesMissingFoldersAndReadGivesTheBytesBack) {
    test::TempTree t;
    std::filesystem::path p = t.path("a/b/c.bin");
    const char text[] = "hello";
    ASSERT_TRUE(write_file(p, text, 5).ok());
    auto back = read_file(p);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(std::string(back.value().begin(), back.value().end()), "hello");
    ASSERT_TRUE(write_file(p, text, 2).ok()); // truncates
    EXPECT_EQ(read_file(p).value().size(), 2u);
    auto missing = read_file(t.path("nope"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text, "open: No such file or directory");
}

TEST(WholeFiles, AReadTakesAtMostItsLimit) {
    test::TempTree t;
    std::filesystem::path p = t.path("f.bin");
    ASSERT_TRUE(write_file(p, "12345", 5).ok());
    EXPECT_EQ(read_file(p, 5).value().size(), 5u);
    auto over = read_file(p, 4);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().text, "read: larger than 4 bytes");
    // A huge file is refused from its length alone: nothing of it is allocated or read.
    std::filesystem::resize_file(p, u64{1} << 40);
    EXPECT_FALSE(read_file(p, 1 << 20).ok());
}

TEST(WholeFiles, TemporaryFilesOfEndedWritersNameTheirTarget) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string gone = std::to_string(child), me = std::to_string(getpid());
    struct Case {
        std::string name;
        std::optional<std::string> target;
    } cases[] = {
        {"settings.bin.tmp-" + gone + "-0", "settings.bin"},
        {"a.tmp-b.tmp-" + gone + "-12", "a.tmp-b"},
        {"settings.bin.tmp-" + me + "-0", std::nullopt}, // this process: still writing
        {"settings.bin.tmp-" + gone, std::nullopt},
        {"settings.bin.tmp--0", std::nullopt},
        {"settings.bin.tmp-" + gone + "-", std::nullopt},
        {"settings.bin.tmp-" + gone + "-1x", std::nullopt},
        {".tmp-" + gone + "-0", std::nullopt},
        {"settings.bin.tmp-99999999999-0", std::nullopt},
        {"settings.bin", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(abandoned_replace_target(c.name), c.target) << c.name;
}

TEST(SessionFolders, DataHomeFollowsXdgThenHome) {
    // Put back as found: later tests in the same process read all three.
    struct SavedEnv {
        const char* name;
        std::optional<std::string> value;
        explicit SavedEnv(const char* n) : name(n) {
            if (const char* v = std::getenv(n)) value = v;
        }
        ~SavedEnv() {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
    } xdg("XDG_DATA_HOME"), home("HOME"), tmp("TMPDIR");
    setenv("XDG_DATA_HOME", "/x/data", 1);
    EXPECT_EQ(user_data_home(), std::filesystem::path("/x/data"));
    setenv("XDG_DATA_HOME", "relative/data", 1); // invalid: ignored
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(user_data_home(), std::filesystem::path("/home/u/.local/share"));
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    EXPECT_EQ(user_data_home(), std::nullopt);

    setenv("TMPDIR", "/var/tmp/x", 1);
    EXPECT_EQ(temp_dir(), std::filesystem::path("/var/tmp/x"));
    unsetenv("TMPDIR");
    EXPECT_EQ(temp_dir(), std::filesystem::path("/tmp"));
}

TEST(BirthTime, AFreshFolderWasBornNowWhereTheFileSystemKeepsIt) {
    test::TempTree t;
    const u64 before = static_cast<u64>(std::time(nullptr));
    std::filesystem::create_directory(t.path("new"));
    const u64 after = static_cast<u64>(std::time(nullptr));
    const u64 born = birth_time(t.path("new"));
    // 0 is the answer of a file system without birth times (tmpfs before Linux 6.x, some NFS).
    if (born != 0) {
        EXPECT_GE(born, before - 1);
        EXPECT_LE(born, after + 1);
    }
    EXPECT_EQ(birth_time(t.path("missing")), 0u);
}

TEST(OwnDescriptorTable, HoldsNoneOfTheProcesssDescriptorsAndKeepsItsOwnOpensToItself) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "threads share the process's table under ThreadSanitizer";
#else
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK), 0); // a held write end fails the read
    test::TempTree tree{{"mine.txt", 3}};
    std::promise<int> opened;
    std::promise<void> checked;
    bool own = false, pipe_seen = true;
    std::thread worker([&] {
        own = use_own_descriptor_table();
        pipe_seen = fcntl(pipe_fds[0], F_GETFD) != -1 || fcntl(pipe_fds[1], F_GETFD) != -1;
        const int fd = open(tree.path("mine.txt").c_str(), O_RDONLY | O_CLOEXEC);
        opened.set_value(fd);
        checked.get_future().wait();
        if (fd >= 0) close(fd);
    });
    const int theirs = opened.get_future().get();
    // The write end closed here is closed for good while the thread still runs: the reader sees
    // the end of the pipe instead of waiting for the thread.
    close(pipe_fds[1]);
    char byte = 0;
    const ssize_t got = read(pipe_fds[0], &byte, 1);
    // The thread's descriptor is not one of the process's: here it names nothing, or another
    // file than the thread's.
    struct stat here {}, file {};
    ASSERT_EQ(stat(tree.path("mine.txt").c_str(), &file), 0);
    const bool same_file =
        fstat(theirs, &here) == 0 && here.st_ino == file.st_ino && here.st_dev == file.st_dev;
    checked.set_value();
    worker.join();
    close(pipe_fds[0]);
    EXPECT_TRUE(own);
    EXPECT_FALSE(pipe_seen);
    EXPECT_GE(theirs, 0);
    EXPECT_EQ(got, 0);
    EXPECT_FALSE(same_file);
#endif
}
