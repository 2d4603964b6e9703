#include "scan/scan.hpp"
#include "support/child_process.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include "base/thread.hpp"
#include "base/worker_pool.hpp"
#include "platform/process.hpp"
#include "scan/snapshot_files.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

using namespace twk;
using test::TempTree;

namespace {

const Node* child(const Node& n, std::string_view name) {
    for (const Node& c : n.children)
        if (c.name == name) return &c;
    return nullptr;
}

// Blocks the scan when it reaches an entry of a chosen name, until the test releases it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    std::string name;
    bool reached = false;
    bool open = false;
};
Gate* g_gate = nullptr;

void gate_hook(std::string_view name) {
    Gate& g = *g_gate;
    if (name != g.name) return;
    std::unique_lock lock(g.m);
    g.reached = true;
    g.cv.notify_all();
    g.cv.wait(lock, [&] { return g.open; });
}

struct GateGuard {
    Gate gate;
    explicit GateGuard(std::string name) {
        gate.name = std::move(name);
        g_gate = &gate;
        set_scan_entry_hook(&gate_hook);
    }
    void wait_reached() {
        std::unique_lock lock(gate.m);
        gate.cv.wait(lock, [&] { return gate.reached; });
    }
    void release() {
        std::lock_guard lock(gate.m);
        gate.open = true;
        gate.cv.notify_all();
    }
    ~GateGuard() {
        release();
        set_scan_entry_hook(nullptr);
    }
};

} // namespace

