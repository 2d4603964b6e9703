// The comparison road through the App: CompareFolders, the poll that builds the comparison
// page, cancelling, replacing and rescanning, with trees delivered by the test.
#include "support/app_fixture.hpp"

#include <gtest/gtest.h>

using namespace twk;
using namespace twk::test;

namespace {

// Builds one side's root folder with the sum of its children's sizes, so children of 5 and 9 give
// 14 and an empty list gives 0.
Node side(std::string root, std::vector<Node> kids) {
    u64 size = 0;
    for (const Node& k : kids) size += k.size;
    return Node(std::move(root), size, true, 0, std::move(kids));
}

} // namespace

TEST(CompareRoad, TwoTreesBecomeTheComparisonPage) {
    AppFixture f;
    // The test sets the clock by hand: started at 100 and finished at 102.5, the comparison must
    // report 2.5 seconds. That value is exact in a float, so plain equality works.
    FakeClock::now = 100;
    // Opens the comparison window first, so its closing can be observed.
    f.app->compare_inputs = CompareInputs{"/a", "/b"};
    f.app->handle_action(act::CompareFolders{"/data/Photos", "/backup/photos"});
    ASSERT_EQ(f.feed->compares.size(), 1u);
    EXPECT_EQ(f.feed->compares[0].a, "/data/Photos");
    EXPECT_FALSE(f.app->compare_inputs); // the window closes
    auto* c = std::get_if<page::Comparing>(&f.app->page);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->started, 100);
    ASSERT_FALSE(f.app->recent.empty());
    EXPECT_EQ(f.app->recent[0], RecentEntry::compare("/data/Photos", "/backup/photos"));

    f.ui.run(*f.app); // nothing yet: still comparing
    EXPECT_TRUE(std::holds_alternative<page::Comparing>(f.app->page));
    FakeClock::now = 102.5;
    f.finish_compare(side("/data/Photos", {Node("a.jpg", 10, false, 0)}),
                     side("/backup/photos", {Node("a.jpg", 12, false, 0)}));
    auto* v = std::get_if<page::CompareView>(&f.app->page);
    ASSERT_TRUE(v);
    // The two folder names differ in case alone, and the tree takes the name from A. Unlike names
    // give "A vs B", as the test of the second comparison shows.
    EXPECT_EQ(v->tree.name, "Photos");
    EXPECT_EQ(v->scan_seconds, 2.5f);
    // The same name with 10 bytes on one side and 12 on the other counts as one differing file.
    EXPECT_EQ(v->changes.differ, 1u);
    ASSERT_EQ(v->changes.entries.size(), 1u);
    EXPECT_EQ(v->changes.entries[0].path, "a.jpg");
    EXPECT_TRUE(v->index_path.empty());
}

TEST(CompareRoad, CancelGoesHomeAndALateResultIsNeverShown) {
    AppFixture f;
    f.app->handle_action(act::CompareFolders{"/a", "/b"});
    // A copy, so the test can still reach the cancel flags and the sender after the App has let go
    // of the job.
    ScanFeed::Compared job = f.feed->compares.back();
    f.app->handle_action(act::CancelScan{});
    EXPECT_TRUE(job.progress_a->cancel.load());
    EXPECT_TRUE(job.progress_b->cancel.load());
    EXPECT_TRUE(std::holds_alternative<page::Home>(f.app->page));
    // Plays a worker that finishes despite the cancel. The App then runs two frames in which it
    // could wrongly pick the result up.
    job.tx.send(compare_scanned("/a", side("/a", {}), "/b", side("/b", {})));
    f.ui.run(*f.app, 2);
    EXPECT_TRUE(std::holds_alternative<page::Home>(f.app->page));
}

TEST(CompareRoad, ASecondComparisonReplacesTheFirst) {
    AppFixture f;
    f.app->handle_action(act::CompareFolders{"/one/x", "/two/x"});
    // Copied now because `back()` will mean the second comparison after the next action.
    ScanFeed::Compared first = f.feed->compares.back();
    f.app->handle_action(act::CompareFolders{"/three", "/four"});
    EXPECT_TRUE(first.progress_a->cancel.load());
    EXPECT_TRUE(first.progress_b->cancel.load());
    // The old result arrives on the first job's own channel, so the App must stay on the comparing
    // page until the second pair is delivered.
    first.tx.send(compare_scanned("/one/x", side("/one/x", {}), "/two/x", side("/two/x", {})));
    f.ui.run(*f.app);
    EXPECT_TRUE(std::holds_alternative<page::Comparing>(f.app->page));
    f.finish_compare(side("/three", {}), side("/four", {}));
    auto* v = std::get_if<page::CompareView>(&f.app->page);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->a, "/three");
    EXPECT_EQ(v->tree.name, "A vs B");
}

