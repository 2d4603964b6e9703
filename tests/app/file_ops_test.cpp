#include "platform/trash.hpp"
#include "scan/file_ops.hpp"
#include "scan/paths.hpp"
#include "support/app_fixture.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace twk;
using namespace twk::test;

TEST(IndexPaths, AdjustForRemoval) {
    using R = PathAfterRemoval;
    struct Case {
        IndexPath path;
        IndexPath removed;
        R result;
        IndexPath after;
    } cases[] = {
        {{2, 1}, {1}, R::Shifted, {1, 1}},      // through a later sibling
        {{0, 5}, {1}, R::Unchanged, {0, 5}},    // through an earlier sibling
        {{1}, {1}, R::Inside, {1}},             // the removed item itself
        {{1, 3, 0}, {1}, R::Inside, {1, 3, 0}}, // below it
        {{}, {1}, R::Unchanged, {}},            // the root
        {{1, 4}, {1, 2}, R::Shifted, {1, 3}},
        {{0, 4}, {1, 2}, R::Unchanged, {0, 4}}, // another parent
        {{1}, {1, 2}, R::Unchanged, {1}},       // an ancestor of the removed item
    };
    for (Case& c : cases) {
        EXPECT_EQ(adjust_for_removal(c.path, c.removed), c.result);
        EXPECT_EQ(c.path, c.after);
    }
}

namespace {
// root: a (x 40, y 20), b (z 30), c.bin 10
Node removal_tree() {
    Node a("a", 60, true, 0, {Node("x", 40, false, 0), Node("y", 20, false, 0)});
    Node b("b", 30, true, 0, {Node("z", 30, false, 0)});
    return Node("/r", 100, true, 0, {std::move(a), std::move(b), Node("c.bin", 10, false, 0)});
}

std::string name_at(const Node& t, const IndexPath& p) {
    const Node* n = try_node_at_path(t, p);
    return n ? n->name : "<none>";
}
} // namespace

TEST(RecycleSelected, EveryHeldIndexPathStillNamesItsItem) {
    struct Case {
        const char* what;
        IndexPath removed;
        IndexPath viewed;
        std::string viewed_name_after; // the view's folder afterwards
    } cases[] = {
        {"an earlier sibling of the viewed folder", {0}, {1}, "b"},
        {"the viewed folder's ancestor", {0}, {0}, "/r"},
        {"a file inside the viewed folder", {0, 1}, {0}, "a"},
        {"a later sibling", {2}, {1}, "b"},
    };
    for (const Case& c : cases) {
        AppFixture f;
        f.app->services.move_to_trash = [](const fs::path&) -> Result<void> { return {}; };
        page::ScanView v;
        v.path = "/r";
        v.tree = removal_tree();
        v.index_path = c.viewed;
        ChangeList changes;
        changes.entries = {ChangeEntry{"b/z", {1, 0}, 30, 30, false, false, ChangeKind::Added},
                           ChangeEntry{"a/x", {0, 0}, 40, 40, false, false, ChangeKind::Added}};
        v.changes = changes;
        f.app->page = std::move(v);
        f.app->selection = Selection{{2}, "c.bin", 0, 0};
        f.app->handle_action(act::AskRecycle{c.removed});
        ASSERT_TRUE(f.app->recycle_confirm) << c.what;
        EXPECT_FALSE(f.app->recycle_confirm->error) << c.what;
        f.app->selection = Selection{{2}, "c.bin", 0, 0};
        f.app->handle_action(act::ConfirmRecycle{});
        ASSERT_FALSE(f.app->recycle_confirm) << c.what;

        const auto& after = std::get<page::ScanView>(f.app->page);
        EXPECT_EQ(name_at(after.tree, after.index_path), c.viewed_name_after) << c.what;
        for (const ChangeEntry& e : after.changes->entries) {
            if (e.index_path.empty()) continue; // gone with the removed item
            EXPECT_EQ(breadcrumb(after.tree, e.index_path), e.path) << c.what;
        }
        if (f.app->selection) {
            EXPECT_EQ(name_at(after.tree, f.app->selection->index_path), "c.bin") << c.what;
        }
        u64 sum = 0;
        for (const Node& ch : after.tree.children) sum += ch.size;
        EXPECT_EQ(after.tree.size, sum) << c.what;
    }
}

