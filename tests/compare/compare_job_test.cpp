// The comparison job on real folders: both sides scanned, one message holding the comparison,
// refused sides, unreadable folders, file/folder swaps and ignore files too large to read.
#include "compare/compare_job.hpp"

#include "base/worker_pool.hpp"
#include "compare/change_view.hpp"
#include "core/paths.hpp"
#include "platform/fs.hpp"
#include "scan/scan.hpp"
#include "scan/gitignore.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

using namespace twk;
using namespace twk::test;

TEST(CompareScan, ScansBothSidesAndSendsTheComparison) {
    TempTree a{{"same.txt", 10}, {"only_a.bin", 7}, {".gitignore", 6}};
    TempTree b{{"same.txt", 10}, {"sub/new.txt", 3}, {"build.log", 4}, {".gitignore", 6}};
    ASSERT_TRUE(platform::write_file(b.path(".gitignore"), "*.log\n", 6).ok());
    ASSERT_TRUE(platform::write_file(a.path(".gitignore"), "*.tmp\n", 6).ok());
    CompareScanJob job = spawn_compare_scan(a.root, b.root);
    Recv<CompareScanMsg> got = job.rx.recv();
    ASSERT_EQ(got.status, RecvStatus::Message);
    EXPECT_TRUE(job.progress_a->done.load());
    EXPECT_TRUE(job.progress_b->done.load());
    EXPECT_EQ(job.progress_a->files.load(), 3u);
    EXPECT_EQ(job.progress_b->files.load(), 4u);
    EXPECT_EQ(job.rx.recv().status, RecvStatus::Closed);

    const CompareScanMsg& msg = *got.value;
    EXPECT_EQ(msg.view.tree.name, "A vs B");
    EXPECT_EQ(msg.view.tree.size, 30u); // each item at its larger side
    EXPECT_EQ(msg.view.changes.identical, 2u);
    EXPECT_EQ(msg.view.changes.only_a, 1u);
    EXPECT_EQ(msg.view.changes.only_b, 2u);
    // Side B's own ignore file marks its log.
    for (const ChangeEntry& e : msg.view.changes.entries)
        EXPECT_EQ(e.ignored, e.path == "build.log") << e.path;
    EXPECT_TRUE(msg.ignore_too_large.empty());
}

TEST(CompareScan, AnIgnoreFileTooLargeIsNotReadAndIsNamed) {
    TempTree a{{"x.log", 1}};
    TempTree b{{"y.log", 2}, {"deep/.gitignore", ignore_file_max_bytes + 1}, {"deep/z.log", 3}};
    std::string huge(ignore_file_max_bytes + 1, '\n');
    huge.replace(0, 6, "*.log\n");
    ASSERT_TRUE(platform::write_file(b.path("deep/.gitignore"), huge.data(), huge.size()).ok());
    JobProgress pa, pb;
    CompareScanMsg msg;
    run_compare_scan(a.root, b.root, pa, pb, msg);
    EXPECT_EQ(msg.ignore_too_large, std::vector<std::string>{path_text(b.path("deep/.gitignore"))});
    for (const ChangeEntry& e : msg.view.changes.entries) EXPECT_FALSE(e.ignored) << e.path;
}

namespace {

// Both sides scanned for real and compared as the comparison page shows them.
CompareChanges compared(const std::filesystem::path& a, const std::filesystem::path& b) {
    JobProgress pa, pb;
    CompareScanMsg msg;
    run_compare_scan(a, b, pa, pb, msg);
    EXPECT_TRUE(pa.done.load() && pb.done.load());
    return msg.view.changes;
}

} // namespace