TEST(ScanFolder, SizesTimesOrderAndCounters) {
    TempTree t{{"a/big.bin", 300}, {"a/small.txt", 5}, {"b/", 0}, {"c.dat", 100}, {"a/x/y.txt", 7}};
    test::set_mtime(t.path("a/big.bin"), 1'600'000'000);
    test::set_mtime(t.path("a/small.txt"), 1'700'000'000);
    test::set_mtime(t.path("a/x/y.txt"), 1'650'000'000);
    test::set_mtime(t.path("c.dat"), 1'500'000'000);

    JobProgress p;
    Node root = scan_folder(t.root, "the root", p);
    EXPECT_EQ(root.name, "the root");
    EXPECT_TRUE(root.is_dir);
    EXPECT_EQ(root.size, 412u);
    EXPECT_EQ(root.mtime, 1'700'000'000u); // the newest file anywhere below
    ASSERT_EQ(root.children.size(), 3u);
    EXPECT_EQ(root.children[0].name, "a");
    EXPECT_EQ(root.children[0].size, 312u);
    EXPECT_EQ(root.children[1].name, "c.dat");
    EXPECT_EQ(root.children[1].mtime, 1'500'000'000u);
    EXPECT_FALSE(root.children[1].is_dir);
    const Node& b = root.children[2];
    EXPECT_EQ(b.name, "b"); // empty folder: size 0, mtime 0, no children
    EXPECT_TRUE(b.is_dir);
    EXPECT_EQ(b.size, 0u);
    EXPECT_EQ(b.mtime, 0u);
    EXPECT_TRUE(b.children.empty());
    EXPECT_EQ(child(root.children[0], "x")->mtime, 1'650'000'000u);
    EXPECT_EQ(p.files.load(), 4u); // folders are not counted
    EXPECT_EQ(p.bytes.load(), 412u);
    EXPECT_FALSE(p.done.load()); // only the job sets done
}

TEST(ScanFolder, EqualSizesAreOrderedByNameSoRescansEncodeTheSame) {
    TempTree t{{"b", 10}, {"c", 10}, {"a", 10}, {"big", 20}, {"d/", 0}};
    JobProgress p;
    Node root = scan_folder(t.root, "r", p);
    std::vector<std::string> names;
    for (const Node& c : root.children) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"big", "a", "b", "c", "d"}));
}

TEST(ScanFolder, LinksFifosAndOldTimesAreHandledAsTheListingSays) {
    TempTree t{{"real/file.bin", 1000}, {"old.txt", 3}, {"only/zero.txt", 4}};
    ASSERT_EQ(symlink("real", t.path("dirlink").c_str()), 0);
    ASSERT_EQ(symlink("real/file.bin", t.path("filelink").c_str()), 0);
    ASSERT_EQ(symlink("/nowhere", t.path("dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(t.path("fifo").c_str(), 0600), 0);
    test::set_mtime(t.path("old.txt"), -1000);
    test::set_mtime(t.path("only/zero.txt"), 0);

    JobProgress p;
    Node root = scan_folder(t.root, "r", p);
    EXPECT_EQ(root.children.size(), 3u); // real, only, old.txt
    for (const char* absent : {"dirlink", "filelink", "dangling", "fifo"})
        EXPECT_EQ(child(root, absent), nullptr) << absent;
    EXPECT_EQ(root.size, 1007u);
    EXPECT_EQ(p.files.load(), 3u);
    EXPECT_EQ(p.bytes.load(), 1007u);
    EXPECT_EQ(child(root, "old.txt")->mtime, 0u);
    EXPECT_EQ(child(root, "only")->mtime, 0u); // its only child has no usable time
}

TEST(ScanFolder, NamesThatAreNotUtf8KeepTheirBytesOnDiskAndStillDescend) {
    TempTree t;
    const std::string stray = "caf\xE9", replaced = "caf\xEF\xBF\xBD"; // the second is U+FFFD
    std::filesystem::create_directories(t.root / stray);
    test::write_pattern_file(t.root / stray / "inner.bin", 42);
    test::write_pattern_file(t.root / replaced, 7);
    JobProgress p;
    Node root = scan_folder(t.root, "r", p);
    ASSERT_EQ(root.children.size(), 2u);
    const Node& odd = root.children[0];
    const Node& real = root.children[1];
    // Both show the same text; each path leads to its own entry.
    EXPECT_EQ(odd.name, replaced);
    EXPECT_EQ(real.name, replaced);
    EXPECT_EQ(odd.size, 42u);
    ASSERT_TRUE(odd.disk_name);
    EXPECT_EQ(*odd.disk_name, stray);
    EXPECT_FALSE(real.disk_name); // an ordinary name keeps no second copy
    EXPECT_FALSE(odd.children[0].disk_name);
    EXPECT_EQ(node_path(t.root, root, std::vector<u32>{0, 0}), t.root / stray / "inner.bin");
    EXPECT_EQ(node_path(t.root, root, std::vector<u32>{1}), t.root / replaced);
}

TEST(ScanFolder, UnreadableFoldersAreEmptyAndSaySo) {
    auto unread = [](std::string name) {
        Node n(std::move(name), 0, true, 0);
        n.unreadable = true;
        return n;
    };
    TempTree t{{"open/a.bin", 10}, {"locked/b.bin", 20}};
    JobProgress p;
    Node missing = scan_folder(t.path("nope"), "nope", p);
    EXPECT_EQ(missing, unread("nope"));
    Node not_a_folder = scan_folder(t.path("open/a.bin"), "a.bin", p);
    EXPECT_EQ(not_a_folder, unread("a.bin"));
    EXPECT_FALSE(scan_folder(t.root, "r", p).unreadable);

    if (geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
    ASSERT_EQ(chmod(t.path("locked").c_str(), 0), 0);
    Node root = scan_folder(t.root, "r", p);
    EXPECT_EQ(root.size, 10u);
    EXPECT_EQ(*child(root, "locked"), unread("locked"));
    EXPECT_FALSE(root.unreadable);
    EXPECT_FALSE(child(root, "open")->unreadable);
    // Listed but not entered: no entry can be measured.
    ASSERT_EQ(chmod(t.path("locked").c_str(), 0400), 0);
    EXPECT_TRUE(child(scan_folder(t.root, "r", p), "locked")->unreadable);
    ASSERT_EQ(chmod(t.path("locked").c_str(), 0700), 0);
}

namespace {
// The depth of the deepest node below `n`.
std::size_t depth_below(const Node& n) {
    std::size_t deepest = 0;
    for_each_node(n, [&](const Node&, u32 d) { deepest = std::max<std::size_t>(deepest, d); });
    return deepest;
}

// A scan on a job thread, whose stack the deepest trees need.
Node scan_on_job_thread(const std::filesystem::path& root) {
    ScanJob job = spawn_scan_job(root);
    Recv<ScanMsg> got = job.rx.recv();
    EXPECT_EQ(got.status, RecvStatus::Message);
    return got.value ? std::move(got.value->root) : Node();
}
} // namespace

TEST(ScanFolder, FoldersBeyondThePathLimitAreListedDownToTheDepthASnapshotHolds) {
    TempTree t;
    // 30 levels of 200-byte names: about 6,000 bytes of path, past the system's 4,096.
    test::make_folder_chain(t.root / "long", 30, std::string(200, 'n'), 9);
    // One level deeper than a snapshot holds: the last folders are kept, not entered.
    test::make_folder_chain(t.root / "deep", static_cast<int>(max_node_depth) + 2, "d", 5);
    Node root = scan_on_job_thread(t.root);

    const Node* lng = child(root, "long");
    ASSERT_TRUE(lng);
    EXPECT_EQ(lng->size, 9u);
    EXPECT_EQ(depth_below(*lng), 31u); // 30 folders and the file
    const Node* deep = child(root, "deep");
    ASSERT_TRUE(deep);
    EXPECT_EQ(depth_below(root), max_node_depth);
    EXPECT_EQ(deep->size, 0u);
    // The folder at the limit is counted as not scanned; nothing was unreadable.
    EXPECT_EQ(unscanned_folders(root), (UnscannedFolders{.unreadable = 0, .too_deep = 1}));
    binrec::Decoded<Node> again = decode_node(encode_node(root));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value().size, 9u);
}

namespace {
// The most stack any thread had in use when the scan reached an entry.
std::atomic<std::uintptr_t> g_deepest_stack_use{0};
void stack_use_hook(std::string_view) {
    thread_local std::uintptr_t top = 0;
    if (top == 0) {
        pthread_attr_t attr;
        void* low = nullptr;
        std::size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
        pthread_attr_getstack(&attr, &low, &size);
        pthread_attr_destroy(&attr);
        top = reinterpret_cast<std::uintptr_t>(low) + size;
    }
    const std::uintptr_t used = top - reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    std::uintptr_t seen = g_deepest_stack_use.load();
    while (used > seen && !g_deepest_stack_use.compare_exchange_weak(seen, used)) {
    }
}
} // namespace

TEST(ScanFolder, TheDeepestTreeTakesAtMostHalfOfAJobThreadsStack) {
    // The other half is for the pool's work that a waiting scan runs on top of its own.
    TempTree t;
    test::make_folder_chain(t.root / "deep", static_cast<int>(max_node_depth) + 2, "d", 5);
    g_deepest_stack_use = 0;
    set_scan_entry_hook(&stack_use_hook);
    Node root = scan_on_job_thread(t.root);
    set_scan_entry_hook(nullptr);
    EXPECT_EQ(depth_below(root), max_node_depth);
    const std::uintptr_t used = g_deepest_stack_use.load();
    RecordProperty("stack_bytes_per_level", static_cast<int>(used / max_node_depth));
    EXPECT_GT(used, 0u);
    EXPECT_LE(used, job_stack_bytes / 2) << used / max_node_depth << " bytes per level";
}

namespace {
// Swaps the folder "victim" for a link to another folder as the scan reaches it.
std::filesystem::path g_victim, g_moved_away, g_link_target;
void swap_hook(std::string_view name) {
    if (name != "victim") return;
    std::filesystem::rename(g_victim, g_moved_away);
    std::filesystem::create_directory_symlink(g_link_target, g_victim);
}
} // namespace

TEST(ScanFolder, AFolderSwappedForALinkWhileItIsScannedIsNotFollowed) {
    TempTree t{{"victim/mine.bin", 1}, {"keep.bin", 5}};
    TempTree elsewhere{{"big.bin", 1000}};
    g_victim = t.path("victim");
    g_moved_away = elsewhere.path("victim-was-here");
    g_link_target = elsewhere.root;
    set_scan_entry_hook(&swap_hook);
    JobProgress p;
    Node root = scan_folder(t.root, "r", p);
    set_scan_entry_hook(nullptr);
    ASSERT_TRUE(std::filesystem::is_symlink(g_victim)); // the swap did happen
    EXPECT_EQ(root.size, 5u);
    EXPECT_EQ(p.bytes.load(), 5u);
    if (const Node* v = child(root, "victim")) {
        EXPECT_TRUE(v->children.empty());
    }
}

namespace {
// Changes each folder named in the table as the scan reaches it, between the listing and the
// opening: the listing's word that it is a folder is then out of date.
std::filesystem::path g_changed_root, g_changed_elsewhere;
void change_hook(std::string_view name) {
    namespace fs = std::filesystem;
    const fs::path at = g_changed_root / std::string(name);
    if (name == "gone") {
        fs::remove(at);
    } else if (name == "now_file") {
        fs::remove(at);
        test::write_pattern_file(at, 7);
    } else if (name == "now_link") {
        fs::remove(at);
        fs::create_directory_symlink(g_changed_elsewhere, at);
    } else if (name == "mounted") {
        mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m");
        test::write_pattern_file(at / "there.bin", 500);
    }
}
} // namespace

TEST(ScanFolder, AFolderThatChangedSinceTheListingIsTakenAsItIsNow) {
    TempTree t{
        {"gone/", 0}, {"now_file/", 0}, {"now_link/", 0}, {"stays/in.bin", 3}, {"here.bin", 5}};
    TempTree elsewhere{{"big.bin", 1000}};
    g_changed_root = t.root;
    g_changed_elsewhere = elsewhere.root;
    set_scan_entry_hook(&change_hook);
    JobProgress p;
    Node root = scan_folder(t.root, "r", p);
    set_scan_entry_hook(nullptr);
    std::vector<std::tuple<std::string, u64, bool>> got;
    for (const Node& c : root.children) got.emplace_back(c.name, c.size, c.is_dir);
    const std::vector<std::tuple<std::string, u64, bool>> want{
        {"now_file", 7, false}, {"here.bin", 5, false}, {"stays", 3, true}};
    EXPECT_EQ(got, want); // the removed folder and the link are absent
    EXPECT_FALSE(root.unreadable);
    EXPECT_EQ(p.files.load(), 3u);
    EXPECT_EQ(p.bytes.load(), 15u);
}

TEST(ScanFolder, AFileSystemMountedSinceTheScanBeganIsAbsent) {
    if (geteuid() != 0) GTEST_SKIP() << "mounts need root";
    TempTree t{{"mounted/", 0}, {"here.bin", 5}};
    // In a mount namespace of a child process of its own, so nothing stays mounted; the child
    // reports the scanned size and child count through a pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child_pid = fork();
    ASSERT_GE(child_pid, 0);
    if (child_pid == 0) {
        close(fds[0]);
        alarm(60);
        u64 answer[2] = {~u64{0}, 0}; // "could not set up the mounts"
        if (unshare(CLONE_NEWNS) == 0 &&
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
            g_changed_root = t.root;
            set_scan_entry_hook(&change_hook);
            JobProgress p;
            Node root = scan_folder(t.root, "r", p);
            set_scan_entry_hook(nullptr);
            const bool did_mount =
                platform::device_of(t.path("mounted")) != platform::device_of(t.root);
            if (did_mount) answer[0] = root.size, answer[1] = root.children.size();
        }
        ssize_t wrote = write(fds[1], answer, sizeof answer);
        _exit(wrote == sizeof answer ? 0 : 1);
    }
    close(fds[1]);
    u64 answer[2] = {0, 0};
    ssize_t got = read(fds[0], answer, sizeof answer);
    close(fds[0]);
    int status = 0;
    waitpid(child_pid, &status, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof answer));
    if (answer[0] == ~u64{0}) GTEST_SKIP() << "cannot mount a tmpfs here";
    EXPECT_EQ(answer[0], 5u);
    EXPECT_EQ(answer[1], 1u);
}

namespace {
// Holds the first thread that looks at a file named "f..." until a second thread looks at one
// too; gives up after a while, so that a scan on one thread still ends.
struct Meeting {
    std::mutex m;
    std::condition_variable cv;
    std::set<std::thread::id> threads;
    bool gave_up = false;
};
Meeting* g_meeting = nullptr;
void meeting_hook(std::string_view name) {
    if (!name.starts_with("f")) return;
    Meeting& g = *g_meeting;
    std::unique_lock lock(g.m);
    g.threads.insert(std::this_thread::get_id());
    g.cv.notify_all();
    if (!g.gave_up &&
        !g.cv.wait_for(lock, std::chrono::seconds(20), [&] { return g.threads.size() >= 2; }))
        g.gave_up = true;
}
} // namespace

TEST(ScanFolder, TheEntriesOfOneLargeFolderAreLookedAtOnSeveralThreads) {
    TempTree t{{"d0/g.bin", 5}, {"d1/", 0}};
    ASSERT_EQ(symlink("d0", t.path("link").c_str()), 0);
    // 40,000 files of 997 sizes: more than one thread's share, and many equal sizes to order by
    // name.
    constexpr int count = 40'000;
    std::vector<std::pair<u64, std::string>> expected{{5, "d0"}, {0, "d1"}};
    u64 total = 5;
    for (int i = 0; i < count; ++i) {
        std::string name = fmt::format("f{:05}", i);
        const u64 size = static_cast<u64>(i * 7919 % 997);
        const int fd = open(t.path(name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
        close(fd);
        expected.emplace_back(size, std::move(name));
        total += size;
    }
    // Sub-folders spread through the listing, of the files' sizes: folders and files of a
    // large folder come through one sort.
    for (int i = 0; i < 500; ++i) {
        std::string name = fmt::format("sub{:03}", i);
        const u64 size = static_cast<u64>(i * 31 % 997);
        ASSERT_EQ(mkdir(t.path(name).c_str(), 0700), 0);
        const int fd = open((t.path(name) / "inside").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
        close(fd);
        expected.emplace_back(size, std::move(name));
        total += size;
    }
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });

    Meeting meeting;
    g_meeting = &meeting;
    set_scan_entry_hook(&meeting_hook);
    JobProgress p;
    Node root = scan_folder(t.root, "r", p);
    set_scan_entry_hook(nullptr);

    EXPECT_FALSE(meeting.gave_up) << "every file was looked at on one thread";
    EXPECT_GE(meeting.threads.size(), 2u);
    EXPECT_FALSE(root.unreadable);
    EXPECT_EQ(root.size, total);
    EXPECT_EQ(p.files.load(), static_cast<u64>(count) + 1 + 500);
    EXPECT_EQ(p.bytes.load(), total);
    std::vector<std::pair<u64, std::string>> got;
    for (const Node& c : root.children) {
        got.emplace_back(c.size, c.name);
        if (c.name.starts_with("sub")) {
            ASSERT_EQ(c.children.size(), 1u) << c.name;
            EXPECT_EQ(c.children[0].name, "inside");
            EXPECT_EQ(c.children[0].size, c.size);
        }
    }
    EXPECT_EQ(got, expected); // the link is left out; folders and files in one order
}

namespace {
// Lowers this process's limit of open files until only `left` more descriptors can be opened
// (new ones take the lowest free numbers, and the limit caps the number), and raises it back.
class DescriptorsLeft {
public:
    explicit DescriptorsLeft(int left) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowest_free = open("/dev/null", O_RDONLY | O_CLOEXEC);
        close(lowest_free);
        rlimit low = saved_;
        low.rlim_cur = static_cast<rlim_t>(lowest_free + left);
        ok_ = lowest_free >= 0 && setrlimit(RLIMIT_NOFILE, &low) == 0;
    }
    ~DescriptorsLeft() { setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorsLeft(const DescriptorsLeft&) = delete;
    DescriptorsLeft& operator=(const DescriptorsLeft&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};
} // namespace

TEST(ScanFolder, FoldersLeftUnopenedForWantOfDescriptorsAreCounted) {
    TempTree t{{"a.bin", 10}, {"one/x.bin", 20}, {"two/y.bin", 30}};
    struct Case {
        int left;
        u64 size, unopened;
        bool root_unreadable;
    };
    // With one descriptor the scanned folder opens and holds it while its sub-folders are
    // tried; with none even the scanned folder cannot be opened.
    for (Case c : {Case{1, 10, 2, false}, Case{0, 0, 1, true}}) {
        JobProgress p;
        Node root;
        {
            DescriptorsLeft limit(c.left);
            ASSERT_TRUE(limit.ok());
            root = scan_folder(t.root, "r", p);
        }
        EXPECT_EQ(root.size, c.size) << c.left;
        EXPECT_EQ(root.unreadable, c.root_unreadable) << c.left;
        EXPECT_EQ(p.out_of_descriptors.load(), c.unopened) << c.left;
        for (const char* name : {"one", "two"}) {
            if (const Node* sub = child(root, name)) {
                EXPECT_TRUE(sub->unreadable) << name;
            }
        }
    }
    JobProgress p;
    EXPECT_EQ(scan_folder(t.root, "r", p).size, 60u);
    EXPECT_EQ(p.out_of_descriptors.load(), 0u);
}

TEST(ScanFolder, OtherFileSystemsInsideTheTreeAreAbsent) {
    TempTree t{{"mnt/", 0}, {"here.bin", 5}};
    if (mount("tmpfs", t.path("mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    test::write_pattern_file(t.path("mnt/there.bin"), 500);
    JobProgress p;
    Node root = scan_folder(t.root, "r", p);
    umount(t.path("mnt").c_str());
    EXPECT_EQ(root.size, 5u);
    EXPECT_EQ(child(root, "mnt"), nullptr);
}

// A suite of its own, so the child it forks comes from a process that has not started the
// worker pool: fork copies the pool's record but not its threads.
TEST(ScanFolderForked, BindMountsInsideTheTreeAreCountedOnce) {
    if (geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
    TempTree t{{"data/a.bin", 100}, {"data/inner/", 0}, {"copy/", 0}};
    // The mounts live in a mount namespace of a child process of their own, so nothing is left
    // mounted whatever happens; the child reports the scanned size through a pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child_pid = fork();
    ASSERT_GE(child_pid, 0);
    if (child_pid == 0) {
        close(fds[0]);
        alarm(60);
        u64 answer = ~u64{0}; // "could not set up the mounts"
        if (unshare(CLONE_NEWNS) == 0 &&
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount(t.path("data").c_str(), t.path("data/inner").c_str(), nullptr, MS_BIND,
                  nullptr) == 0 &&
            mount(t.path("data").c_str(), t.path("copy").c_str(), nullptr, MS_BIND, nullptr) == 0) {
            JobProgress p;
            answer = scan_folder(t.root, "r", p).size;
        }
        ssize_t wrote = write(fds[1], &answer, sizeof answer);
        _exit(wrote == sizeof answer ? 0 : 1);
    }
    close(fds[1]);
    u64 size = 0;
    ssize_t got = read(fds[0], &size, sizeof size);
    close(fds[0]);
    int status = 0;
    waitpid(child_pid, &status, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof size));
    if (size == ~u64{0}) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(size, 100u); // not 300: data, data/inner and copy are one place
}

TEST(ScanJob, DeliversTheTreeOnceWithDoneSetAlsoForAMissingRoot) {
    TempTree t{{"f.bin", 77}};
    for (auto [path, size] : {std::pair{t.root, u64{77}}, std::pair{t.path("missing"), u64{0}}}) {
        ScanJob job = spawn_scan_job(path);
        Recv<ScanMsg> got = job.rx.recv();
        ASSERT_EQ(got.status, RecvStatus::Message);
        EXPECT_TRUE(job.progress->done.load());
        EXPECT_EQ(got.value->root.name, path.string()); // named by the root text
        EXPECT_EQ(got.value->root.size, size);
        EXPECT_TRUE(got.value->root.is_dir);
        EXPECT_EQ(job.rx.recv().status, RecvStatus::Closed);
    }
}

TEST(ScanJob, AScanWhoseThreadCannotStartSendsNoTree) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer cannot start threads in a child forked from threads";
#endif
    // An empty folder would pass for the scan's result (and be kept as its snapshot); the
    // closed channel is what ends the page with the failure.
    TempTree t{{"f.bin", 77}};
    std::optional<std::string> got = test::without_new_threads([&] {
        ScanJob job = spawn_scan_job(t.root);
        const bool closed = job.rx.recv().status == RecvStatus::Closed;
        return std::string(closed && job.progress->done.load() ? "closed" : "a tree");
    });
    EXPECT_EQ(got, "closed");
}

TEST(ScanJob, CancelStopsDescendingAndStillSendsThePartialTreeOnce) {
    TempTree t{{"gate/inner/deep/a.bin", 10}, {"gate/inner/b.bin", 20}};
    GateGuard gate("inner");
    ScanJob job = spawn_scan_job(t.root);
    gate.wait_reached();
    job.progress->cancel.store(true);
    gate.release();

    Recv<ScanMsg> got = job.rx.recv();
    ASSERT_EQ(got.status, RecvStatus::Message);
    EXPECT_TRUE(job.progress->done.load());
    const Node& root = got.value->root;
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].name, "gate");
    EXPECT_TRUE(root.children[0].children.empty()); // "inner" was never descended
    EXPECT_EQ(job.progress->files.load(), 0u);
    EXPECT_EQ(job.rx.recv().status, RecvStatus::Closed); // nothing after the one message
}

TEST(ScanJob, DroppedReceiverMakesTheSendANoOp) {
    TempTree t{{"x/y.bin", 3}};
    GateGuard gate("y.bin");
    ScanJob job = spawn_scan_job(t.root);
    gate.wait_reached();
    auto progress = job.progress;
    job.progress->cancel.store(true);
    { Receiver<ScanMsg> dropped = std::move(job.rx); }
    gate.release();
    while (!progress->done.load()) std::this_thread::yield();
    SUCCEED(); // the job finished without anyone to receive, and nothing crashed
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {
// The part of the next test that runs in a process of its own, under the limit: what a window
// has running while it scans (the whole pool, each of its threads allocating, and a score of
// job threads beside it, each with memory of its own). 0 when everything started and the tree
// is whole.
int scan_beside_jobs() {
    platform::fit_heap_to_address_limit();
    const unsigned pool = worker_pool_size(logical_processor_count());
    init_worker_pool(pool);
    TempTree t;
    for (int d = 0; d < 64; ++d)
        for (int f = 0; f < 16; ++f) t.add({fmt::format("d{}/sub/f{}.bin", d, f), 3});
    ScanJob job = spawn_scan_job(t.root);
    Recv<ScanMsg> got = job.rx.recv();
    if (!got.value || got.value->root.size != 64 * 16 * 3) return 10;
    // The pool starts its threads as work waits for them: indices that each wait for all the
    // others make it start every one it may have.
    {
        std::mutex m;
        std::condition_variable cv;
        unsigned inside = 0;
        pool_for_each(pool, [&](std::size_t) {
            std::unique_lock<std::mutex> lock(m);
            if (++inside == pool) cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(60), [&] { return inside == pool; });
        });
    }
    if (worker_pool_started() + 1 != pool) return 11;
    static std::atomic<int> ran{0}, failed{0};
    static int never[2];
    if (pipe(never) != 0) return 12;
    constexpr int jobs = 20;
    for (int i = 0; i < jobs; ++i)
        spawn_job_thread(
            "twk-test",
            [] {
                std::vector<char> own(1 << 20, 'x');
                ++ran;
                char c = 0;
                (void)!read(never[0], &c, 1); // holds its stack and memory to the end
                own[0] = c;
            },
            [](const std::string&) { ++failed; });
    for (long i = 0; i < 100'000'000 && ran + failed < jobs; ++i) std::this_thread::yield();
    return ran == jobs && failed == 0 ? 0 : 13;
}
} // namespace
#endif

TEST(ScanJob, RunsOnTheWholePoolBesideAWindowsJobsWithinTwoGibibytesOfAddressSpace) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than the limit leaves";
#else
    if (std::getenv("TWK_ADDRESS_SPACE_CHILD")) std::_Exit(scan_beside_jobs());
    // A fresh process of this program, as "ulimit -v 2097152" would start it: a forked one
    // would inherit the pool of this one without its threads.
    std::vector<std::string> env_text{"TWK_ADDRESS_SPACE_CHILD=1"};
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=ScanJob."
                         "RunsOnTheWholePoolBesideAWindowsJobsWithinTwoGibibytesOfAddressSpace";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit lim{rlim_t{2} << 30, rlim_t{2} << 30};
        if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(4);
        execve(exe.c_str(), argv, envp.data());
        _exit(5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST(LocationScan, GroupsByDriveKeyAndKeepsTheInputOrder) {
    std::vector<std::string> keys;
    for (const char* p : {"C:\\a", "D:\\", "C:\\b"}) keys.push_back(windows_drive_key(p));
    EXPECT_EQ(group_by_key(keys), (std::vector<std::vector<std::size_t>>{{0, 2}, {1}}));

    struct Case {
        const char* path;
        const char* key;
    } cases[] = {{"C:\\Data", "C:"},
                 {"c:\\data", "c:"},
                 {"\\\\server\\share\\x", "\\\\server\\share"},
                 {"\\\\?\\C:\\x", "\\\\?\\C:"},
                 {"\\\\?\\UNC\\srv\\sh\\x", "\\\\?\\UNC\\srv\\sh"},
                 {"\\Windows", "\\"},
                 {"rel\\x", "rel"},
                 {"", ""}};
    for (const Case& c : cases) EXPECT_EQ(windows_drive_key(c.path), c.key) << c.path;
}

TEST(LocationScan, ScansEachLocationAndSkipsOnesCancelledBeforeTheirTurn) {
    TempTree a{{"gate/1.bin", 10}}, b{{"2.bin", 20}}, c{{"3.bin", 30}};
    // All three live on one disk, so one task scans them in order.
    EXPECT_EQ(location_group_key(a.root), location_group_key(c.root));
    GateGuard gate("gate");
    std::vector<LocationScanHandle> handles = start_location_scan({a.root, b.root, c.root});
    ASSERT_EQ(handles.size(), 3u);
    gate.wait_reached();
    handles[1].progress->cancel.store(true);
    gate.release();

    Recv<ScanMsg> first = handles[0].rx.recv();
    ASSERT_EQ(first.status, RecvStatus::Message);
    EXPECT_EQ(first.value->root.name, a.root.string());
    EXPECT_EQ(first.value->root.size, 10u);
    EXPECT_EQ(handles[1].rx.recv().status, RecvStatus::Closed);
    EXPECT_FALSE(handles[1].progress->done.load());
    Recv<ScanMsg> third = handles[2].rx.recv();
    ASSERT_EQ(third.status, RecvStatus::Message);
    EXPECT_EQ(third.value->root.size, 30u);
    EXPECT_TRUE(handles[2].progress->done.load());
}
