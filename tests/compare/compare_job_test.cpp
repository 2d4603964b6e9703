// The comparison scan job on real folders: A, then B, one message, and a missing side.
#include "compare/compare_job.hpp"

#include "base/worker_pool.hpp"
#include "compare/change_view.hpp"
#include "core/paths.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

using namespace twk;
using namespace twk::test;

TEST(CompareScan, ScansAThenBAndSendsOneMessage) {
    TempTree a{{"same.txt", 10}, {"only_a.bin", 7}};
    TempTree b{{"same.txt", 10}, {"sub/new.txt", 3}};
    CompareScanJob job = spawn_compare_scan(a.root, b.root);
    Recv<CompareScanMsg> got = job.rx.recv();
    ASSERT_EQ(got.status, RecvStatus::Message);
    EXPECT_EQ(got.value->a.name, path_text(a.root));
    EXPECT_EQ(got.value->b.name, path_text(b.root));
    EXPECT_EQ(got.value->a.size, 17u);
    EXPECT_EQ(got.value->b.size, 13u);
    EXPECT_TRUE(job.progress_a->done.load());
    EXPECT_TRUE(job.progress_b->done.load());
    EXPECT_EQ(job.progress_a->files.load(), 2u);
    EXPECT_EQ(job.progress_b->files.load(), 2u);
    EXPECT_EQ(job.rx.recv().status, RecvStatus::Closed);

    ChangeView v = diff_into_change_view(&got.value->a, &got.value->b, "r");
    EXPECT_EQ(v.changes.identical, 1u);
    EXPECT_EQ(v.changes.only_a, 1u);
    EXPECT_EQ(v.changes.only_b, 1u);
}

TEST(CompareScan, AMissingSideIsAnEmptyFolder) {
    TempTree b{{"x.txt", 5}};
    const std::filesystem::path missing = b.root / "no-such-folder";
    JobProgress pa, pb;
    CompareScanMsg msg;
    run_compare_scan(missing, b.root, pa, pb, msg);
    EXPECT_TRUE(msg.a.is_dir);
    EXPECT_TRUE(msg.a.children.empty());
    EXPECT_EQ(msg.b.size, 5u);
    EXPECT_TRUE(pa.done.load() && pb.done.load());
}
