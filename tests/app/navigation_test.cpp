#include "support/app_fixture.hpp"

#include <gtest/gtest.h>

using namespace twk;
using namespace twk::test;

namespace {
// A scan view of /root, entered directly.
void show_scan(AppFixture& f, const char* root = "/root") {
    f.app->handle_action(act::ScanFolder{root});
    f.finish_scan(sample_tree(root));
}
const page::ScanView& view(const AppFixture& f) {
    return std::get<page::ScanView>(f.app->page);
}
} // namespace

TEST(Navigation, EnteringFoldersRecordsHistoryAndAnimatesButNotForTheSameFolder) {
    AppFixture f;
    show_scan(f);
    std::size_t back = f.app->back_stack.size();
    f.app->handle_action(act::EnterFolder{{0}});
    EXPECT_EQ(view(f).index_path, (IndexPath{0}));
    EXPECT_EQ(f.app->back_stack.size(), back + 1);
    ASSERT_TRUE(f.app->zoom_anim);
    f.app->zoom_anim.reset();
    f.app->handle_action(act::EnterFolder{{0}}); // the folder already shown
    EXPECT_EQ(f.app->back_stack.size(), back + 1);
    EXPECT_FALSE(f.app->zoom_anim);

    // Files, stale paths and leaving the tree are not entered.
    for (IndexPath bad : {IndexPath{1}, IndexPath{0, 0}, IndexPath{0, 7}, IndexPath{5, 0}}) {
        f.app->handle_action(act::EnterFolder{bad});
        EXPECT_EQ(view(f).index_path, (IndexPath{0}));
    }
    EXPECT_EQ(f.app->back_stack.size(), back + 1);

    f.app->handle_action(act::EnterFolder{{0, 1}});
    f.app->handle_action(act::GoToPathLevel{1});
    EXPECT_EQ(view(f).index_path, (IndexPath{0}));
    f.app->handle_action(act::GoToPathLevel{5}); // at or beyond the depth: nothing
    EXPECT_EQ(view(f).index_path, (IndexPath{0}));
    f.app->handle_action(act::GoUp{});
    EXPECT_TRUE(view(f).index_path.empty());
}

TEST(Navigation, UpAtTheRootScansTheParentButNotAboveTheFileSystemRoot) {
    AppFixture f;
    show_scan(f, "/data/photos");
    f.app->handle_action(act::GoUp{});
    ASSERT_TRUE(std::holds_alternative<page::Scanning>(f.app->page));
    EXPECT_EQ(f.feed->scans.back().path, "/data");
    EXPECT_EQ(f.app->back_stack.back(), (HistoryLocation{hist::Scan{"/data/photos", {}}}));

    AppFixture g;
    show_scan(g, "/");
    std::size_t scans = g.feed->scans.size();
    g.app->handle_action(act::GoUp{});
    EXPECT_EQ(g.feed->scans.size(), scans);
    EXPECT_TRUE(std::holds_alternative<page::ScanView>(g.app->page));
}

TEST(Navigation, BackAndForwardBetweenHomeAndAFolderView) {
    AppFixture f;
    show_scan(f);
    f.app->handle_action(act::EnterFolder{{0}});
    f.app->handle_action(act::GoHome{});
    ASSERT_TRUE(std::holds_alternative<page::Home>(f.app->page));

    // Back restores the folder view: its tree is gone, so it is scanned anew at its root.
    f.app->handle_action(act::Back{});
    ASSERT_TRUE(std::holds_alternative<page::Scanning>(f.app->page));
    EXPECT_EQ(f.app->forward_stack.size(), 1u);
    f.finish_scan(sample_tree());
    EXPECT_TRUE(view(f).index_path.empty());

    // Back while the tree is loaded walks within it.
    f.app->handle_action(act::EnterFolder{{0, 1}});
    f.app->handle_action(act::Back{});
    EXPECT_TRUE(view(f).index_path.empty());
    f.app->handle_action(act::Forward{});
    EXPECT_EQ(view(f).index_path, (IndexPath{0, 1}));
    f.app->handle_action(act::Forward{}); // nothing left
    EXPECT_EQ(view(f).index_path, (IndexPath{0, 1}));
}