TEST(RecycleSelected, ARealTrashTakesTheFileAndEveryAncestorShrinks) {
    AppFixture f;
    f.app->services.move_to_trash = [](const fs::path& p) { return platform::move_to_trash(p); };
    TempTree t{{"one/two/three/deep.bin", 300}, {"one/keep.bin", 5}};
    f.app->handle_action(act::ScanFolder{t.root});
    JobProgress p;
    f.finish_scan(scan_folder(t.root, t.root.string(), p));
    auto& v = std::get<page::ScanView>(f.app->page);
    ASSERT_EQ(v.tree.size, 305u);
    const Node& one = v.tree.children[0];
    ASSERT_EQ(one.children[0].name, "two");
    f.app->handle_action(act::AskRecycle{{0, 0, 0, 0}});
    ASSERT_TRUE(f.app->recycle_confirm);
    EXPECT_EQ(f.app->recycle_confirm->path, t.path("one/two/three/deep.bin"));
    f.app->handle_action(act::ConfirmRecycle{});
    EXPECT_FALSE(f.app->recycle_confirm);

    EXPECT_FALSE(fs::exists(t.path("one/two/three/deep.bin")));
    fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
    EXPECT_TRUE(fs::exists(trash / "files" / "deep.bin"));
    EXPECT_TRUE(fs::exists(trash / "info" / "deep.bin.trashinfo"));
    const auto& after = std::get<page::ScanView>(f.app->page);
    EXPECT_EQ(after.tree.size, 5u);
    EXPECT_EQ(after.tree.children[0].size, 5u);                                   // one
    EXPECT_EQ(after.tree.children[0].children[0].size, 0u);                       // two
    EXPECT_TRUE(after.tree.children[0].children[0].children[0].children.empty()); // three
}

TEST(RecycleSelected, FailuresKeepTheWindowWithTheLatestErrorAndTheTreeAsItWas) {
    AppFixture f;
    int attempt = 0;
    f.app->services.move_to_trash = [&](const fs::path&) -> Result<void> {
        return Error{"trash: attempt " + std::to_string(++attempt)};
    };
    page::ScanView v;
    v.path = "/r";
    v.tree = removal_tree();
    f.app->page = std::move(v);
    f.app->handle_action(act::AskRecycle{{2}});
    f.app->handle_action(act::ConfirmRecycle{});
    ASSERT_TRUE(f.app->recycle_confirm);
    EXPECT_EQ(f.app->recycle_confirm->error, "trash: attempt 1");
    f.app->handle_action(act::ConfirmRecycle{});
    EXPECT_EQ(f.app->recycle_confirm->error, "trash: attempt 2");
    EXPECT_EQ(std::get<page::ScanView>(f.app->page).tree, removal_tree());
}

TEST(RecycleSelected, TheSystemRootAndTheHomeFolderAreRefused) {
    EXPECT_EQ(trash_refusal("/"), "The file system root cannot be moved to the Trash.");
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home);
    EXPECT_EQ(trash_refusal(home), "Your home folder cannot be moved to the Trash.");
    EXPECT_EQ(trash_refusal("/proc"), "A mount point cannot be moved to the Trash.");
    TempTree t{{"f", 1}};
    EXPECT_EQ(trash_refusal(t.path("f")), std::nullopt);

    AppFixture f;
    bool trashed = false;
    f.app->services.move_to_trash = [&](const fs::path&) -> Result<void> {
        trashed = true;
        return {};
    };
    page::ScanView v;
    v.path = "/";
    v.tree = Node("/", 1, true, 0, {Node("x", 1, false, 0)});
    f.app->page = std::move(v);
    f.app->handle_action(act::AskRecycle{{}}); // the scanned root itself
    ASSERT_TRUE(f.app->recycle_confirm);
    EXPECT_EQ(f.app->recycle_confirm->error, "The file system root cannot be moved to the Trash.");
    f.app->handle_action(act::ConfirmRecycle{});
    EXPECT_FALSE(trashed);
    EXPECT_TRUE(f.app->recycle_confirm);
}
