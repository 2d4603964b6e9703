// The post-scan and snapshot-load jobs: their bodies, their threads, and a real scan's
// snapshot checked against find.
#include "scan/snapshot_job.hpp"

#include "base/thread.hpp"
#include "core/paths.hpp"
#include "core/siphash.hpp"
#include "platform/clock.hpp"
#include "scan/scan.hpp"
#include "scan/snapshot_store.hpp"
#include "support/run_command.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <stdexcept>

using namespace twk;
using test::TempTree;

namespace {

u64 fixed_now() {
    return 1'700'000'500;
}

Node sample(std::string_view root, u64 a) {
    return Node(std::string(root), a + 5, true, 9,
                {Node("a", a, false, 9), Node("d", 5, true, 9, {Node("f", 5, false, 9)})});
}

void throw_when_diffed(std::string_view point) {
    if (point == "diffed") throw std::runtime_error("disk on fire");
}

class SnapshotJobs : public ::testing::Test {
protected:
    void SetUp() override {
        dir = *app_data_dir();
        std::filesystem::remove_all(dir);
        platform::set_unix_clock(&fixed_now);
    }
    void TearDown() override {
        set_snapshot_store_hook(nullptr);
        platform::set_unix_clock(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
    const std::filesystem::path root = "/virtual/jobs";
};

} // namespace

TEST_F(SnapshotJobs, TheTreeComesBackUnmarkedWhenStoringThrows) {
    std::vector<u8> b =
        encode_snap_file(SnapFile{path_text(root), 1000, sample(path_text(root), 1)});
    ASSERT_TRUE(write_bin_file(*snap_file_path(path_text(root), 1000), b).ok());
    SnapIndex::save(root, {path_text(root), {{1000, false}}});

    set_snapshot_store_hook(&throw_when_diffed); // after the tree was compared and marked
    PostScanMsg msg = run_post_scan_job({.root = root, .tree = sample(path_text(root), 2)});
    EXPECT_EQ(msg.tree, sample(path_text(root), 2));
    EXPECT_FALSE(msg.changes);
    EXPECT_EQ(msg.index, (SnapIndex{path_text(root), {{1000, false}}}));
}

TEST_F(SnapshotJobs, AnOversizedBaselineIsPassedOverAndTheScanStillStoredAndSent) {
    std::filesystem::create_directories(dir);
    std::filesystem::path baseline = *snap_file_path(path_text(root), 1000);
    std::ofstream(baseline, std::ios::binary).put('\0');
    std::filesystem::resize_file(baseline, snapshot_file_limit + 1);
    SnapIndex::save(root, {path_text(root), {{1000, true}}}); // locked: never pruned
    PostScanMsg msg = run_post_scan_job({.root = root, .tree = sample(path_text(root), 2)});
    EXPECT_EQ(msg.tree, sample(path_text(root), 2));
    EXPECT_FALSE(msg.changes);
    EXPECT_EQ(msg.index, (SnapIndex{path_text(root), {{1000, true}, {fixed_now(), false}}}));
    EXPECT_TRUE(read_snapshot_file(*snap_file_path(path_text(root), fixed_now())));
}

TEST_F(SnapshotJobs, TheTreeComesBackWhenTheDataFolderCannotBeWritten) {
    std::filesystem::create_directories(dir.parent_path());
    std::ofstream(dir) << "a file where the data folder should be";
    PostScanMsg msg = run_post_scan_job({.root = root, .tree = sample(path_text(root), 1)});
    EXPECT_EQ(msg.tree, sample(path_text(root), 1));
    EXPECT_FALSE(msg.changes);
    EXPECT_TRUE(msg.index.snaps.empty());
    std::filesystem::remove(dir);
}

TEST_F(SnapshotJobs, SpawnedJobsSendOneMessageEach) {
    PostScanJob job = spawn_post_scan_job({.root = root, .tree = sample(path_text(root), 1)}, 2.5f);
    EXPECT_EQ(job.root, root);
    EXPECT_EQ(job.scan_seconds, 2.5f);
    Recv<PostScanMsg> got = job.rx.recv();
    ASSERT_EQ(got.status, RecvStatus::Message);
    EXPECT_EQ(got.value->tree, sample(path_text(root), 1));
    EXPECT_EQ(got.value->index.snaps, (std::vector<SnapMeta>{{fixed_now(), false}}));
    EXPECT_TRUE(got.value->projects.empty());
    EXPECT_EQ(job.rx.recv().status, RecvStatus::Closed);

    Receiver<SnapshotLoadMsg> load = spawn_snapshot_load(root, fixed_now());
    Recv<SnapshotLoadMsg> tree = load.recv();
    ASSERT_EQ(tree.status, RecvStatus::Message);
    EXPECT_EQ(tree.value->tree, sample(path_text(root), 1));
    EXPECT_EQ(load.recv().status, RecvStatus::Closed);

    Recv<SnapshotLoadMsg> none = spawn_snapshot_load(root, 1).recv();
    ASSERT_EQ(none.status, RecvStatus::Message);
    EXPECT_FALSE(none.value->tree);
}

TEST_F(SnapshotJobs, TrackingOffStillHandsTheTreeBack) {
    PostScanMsg msg = run_post_scan_job(
        {.root = root, .tree = sample(path_text(root), 1), .track_changes = false});
    EXPECT_EQ(msg.tree, sample(path_text(root), 1));
    EXPECT_EQ(msg.index, SnapIndex{});
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST_F(SnapshotJobs, ARealScansSnapshotHoldsTheFolderSizesFindReports) {
    // Nested, with files at every level, but at most one sub-folder per folder: the pool then
    // never hands a folder to another thread, whose hand-back ThreadSanitizer cannot follow
    // (the oneTBB library itself is not instrumented).
    TempTree t{{"top.bin", 1234},           {"top2.bin", 3},          {"a/x.dat", 10},
               {"a/b/y.dat", 4096},         {"a/b/c/z.dat", 1},       {"a/b/c/w.dat", 77},
               {"a/b/c/d/e/deep.txt", 300}, {"a/b/c/d/q.txt", 65537}, {"a/b/c/d/e/empty/", 0},
               {"a/b/c/d/n.txt", 0}};
    JobProgress progress;
    Node tree = scan_folder(t.root, path_text(t.root), progress);
    PostScanMsg msg = run_post_scan_job({.root = t.root, .tree = std::move(tree)});
    ASSERT_EQ(msg.index.snaps.size(), 1u);
    std::optional<StoredSnapshot> stored =
        read_snapshot_file(*snap_file_path(path_text(t.root), msg.index.snaps[0].scanned_at));
    ASSERT_TRUE(stored);

    std::size_t folders = 0;
    std::vector<std::pair<std::filesystem::path, const Node*>> stack{{t.root, &stored->tree}};
    while (!stack.empty()) {
        auto [path, node] = stack.back();
        stack.pop_back();
        ++folders;
        auto out = test::run_command({"find", path.string(), "-type", "f", "-printf", "%s\\n"});
        ASSERT_TRUE(out && out->exit_code == 0) << path;
        u64 sum = 0;
        std::size_t from = 0;
        while (from < out->out.size()) {
            std::size_t end = out->out.find('\n', from);
            sum += std::stoull(out->out.substr(from, end - from));
            from = end + 1;
        }
        EXPECT_EQ(node->size, sum) << path;
        for (const Node& c : node->children)
            if (c.is_dir) stack.push_back({path / c.name, &c});
    }
    EXPECT_EQ(folders, 7u);
}

namespace {

// A line "Name:   N kB" of /proc/self/status, in bytes.
u64 status_value(std::string_view name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':')
            return std::stoull(line.substr(name.size() + 1)) * (name == "Threads" ? 1 : 1024);
    ADD_FAILURE() << "no " << name << " in /proc/self/status";
    return 0;
}

// Starts the peak of resident memory afresh, so VmHWM tells what happens from here on.
void reset_peak_memory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A folder of `files` files: a snapshot of it takes about 40 bytes per file.
Node wide_tree(std::string_view root, std::size_t files) {
    std::vector<Node> kids;
    kids.reserve(files);
    for (std::size_t i = 0; i < files; ++i)
        kids.emplace_back(std::to_string(1'000'000 + i), 1, false, 9);
    return Node(std::string(root), files, true, 9, std::move(kids));
}

} // namespace

TEST_F(SnapshotJobs, DroppedLoadsStopReadingAndLetTheirMemoryGo) {
    // Some 16 MB of snapshot: twenty loads read whole at once would take well over 600 MB.
    const std::string text = path_text(root);
    {
        std::vector<u8> b = encode_snap_file(SnapFile{text, 1000, wide_tree(text, 400'000)});
        ASSERT_TRUE(write_bin_file(*snap_file_path(text, 1000), b).ok());
    }
    {
        // The first job also starts the thread that launches all others, which stays.
        auto [tx, rx] = make_channel<int>();
        spawn_job_thread("twk-test", [tx] { tx.send(1); });
        (void)rx.recv();
    }
    const u64 threads = status_value("Threads");
    reset_peak_memory();
    const u64 before = status_value("VmHWM");
    for (int i = 0; i < 20; ++i) {
        Receiver<SnapshotLoadMsg> rx = spawn_snapshot_load(root, 1000);
    } // each receiver dropped at once, as by Cancel, Home or the next scan
    {
        // The launcher starts threads in the order asked: once this one runs, every load has
        // started, so the count cannot dip to the start's between two loads and rise again.
        auto [tx, rx] = make_channel<int>();
        spawn_job_thread("twk-test", [tx] { tx.send(1); });
        (void)rx.recv();
    }
    // Bounded by time, not by a count of tries: a loaded machine can take seconds to run them out.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (status_value("Threads") > threads && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_LE(status_value("Threads"), threads) << "the loads never ended";
    EXPECT_LT(status_value("VmHWM") - before, u64{200} << 20);

    // A load that is waited for still reads the whole tree.
    SnapshotLoadMsg msg = run_snapshot_load(root, 1000);
    ASSERT_TRUE(msg.tree);
    EXPECT_EQ(msg.tree->children.size(), 400'000u);
    // The stop is asked between blocks: told to stop at once, nothing is read past the first.
    int asked = 0;
    EXPECT_FALSE(run_snapshot_load(root, 1000, [&] { return ++asked > 1; }).tree);
    EXPECT_EQ(asked, 2);
}

TEST_F(SnapshotJobs, ASparseTwoGigabyteSnapshotIsReadOnlyAsFarAsItsRecord) {
    // A two-file tree and then zeros up to the largest size a snapshot may have: the tail is
    // trailing data, which every reader must leave unread.
    const std::string text = path_text(root);
    const std::filesystem::path file = *snap_file_path(text, 1000);
    ASSERT_TRUE(write_bin_file(file, encode_snap_file(SnapFile{text, 1000, sample(text, 1)})).ok());
    std::filesystem::resize_file(file, snapshot_file_limit);
    SnapIndex::save(root, {text, {{1000, false}}});

    reset_peak_memory();
    const u64 before = status_value("VmHWM");
    std::optional<StoredSnapshot> read = read_snapshot_file(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->tree, sample(text, 1));
    EXPECT_EQ(snapshot_tree_hash(root, 1000), tree_hash_of(sample(text, 1)));
    EXPECT_FALSE(is_damaged_snapshot_file(file));
    PostScanMsg msg = run_post_scan_job({.root = root, .tree = sample(text, 2)});
    ASSERT_TRUE(msg.changes);
    EXPECT_EQ(msg.changes->entries.size(), 1u); // "a" grew
    EXPECT_LT(status_value("VmHWM") - before, u64{64} << 20);
}

TEST_F(SnapshotJobs, TheStoredTreeTheCachedViewHoldsIsTheBaselineWithoutAReadOfItsFile) {
    const std::string text = path_text(root);
    ASSERT_TRUE(write_bin_file(*snap_file_path(text, 1000),
                               encode_snap_file(SnapFile{text, 1000, sample(text, 1)}))
                    .ok());
    SnapIndex::save(root, {text, {{1000, false}}});
    auto cached = std::make_shared<const Node>(sample(text, 1));
    // Gone since the cached view read it: only the tree in memory can be the baseline.
    std::filesystem::remove(*snap_file_path(text, 1000));
    PostScanMsg msg = run_post_scan_job(
        {.root = root, .tree = sample(text, 2), .known_baseline = KnownSnapshot{1000, cached}});
    ASSERT_TRUE(msg.changes);
    EXPECT_EQ(msg.changes->baseline_at, 1000u);
    EXPECT_EQ(msg.changes->entries.size(), 1u);
    // Its hash is the one of the file it came from, so identical scans still collapse.
    for (const Node& tree : {sample(text, 1), wide_tree(text, 3000)}) {
        std::vector<u8> alone = encode_node(tree);
        std::vector<u8> message(8);
        for (int i = 0; i < 8; ++i) message[i] = static_cast<u8>(alone.size() >> (8 * i));
        message.insert(message.end(), alone.begin(), alone.end());
        const std::filesystem::path file = *snap_file_path(text, 2000);
        ASSERT_TRUE(write_bin_file(file, encode_snap_file(SnapFile{text, 2000, tree})).ok());
        EXPECT_EQ(tree_hash_of(tree), siphash13(message));
        EXPECT_EQ(stored_tree_hash(file), siphash13(message));
    }
}