TEST(CompareRoad, RescanComparesTheSamePairAgainAndBackReturnsToTheScan) {
    AppFixture f;
    f.app->handle_action(act::ScanFolder{"/root"});
    // Completes the scan before comparing, so there is a scanned folder for Back to return to.
    f.finish_scan(sample_tree("/root"));
    f.app->handle_action(act::CompareFolders{"/a", "/b"});
    f.finish_compare(side("/a", {}), side("/b", {}));
    ASSERT_TRUE(std::holds_alternative<page::CompareView>(f.app->page));
    f.app->handle_action(act::Rescan{});
    ASSERT_EQ(f.feed->compares.size(), 2u);
    EXPECT_EQ(f.feed->compares[1].a, "/a");
    EXPECT_EQ(f.feed->compares[1].b, "/b");
    f.finish_compare(side("/a", {}), side("/b", {}));
    // The rescan put the earlier comparison on the back stack, so it takes two steps to get past
    // both.
    f.app->handle_action(act::Back{}); // the comparison itself, from before the rescan
    EXPECT_TRUE(std::holds_alternative<page::CompareView>(f.app->page));
    f.app->handle_action(act::Back{}); // the scan the comparison was started from
    auto* s = std::get_if<page::Scanning>(&f.app->page);
    ASSERT_TRUE(s);
    // Going back to the scan shows the scanning page for its folder, not the tree delivered
    // earlier.
    EXPECT_EQ(s->path, "/root");
}

TEST(CompareRoad, RevealAndEnterActOnTheComparisonTree) {
    AppFixture f;
    f.app->handle_action(act::CompareFolders{"/a", "/b"});
    f.finish_compare(side("/a", {Node("d", 5, true, 0, {Node("old.txt", 5, false, 0)})}),
                     side("/b", {Node("d", 9, true, 0, {Node("new.txt", 9, false, 0)})}));
    auto* v = std::get_if<page::CompareView>(&f.app->page);
    ASSERT_TRUE(v);
    // d: new.txt (9, only in B) first, old.txt (5, only in A) second.
    f.app->handle_action(act::RevealItem{{0, 1}});
    // Index paths count children from the root: `{0, 0}` is the first child of `d`, here
    // `new.txt`.
    f.app->handle_action(act::RevealItem{{0, 0}});
    f.app->handle_action(act::RevealCompareSide{{0}, 0});
    // The order follows the three actions. Each file is revealed under the side that has it, while
    // `d` exists in both and the 0 picks side A.
    EXPECT_EQ(f.feed->revealed, (std::vector<fs::path>{"/a/d/old.txt", "/b/d/new.txt", "/a/d"}));
    f.app->handle_action(act::EnterFolder{{0}});
    // Entering a folder moves the index path within the same comparison page.
    EXPECT_EQ(std::get<page::CompareView>(f.app->page).index_path, (IndexPath{0}));
}

TEST(CompareRoad, ASideThatCannotBeComparedIsRefusedBeforeAnyScan) {
    AppFixture f;
    // Puts in the check that looks at the disk, so the missing folders are really found missing.
    f.app->services.compare_side_problem = [](const fs::path& p) {
        return compare_side_problem(p);
    };
    const fs::path missing = "/no/such/folder/a", also = "/no/such/folder/b";
    f.app->handle_action(act::CompareFolders{missing, also});
    EXPECT_TRUE(f.feed->compares.empty());
    EXPECT_TRUE(std::holds_alternative<page::Home>(f.app->page));
    // A refused pair must not be remembered either.
    EXPECT_TRUE(f.app->recent.empty());
    // The window comes back with the entered paths and a message for each side, so both problems
    // are seen at once.
    ASSERT_TRUE(f.app->compare_inputs);
    EXPECT_EQ(f.app->compare_inputs->a, "/no/such/folder/a");
    EXPECT_EQ(f.app->compare_inputs->problem_a, "This folder does not exist.");
    EXPECT_EQ(f.app->compare_inputs->problem_b, "This folder does not exist.");
}

TEST(CompareRoad, ARescanWithASideGoneKeepsNoProjectOriginForTheNextComparison) {
    AppFixture f;
    // The page is set directly, as a comparison of two versions that was started from the project
    // at `/p`.
    f.app->page = page::CompareView{.a = "/p/G.1", .b = "/p/G.2", .origin = fs::path("/p")};
    // Reports a problem for G.2 alone, which is enough to refuse the whole rescan.
    f.app->services.compare_side_problem = [](const fs::path& p) {
        return p == "/p/G.2" ? std::optional<std::string>("This folder does not exist.")
                             : std::nullopt;
    };
    f.app->handle_action(act::Rescan{});
    EXPECT_TRUE(f.feed->compares.empty());
    // A refused rescan starts no job that could use up the origin. Left in place, it would be
    // attached to the next comparison.
    EXPECT_FALSE(f.app->compare_origin);

    // Every side passes now, so the unrelated pair `/x` and `/y` starts and must carry no link to
    // the project.
    f.app->services.compare_side_problem = [](const fs::path&) { return std::nullopt; };
    f.app->handle_action(act::CompareFolders{"/x", "/y"});
    auto* c = std::get_if<page::Comparing>(&f.app->page);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->origin);
}