TEST(Navigation, BackWithEmptyHistoryIsUpAndAScanningPageIsNeverRecorded) {
    AppFixture f;
    show_scan(f);
    f.app->handle_action(act::EnterFolder{{0}});
    f.app->back_stack.clear();
    f.app->handle_action(act::Back{});
    EXPECT_TRUE(view(f).index_path.empty());

    f.app->handle_action(act::ScanFolder{"/other"});
    f.app->handle_action(act::Back{}); // from a running scan
    EXPECT_TRUE(f.app->forward_stack.empty());
}

TEST(Navigation, BackHistoryKeepsTheNewestHundredAndSkipsDuplicates) {
    AppFixture f;
    show_scan(f);
    for (int i = 0; i < 101; ++i)
        f.app->handle_action(act::EnterFolder{i % 2 ? IndexPath{} : IndexPath{0}});
    EXPECT_EQ(f.app->back_stack.size(), back_history_limit);
    f.app->forward_stack.push_back(HistoryLocation{hist::Home{}});
    f.app->push_history(); // the current location equals the newest entry: not pushed again
    EXPECT_EQ(f.app->back_stack.size(), back_history_limit);
    EXPECT_TRUE(f.app->forward_stack.empty()); // but Forward is still cleared
}

TEST(Navigation, HistoryEqualityComparesPathsByComponent) {
    EXPECT_EQ((HistoryLocation{hist::Scan{"/a/b/", {1}}}),
              (HistoryLocation{hist::Scan{"/a//b", {1}}}));
    EXPECT_NE((HistoryLocation{hist::Scan{"/a/b", {1}}}),
              (HistoryLocation{hist::Scan{"/a/B", {1}}}));
    EXPECT_NE((HistoryLocation{hist::Scan{"/a", {1}}}),
              (HistoryLocation{hist::Scan{"/a", {1, 0}}}));
    EXPECT_NE((HistoryLocation{hist::Home{}}), (HistoryLocation{hist::Project{"/a"}}));
    // The project a comparison came from travels along but is not part of its identity.
    EXPECT_EQ((HistoryLocation{hist::Compare{"/a", "/b", {}, fs::path("/p")}}),
              (HistoryLocation{hist::Compare{"/a", "/b", {}, std::nullopt}}));
}

TEST(Navigation, RestoringAComparisonKeepsItsProjectOrigin) {
    AppFixture f;
    HistoryLocation l{hist::Compare{"/a", "/b", {}, fs::path("/projects/game")}};
    f.app->restore_location(l);
    // The comparison starts again and its page carries the project it came from.
    auto* c = std::get_if<page::Comparing>(&f.app->page);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->a, "/a");
    EXPECT_EQ(c->origin, fs::path("/projects/game"));
    EXPECT_FALSE(f.app->compare_origin);
}

TEST(Navigation, RelaunchArgumentsReopenTheView) {
    AppFixture f;
    EXPECT_TRUE(f.app->relaunch_args().empty());
    f.app->handle_action(act::ScanFolder{"/root"});
    EXPECT_EQ(f.app->relaunch_args(), (std::vector<std::string>{"/root"}));
    f.finish_scan(sample_tree());
    EXPECT_EQ(f.app->relaunch_args(), (std::vector<std::string>{"/root"}));
    f.app->page = page::CompareView{"/a", "/b"};
    EXPECT_EQ(f.app->relaunch_args(), (std::vector<std::string>{"--compare", "/a", "/b"}));
    f.app->page = page::ProjectPage{"/p"};
    EXPECT_TRUE(f.app->relaunch_args().empty());
}

TEST(Navigation, ASavedFolderThatIsGoneOpensAtItsNearestRemainingAncestor) {
    AppFixture f;
    show_scan(f);
    f.app->handle_action(act::EnterFolder{{0, 1}}); // docs/sub
    f.app->handle_action(act::GoHome{});
    f.app->handle_action(act::ScanFolder{"/root"});
    Node smaller = sample_tree();
    smaller.children[0].children.pop_back(); // sub is gone
    f.finish_scan(smaller);
    // Back twice leads to the old docs/sub entry of the same root: docs is what remains.
    f.app->back_stack.push_back(HistoryLocation{hist::Scan{"/root", {0, 1}}});
    f.app->handle_action(act::Back{});
    EXPECT_EQ(view(f).index_path, (IndexPath{0}));
    f.app->back_stack.push_back(HistoryLocation{hist::Scan{"/root", {7, 7}}});
    f.app->handle_action(act::Back{});
    EXPECT_TRUE(view(f).index_path.empty());
}