namespace {

// Side B's progress while a test's side-A scan holds at one of its files.
std::atomic<const JobProgress*> g_other_side{nullptr};
std::atomic<bool> g_other_side_done_first{false};

// At side A's marked file, waits (at most a minute) for side B to be scanned to its end: only
// a job that scans both sides at once gets past with B done.
void wait_for_other_side(std::string_view name) {
    if (name != "a-waits-here.txt") return;
    const JobProgress* other = g_other_side.load();
    for (int i = 0; i < 60'000 && !other->done.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_other_side_done_first.store(other->done.load());
}

} // namespace

TEST(CompareScan, BothSidesAreScannedAtOnceAndCompareAsTheyDoApart) {
    TempTree a{{"a-waits-here.txt", 4}, {"same/x.bin", 300}, {"same/y.bin", 12},
               {"grew.txt", 10},        {"gone/deep/z", 7},  {"gone/deep/w", 70}};
    TempTree b{{"same/x.bin", 300}, {"same/y.bin", 12}, {"grew.txt", 11},
               {"new/one", 5},      {"new/two/three", 6}};
    JobProgress pa, pb;
    CompareScanMsg msg;
    g_other_side.store(&pb);
    set_scan_entry_hook(&wait_for_other_side);
    run_compare_scan(a.root, b.root, pa, pb, msg, /*at_once=*/true);
    set_scan_entry_hook(nullptr);
    EXPECT_TRUE(g_other_side_done_first.load()) << "side A's scan ended before side B's began";
    EXPECT_TRUE(pa.done.load() && pb.done.load());
    EXPECT_EQ(pa.files.load(), 6u);
    EXPECT_EQ(pb.files.load(), 5u);

    // The same two folders scanned one after the other, as separate scans.
    JobProgress qa, qb;
    Node tree_a = scan_folder(a.root, path_text(a.root), qa);
    Node tree_b = scan_folder(b.root, path_text(b.root), qb);
    const CompareScanMsg apart = compare_scanned(a.root, std::move(tree_a), b.root, std::move(tree_b));
    EXPECT_EQ(msg.view.changes, apart.view.changes);
    EXPECT_EQ(msg.view.tree, apart.view.tree);
    // And as the job scans them where it takes one side after the other.
    JobProgress sa, sb;
    CompareScanMsg in_turn;
    run_compare_scan(a.root, b.root, sa, sb, in_turn, /*at_once=*/false);
    EXPECT_TRUE(sa.done.load() && sb.done.load());
    EXPECT_EQ(in_turn.view.changes, apart.view.changes);
    EXPECT_EQ(in_turn.view.tree, apart.view.tree);
    EXPECT_EQ(msg.view.changes.only_a, 2u); // a-waits-here.txt, gone
    EXPECT_EQ(msg.view.changes.only_b, 1u); // new
    EXPECT_EQ(msg.view.changes.differ, 1u); // grew.txt
    EXPECT_EQ(msg.view.changes.identical, 2u);
}

TEST(CompareScan, TwoSidesAtOnceOnlyWithMoreThanTwoProcessors) {
    const std::pair<std::optional<unsigned>, bool> cases[] = {
        {1u, false}, {2u, false}, {3u, true}, {13u, true}, {std::nullopt, true}, {0u, true}};
    for (const auto& [processors, at_once] : cases)
        EXPECT_EQ(compare_sides_at_once(processors), at_once) << processors.value_or(99);
}

TEST(CompareScan, ASideThatIsNoFolderIsRefusedWithItsReason) {
    TempTree t{{"file.txt", 5}, {"dir/"}};
    std::filesystem::create_directory_symlink(t.path("dir"), t.path("link"));
    struct Case {
        std::filesystem::path side;
        std::optional<std::string> problem;
    } cases[] = {
        {t.path("dir"), std::nullopt},
        {t.path("link"), std::nullopt},
        {t.path("no-such-folder"), "This folder does not exist."},
        {t.path("no/such/path"), "This folder does not exist."},
        {t.path("file.txt"), "This is a file, not a folder."},
    };
    for (const Case& c : cases) EXPECT_EQ(compare_side_problem(c.side), c.problem) << c.side;
}

TEST(CompareScan, AFileAndAFolderOfOneNameAreRemovedAndAdded) {
    // Both ways round, with the folder's total equal to the file's size.
    TempTree file_side{{"x", 9}, {"same", 2}};
    TempTree folder_side{{"x/p", 4}, {"x/q", 5}, {"same", 2}};
    const CompareChanges ab = compared(file_side.root, folder_side.root);
    EXPECT_EQ(ab.only_a, 1u);
    EXPECT_EQ(ab.only_b, 1u);
    EXPECT_EQ(ab.only_a_bytes, 9u);
    EXPECT_EQ(ab.only_b_bytes, 9u);
    EXPECT_EQ(ab.identical, 1u);
    EXPECT_EQ(ab.differ, 0u);
    const CompareChanges ba = compared(folder_side.root, file_side.root);
    EXPECT_EQ(ba.only_a, 1u);
    EXPECT_EQ(ba.only_b, 1u);
    EXPECT_EQ(ba.identical, 1u);
    ASSERT_EQ(ba.entries.size(), 2u);
    for (const ChangeEntry& e : ba.entries)
        EXPECT_EQ(e.is_dir, e.kind == ChangeKind::Removed) << e.path;
}

TEST(CompareScan, AFolderThatCannotBeReadIsCountedApart) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads a folder of mode 000";
    TempTree a{{"locked/f", 5}, {"same", 2}};
    TempTree b{{"locked/f", 5}, {"locked/g", 1}, {"same", 2}};
    std::filesystem::permissions(b.path("locked"), std::filesystem::perms::none);
    const CompareChanges c = compared(a.root, b.root);
    std::filesystem::permissions(b.path("locked"), std::filesystem::perms::owner_all);
    EXPECT_EQ(c.only_a, 0u);
    EXPECT_EQ(c.only_b, 0u);
    EXPECT_EQ(c.identical, 1u);
    EXPECT_EQ(c.unreadable_a, 0u);
    EXPECT_EQ(c.unreadable_b, 1u);
    EXPECT_TRUE(c.entries.empty());
}
