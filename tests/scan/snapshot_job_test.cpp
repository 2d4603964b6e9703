// The post-scan and snapshot-load jobs: their bodies, their threads, and a real scan's
// snapshot checked against find.
#include "scan/snapshot_job.hpp"

#include "core/paths.hpp"
#include "platform/clock.hpp"
#include "scan/scan.hpp"
#include "scan/snapshot_store.hpp"
#include "support/run_command.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <fstream>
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