namespace {
// A cached view of `tree` whose scan behind it the test finishes with deliver().
struct CachedView {
    Sender<ScanMsg> tx;
    std::shared_ptr<JobProgress> progress;
    void deliver(AppFixture& f, Node fresh) {
        progress->done = true;
        tx.send(ScanMsg{std::move(fresh)});
        f.ui.run(*f.app); // the rescan's tree in, its post-scan answer in the same frame
    }
};
CachedView show_cached(AppFixture& f, Node tree) {
    auto [tx, rx] = make_channel<ScanMsg>();
    auto progress = std::make_shared<JobProgress>();
    page::ScanView v;
    v.rescan = page::RunningScan{std::nullopt, std::move(rx), 0, progress};
    v.path = tree.name;
    v.tree = share_tree(std::move(tree));
    f.app->page = std::move(v);
    return {std::move(tx), progress};
}
// sample_tree with c.bin grown past docs, so the two swap places.
Node reordered_tree() {
    Node t = sample_tree();
    std::swap(t.children[0], t.children[1]);
    t.children[0].size = 100;
    t.size = 135;
    return t;
}
} // namespace

TEST(Navigation, BackAfterARescanFindsItsFolderByNameAndElseItsNearestAncestor) {
    for (bool sub_survives : {true, false}) {
        AppFixture f;
        show_scan(f);
        f.app->handle_action(act::EnterFolder{{0}});
        f.app->handle_action(act::EnterFolder{{0, 1}}); // docs/sub
        f.app->handle_action(act::Rescan{});            // docs/sub becomes a Back entry
        Node fresh = reordered_tree();
        if (!sub_survives) fresh.children[1].children.pop_back();
        f.finish_scan(std::move(fresh));
        ASSERT_EQ(view(f).tree->children[1].name, "docs");
        f.app->handle_action(act::Back{});
        EXPECT_EQ(breadcrumb(*view(f).tree, view(f).index_path),
                  sub_survives ? "docs/sub" : "docs");
    }
}

TEST(Navigation, TheSelectionFollowsItsItemByNameWhenARescanReplacesACachedView) {
    AppFixture f;
    CachedView cached = show_cached(f, sample_tree());
    f.app->handle_action(act::EnterFolder{{0}});
    f.app->selection = Selection{{0, 1}, "sub", 0, 0};
    f.app->handle_action(act::AskRecycle{{0, 0}}); // a.txt
    f.app->selection = Selection{{0, 1}, "sub", 0, 0};
    cached.deliver(f, reordered_tree());
    ASSERT_FALSE(view(f).rescan);
    ASSERT_EQ(view(f).tree->children[0].name, "c.bin"); // the fresh tree is in
    EXPECT_EQ(breadcrumb(*view(f).tree, view(f).index_path), "docs");
    ASSERT_TRUE(f.app->selection);
    EXPECT_EQ(breadcrumb(*view(f).tree, f.app->selection->index_path), "docs/sub");
    ASSERT_TRUE(f.app->recycle_confirm);
    EXPECT_EQ(breadcrumb(*view(f).tree, f.app->recycle_confirm->index_path), "docs/a.txt");

    // An item the fresh tree no longer has is no longer selected.
    AppFixture g;
    CachedView other = show_cached(g, sample_tree());
    g.app->selection = Selection{{0, 1, 0}, "deep.bin", 0, 0};
    Node fresh = reordered_tree();
    fresh.children[1].children[1].children.clear();
    other.deliver(g, std::move(fresh));
    EXPECT_FALSE(g.app->selection);
}

TEST(ScanHandlers, ACachedViewsScanIsCancelledByANewScanRescanAndHome) {
    struct Case {
        const char* what;
        Action action;
    } cases[] = {{"a new scan", act::ScanFolder{"/other"}},
                 {"Rescan", act::Rescan{}},
                 {"Home", act::GoHome{}}};
    for (const Case& c : cases) {
        AppFixture f;
        CachedView cached = show_cached(f, sample_tree());
        f.app->handle_action(c.action);
        EXPECT_TRUE(cached.progress->cancel.load()) << c.what;
    }
    // Moving within the cached view leaves its scan running.
    AppFixture f;
    CachedView cached = show_cached(f, sample_tree());
    f.app->handle_action(act::EnterFolder{{0}});
    EXPECT_FALSE(cached.progress->cancel.load());
}
