/*
 * Checks moving an item of a scanned tree to the Trash: how positions are corrected, how the tree
 * shrinks and when the move is refused. Most tests put a scan view into the App, by hand or from a
 * real scan, then send AskRecycle, which opens recycle_confirm, and ConfirmRecycle, which carries
 * out the move. After a success the confirmation is gone, and tree, view, selection, changes and
 * history have to agree again. After a failure it stays open with the reason and the tree is
 * unchanged. An index path holds only for the tree it was taken from, so positions are looked up
 * again after a rescan.
 */
#include "core/file_ops.hpp"
#include "core/paths.hpp"
#include "platform/fs.hpp"
#include "platform/trash.hpp"
#include "platform/words.hpp"
#include "support/app_fixture.hpp"
#include "support/swap_race.hpp"
#include "support/temp_tree.hpp"
#include "views/host_texts.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

using namespace twk;
using namespace twk::test;

// adjust_for_removal edits the path in place and tells what happened to it. Take {1, 4} when {1,
// 2} is removed and its parent moves from 1 to 3: the last step drops from 4 to 3, because an
// earlier sibling is gone, and the first becomes 3, which gives {3, 3}. A path through 2 becomes
// one through 1, since the parent has moved past it.
TEST(IndexPaths, AdjustForRemoval) {
    using R = PathAfterRemoval;
    struct Case {
        IndexPath path;
        Removal removal; // removed, parent_after
        R result;
        IndexPath after;
    } cases[] = {
        {{2, 1}, {{1}, {}}, R::Shifted, {1, 1}},      // through a later sibling
        {{0, 5}, {{1}, {}}, R::Unchanged, {0, 5}},    // through an earlier sibling
        {{1}, {{1}, {}}, R::Inside, {1}},             // the removed item itself
        {{1, 3, 0}, {{1}, {}}, R::Inside, {1, 3, 0}}, // below it
        {{}, {{1}, {}}, R::Unchanged, {}},            // the root
        {{1, 4}, {{1, 2}, {1}}, R::Shifted, {1, 3}},
        {{0, 4}, {{1, 2}, {1}}, R::Unchanged, {0, 4}}, // another parent
        {{1}, {{1, 2}, {1}}, R::Unchanged, {1}},       // an ancestor of the removed item
        // The shrunk parent moved from 1 to 3: the siblings it passed move up, it moves down.
        {{1}, {{1, 2}, {3}}, R::Shifted, {3}},
        {{1, 4}, {{1, 2}, {3}}, R::Shifted, {3, 3}},
        {{1, 2, 7}, {{1, 2}, {3}}, R::Inside, {3, 2, 7}}, // left for the caller, its way moved
        {{2, 0}, {{1, 2}, {3}}, R::Shifted, {1, 0}},
        {{3}, {{1, 2}, {3}}, R::Shifted, {2}},
        {{4, 1}, {{1, 2}, {3}}, R::Unchanged, {4, 1}},
        {{0}, {{1, 2}, {3}}, R::Unchanged, {0}},
        // Two levels moved: the grandparent from 0 to 2, the parent from 1 to 1.
        {{0, 1, 5}, {{0, 1, 4}, {2, 1}}, R::Shifted, {2, 1, 4}},
        {{0, 0}, {{0, 1, 4}, {2, 1}}, R::Shifted, {2, 0}},
        {{2, 9}, {{0, 1, 4}, {2, 1}}, R::Shifted, {1, 9}},
    };
    // The loop variable is not const, because the call changes the path of the case.
    for (Case& c : cases) {
        // Kept for the failure messages, since c.path no longer holds the input after the call.
        IndexPath before = c.path;
        EXPECT_EQ(adjust_for_removal(c.path, c.removal), c.result)
            << ::testing::PrintToString(before);
        EXPECT_EQ(c.path, c.after) << ::testing::PrintToString(before);
    }
}

namespace {
// root: a (x 40, y 20), b (z 30), c.bin 10
Node removal_tree() {
    // The sizes are chosen so that one removal changes the order: without x, a falls from 60 to 20
    // and drops below b with 30. Without y it keeps 40 and stays first.
    Node a("a", 60, true, 0, {Node("x", 40, false, 0), Node("y", 20, false, 0)});
    Node b("b", 30, true, 0, {Node("z", 30, false, 0)});
    return Node("/r", 100, true, 0, {std::move(a), std::move(b), Node("c.bin", 10, false, 0)});
}

std::string name_at(const Node& t, const IndexPath& p) {
    const Node* n = try_node_at_path(t, p);
    return n ? n->name : "<none>";
}

// True when every folder of the tree holds its children largest first.
bool ordered(const Node& tree) {
    // The walk goes over the whole tree. Once a folder is out of order, `ok` stays false whatever
    // follows.
    bool ok = true;
    for_each_node(tree, [&](const Node& n, u32) {
        ok = ok && std::is_sorted(n.children.begin(), n.children.end(), comes_before);
    });
    return ok;
}
} // namespace

// Each case removes one item while the view, the change list and the selection hold index paths
// into the same tree. Afterwards each of them has to lead to the item it named before, or be
// dropped with it.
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
        {"a file whose folder shrinks below its sibling", {0, 0}, {1}, "b"},
    };
    for (const Case& c : cases) {
        AppFixture f;
        // Reports success without touching the disk, so "/r" need not exist.
        f.app->services.trash_item = [](const ScannedItem&, bool, u64) -> Result<void> { return {}; };
        page::ScanView v;
        v.path = "/r";
        v.tree = share_tree(removal_tree());
        v.index_path = c.viewed;
        ChangeList changes;
        // Each entry holds its path as text and as an index path. The text stays fixed, so it can
        // prove the corrected index path further down.
        changes.entries = {ChangeEntry{"b/z", {1, 0}, 30, 30, false, false, ChangeKind::Added},
                           ChangeEntry{"a/x", {0, 0}, 40, 40, false, false, ChangeKind::Added}};
        v.changes = changes;
        f.app->page = std::move(v);
        f.app->selection = Selection{{2}, "c.bin", 0, 0};
        f.app->handle_action(act::AskRecycle{c.removed});
        ASSERT_TRUE(f.app->recycle_confirm) << c.what;
        EXPECT_FALSE(f.app->recycle_confirm->error) << c.what;
        // Set again so that the confirm starts from a known selection, whatever the ask did to it.
        f.app->selection = Selection{{2}, "c.bin", 0, 0};
        f.app->handle_action(act::ConfirmRecycle{});
        ASSERT_FALSE(f.app->recycle_confirm) << c.what;

        const auto& after = std::get<page::ScanView>(f.app->page);
        // In the second case the viewed folder a goes itself, so the view has to fall back to its
        // parent, the root. In the last case a shrinks to 20 and b moves from 1 to 0, and the view
        // has to move with it.
        EXPECT_EQ(name_at(*after.tree, after.index_path), c.viewed_name_after) << c.what;
        for (const ChangeEntry& e : after.changes->entries) {
            if (e.index_path.empty()) continue; // gone with the removed item
            EXPECT_EQ(breadcrumb(*after.tree, e.index_path), e.path) << c.what;
        }
        // When c.bin itself is removed, the selection may be gone. If there is one, it still has
        // to name c.bin.
        if (f.app->selection) {
            EXPECT_EQ(name_at(*after.tree, f.app->selection->index_path), "c.bin") << c.what;
        }
        // The sizes above the removed item have to be reduced as well. Without c.bin, for example,
        // the root holds 60 + 30 = 90.
        u64 sum = 0;
        for (const Node& ch : after.tree->children) sum += ch.size;
        EXPECT_EQ(after.tree->size, sum) << c.what;
        EXPECT_TRUE(ordered(*after.tree)) << c.what;
    }
}

// Runs the same removal with and without a second owner of the tree. A sole owner may edit in
// place, but a tree that a job still holds must not change under it.
TEST(RecycleSelected, TheTreeIsCopiedOnlyWhileAJobStillReadsIt) {
    for (bool held : {false, true}) {
        AppFixture f;
        f.app->services.trash_item = [](const ScannedItem&, bool, u64) -> Result<void> { return {}; };
        page::ScanView v;
        v.path = "/r";
        v.tree = share_tree(removal_tree());
        // A bare address, used only to tell whether the view still shows the same object.
        const Node* before = v.tree.get();
        SharedTree job; // what a job was handed, e.g. the duplicate search of the view
        if (held) job = v.tree;
        f.app->page = std::move(v);
        f.app->handle_action(act::AskRecycle{{2}});
        f.app->handle_action(act::ConfirmRecycle{});

        const auto& after = std::get<page::ScanView>(f.app->page);
        // The same address means the tree was edited in place, which is expected exactly when no
        // job holds it.
        EXPECT_EQ(after.tree.get() == before, !held) << held;
        EXPECT_EQ(after.tree->children.size(), removal_tree().children.size() - 1) << held;
        if (held) {
            EXPECT_EQ(*job, removal_tree()) << "the job's tree stays as it was handed over";
        }
    }
}

// Uses a real scan and the real move, so it covers the file on disk, the Trash's own records and
// the sizes of the folders above.
TEST(RecycleSelected, ARealTrashTakesTheFileAndEveryAncestorShrinks) {
    AppFixture f;
    TempTree t{{"one/two/three/deep.bin", 300}, {"one/keep.bin", 5}};
    f.app->handle_action(act::ScanFolder{t.root});
    JobProgress p;
    // The scan runs here in the test, and its tree is handed over as the result of the scan
    // started two lines above.
    f.finish_scan(scan_folder(t.root, t.root.string(), p));
    auto& v = std::get<page::ScanView>(f.app->page);
    ASSERT_EQ(v.tree->size, 305u);
    // Refers into the tree before the removal, so it is used only up to the ask. The state
    // afterwards is read through one_after.
    const Node& one = v.tree->children[0];
    ASSERT_EQ(one.children[0].name, "two");
    // The four steps lead through one, two and three to deep.bin. Each is the largest child of its
    // folder and therefore at 0.
    f.app->handle_action(act::AskRecycle{{0, 0, 0, 0}});
    ASSERT_TRUE(f.app->recycle_confirm);
    EXPECT_EQ(f.app->recycle_confirm->path, t.path("one/two/three/deep.bin"));
    f.app->handle_action(act::ConfirmRecycle{});
    EXPECT_FALSE(f.app->recycle_confirm);

    EXPECT_FALSE(fs::exists(t.path("one/two/three/deep.bin")));
    // The test run has to set XDG_DATA_HOME. The Trash lies directly below it, with the item under
    // files and its record under info.
    fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
    EXPECT_TRUE(fs::exists(trash / "files" / "deep.bin"));
    EXPECT_TRUE(fs::exists(trash / "info" / "deep.bin.trashinfo"));
    const auto& after = std::get<page::ScanView>(f.app->page);
    // 305 - 300 = 5, and the same 300 bytes come off one, two and three.
    EXPECT_EQ(after.tree->size, 5u);
    const Node& one_after = after.tree->children[0];
    EXPECT_EQ(one_after.size, 5u);
    // two, now empty, moved behind keep.bin: children stay largest first.
    ASSERT_EQ(one_after.children.size(), 2u);
    EXPECT_EQ(one_after.children[0].name, "keep.bin");
    EXPECT_EQ(one_after.children[1].name, "two");
    EXPECT_EQ(one_after.children[1].size, 0u);
    // Emptied folders stay in the tree. Only the node of the removed item itself goes.
    EXPECT_TRUE(one_after.children[1].children[0].children.empty()); // three
}

// Two failures in a row: the window has to stay usable for another attempt and show only the
// newest reason.
TEST(RecycleSelected, FailuresKeepTheWindowWithTheLatestErrorAndTheTreeAsItWas) {
    AppFixture f;
    int attempt = 0;
    f.app->services.trash_item = [&](const ScannedItem&, bool, u64) -> Result<void> {
        // The counter gives each failure its own text, so a message left over from the first
        // attempt would be noticed.
        return Error{"trash: attempt " + std::to_string(++attempt)};
    };
    page::ScanView v;
    v.path = "/r";
    v.tree = share_tree(removal_tree());
    f.app->page = std::move(v);
    f.app->handle_action(act::AskRecycle{{2}});
    f.app->handle_action(act::ConfirmRecycle{});
    ASSERT_TRUE(f.app->recycle_confirm);
    EXPECT_EQ(f.app->recycle_confirm->error, "trash: attempt 1");
    f.app->handle_action(act::ConfirmRecycle{});
    EXPECT_EQ(f.app->recycle_confirm->error, "trash: attempt 2");
    EXPECT_EQ(*std::get<page::ScanView>(f.app->page).tree, removal_tree());
}

// Checks the rule on its own first, then that the App applies it both at the ask and at the
// confirm.
TEST(RecycleSelected, TheSystemRootAndTheHomeFolderAreRefused) {
    EXPECT_EQ(trash_refusal("/"), "The file system root cannot be moved to the Trash.");
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home);
    EXPECT_EQ(trash_refusal(home), "Your home folder cannot be moved to the Trash.");
    // On Linux /proc is a mount point, so it can stand for one without any setup.
    EXPECT_EQ(trash_refusal("/proc"), "A mount point cannot be moved to the Trash.");
    TempTree t{{"f", 1}};
    EXPECT_EQ(trash_refusal(t.path("f")), std::nullopt);

    AppFixture f;
    bool trashed = false;
    f.app->services.trash_item = [&](const ScannedItem&, bool, u64) -> Result<void> {
        trashed = true;
        return {};
    };
    page::ScanView v;
    v.path = "/";
    v.tree = share_tree(Node("/", 1, true, 0, {Node("x", 1, false, 0)}));
    f.app->page = std::move(v);
    // An empty index path names the root of the tree, here "/". The refusal shows as soon as the
    // window opens, before anything has been confirmed.
    f.app->handle_action(act::AskRecycle{{}}); // the scanned root itself
    ASSERT_TRUE(f.app->recycle_confirm);
    EXPECT_EQ(f.app->recycle_confirm->error, "The file system root cannot be moved to the Trash.");
    // Confirming despite the refusal must not reach the service. The window stays open, so the
    // reason remains visible.
    f.app->handle_action(act::ConfirmRecycle{});
    EXPECT_FALSE(trashed);
    EXPECT_TRUE(f.app->recycle_confirm);
}

namespace {
// The position of the child of `n` whose name on disk is `name`.
u32 position_of(const Node& n, std::string_view name) {
    // Compares the name on disk and not the one shown, since two different entries can look the
    // same on the screen.
    for (std::size_t i = 0; i < n.children.size(); ++i)
        if (on_disk_name(n.children[i]) == name) return static_cast<u32>(i);
    ADD_FAILURE() << "no child " << name;
    return 0;
}
} // namespace

// Ties the row to the bytes of the name on disk. Going by the shown name could move the wrong one
// of two entries that look the same.
TEST(RecycleSelected, TheTrashTakesTheEntryTheRowStandsForAmongNamesThatLookAlike) {
    // "a\xFF" is shown as "a" and U+FFFD, exactly like its sibling whose name really is that.
    const std::string stray = "a\xFF", lookalike = "a\xEF\xBF\xBD";
    // Each of the two names is the victim once, so code that always takes the first or the last
    // look-alike fails in one of the rounds.
    for (const std::string& victim : {stray, lookalike}) {
        const std::string& other = victim == stray ? lookalike : stray;
        AppFixture f;
        TempTree t;
        // The sizes 10 and 20 give the two rows different places in the tree, while their shown
        // names are equal.
        write_pattern_file(t.root / stray, 10);
        write_pattern_file(t.root / lookalike, 20);
        f.app->handle_action(act::ScanFolder{t.root});
        JobProgress p;
        f.finish_scan(scan_folder(t.root, t.root.string(), p));
        const auto& v = std::get<page::ScanView>(f.app->page);
        f.app->handle_action(act::AskRecycle{{position_of(*v.tree, victim)}});
        ASSERT_TRUE(f.app->recycle_confirm);
        // The path has to carry the raw bytes of the name, not the replacement character shown for
        // them.
        EXPECT_EQ(f.app->recycle_confirm->path, t.root / victim);
        f.app->handle_action(act::ConfirmRecycle{});
        ASSERT_FALSE(f.app->recycle_confirm);

        EXPECT_FALSE(fs::exists(t.root / victim));
        EXPECT_TRUE(fs::exists(t.root / other)) << "the look-alike went instead";
        const auto& after = std::get<page::ScanView>(f.app->page);
        ASSERT_EQ(after.tree->children.size(), 1u);
        EXPECT_EQ(on_disk_name(after.tree->children[0]), other); // the right node left the tree
    }
}

// The item is changed between ask and confirm. The move may go ahead only if the disk still holds
// the same kind of entry, and for a file the same size, as the scan did.
TEST(RecycleSelected, AnItemChangedOnDiskSinceTheScanIsRefusedAndNothingMoves) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change; // applied to the item after the scan
        const char* error;                           // nothing: the move goes ahead
    } cases[] = {
        {"a folder that is now a file",
         [](const fs::path& p) {
             // The folder is not empty, so it takes remove_all. The file written under its name
             // has the folder's 100 bytes, so the size alone would not give the change away.
             fs::remove_all(p);
             write_pattern_file(p, 100);
         },
         "This is no longer a folder on disk: nothing was moved."},
        {"a file that is now a folder",
         [](const fs::path& p) {
             fs::remove(p);
             fs::create_directory(p);
         },
         "This is no longer a file on disk: nothing was moved."},
        {"a file that is now a link",
         [](const fs::path& p) {
             fs::remove(p);
             // The target exists, as dir lies beside the link. The check has to look at the link
             // itself and not at what it leads to.
             fs::create_symlink("dir", p);
         },
         "This is no longer a file on disk: nothing was moved."},
        {"a file that grew", [](const fs::path& p) { write_pattern_file(p, 2000); },
         "This file is now 2,000 bytes on disk, not 1,000 bytes: nothing was moved."},
        {"a file one byte longer", [](const fs::path& p) { write_pattern_file(p, 1'048'577); },
         "This file is now 1,048,577 bytes on disk, not 1,048,576 bytes: nothing was moved."},
        {"an unchanged file", [](const fs::path&) {}, nullptr},
    };
    for (const Case& c : cases) {
        TempTree t{{"dir/inner.bin", 100}, {"file.bin", 1000}, {"mega.bin", 1'048'576}};
        // The item is picked by the wording of the case: "a folder" at the start means dir, "byte
        // longer" means mega.bin, and the rest use file.bin. A new case has to be worded to match.
        const bool folder = std::string_view(c.what).starts_with("a folder");
        const bool mega = std::string_view(c.what).find("byte longer") != std::string_view::npos;
        const char* name = folder ? "dir" : mega ? "mega.bin" : "file.bin";
        AppFixture f;
        f.app->handle_action(act::ScanFolder{t.root});
        JobProgress p;
        f.finish_scan(scan_folder(t.root, t.root.string(), p));
        const auto& v = std::get<page::ScanView>(f.app->page);
        f.app->handle_action(act::AskRecycle{{position_of(*v.tree, name)}});
        ASSERT_TRUE(f.app->recycle_confirm) << c.what;
        // Has to come after the ask and before the confirm, since this is the gap the check at the
        // confirm covers.
        c.change(t.path(name));
        f.app->handle_action(act::ConfirmRecycle{});
        if (c.error) {
            // symlink_status does not follow links, so in the link case the link itself is looked
            // for.
            EXPECT_TRUE(fs::exists(fs::symlink_status(t.path(name)))) << c.what;
            ASSERT_TRUE(f.app->recycle_confirm) << c.what;
            EXPECT_EQ(f.app->recycle_confirm->error, c.error) << c.what;
            // 100 + 1,000 + 1,048,576 = 1,049,676, the size of the untouched scan. A refused move
            // takes nothing off it.
            EXPECT_EQ(std::get<page::ScanView>(f.app->page).tree->size, 1'049'676u) << c.what;
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(t.path(name)))) << c.what;
            EXPECT_FALSE(f.app->recycle_confirm) << c.what;
        }
    }
}

TEST(RecycleSelected, PathsOutsideTheViewedRootAreNeverActedOn) {
    // Names a damaged or crafted snapshot could bring into a cached view.
    AppFixture f;
    // Both services only write down what they were asked to do, so no real path is touched if a
    // check fails.
    std::vector<fs::path> trashed, revealed;
    f.app->services.trash_item = [&](const ScannedItem& item, bool, u64) -> Result<void> {
        trashed.push_back(item.root);
        return {};
    };
    f.app->services.reveal = [&](const fs::path& p, bool) { revealed.push_back(p); };
    page::ScanView v;
    v.path = "/r";
    // The four names are a step upwards, an absolute path, the folder itself and nothing at all.
    // Joining "/tmp/decoy" to the root would replace the root, as std::filesystem does with an
    // absolute right-hand side.
    v.tree = share_tree(Node("/r", 4, true, 0,
                             {Node("../x", 1, false, 0), Node("/tmp/decoy", 1, false, 0),
                              Node(".", 1, false, 0), Node("", 1, false, 0)}));
    f.app->page = std::move(v);
    for (u32 i = 0; i < 4; ++i) {
        f.app->handle_action(act::AskRecycle{{i}});
        // A refusal may come at the ask, with no window, or at the confirm. Either is accepted as
        // long as nothing reaches the services.
        if (f.app->recycle_confirm) f.app->handle_action(act::ConfirmRecycle{});
        f.app->handle_action(act::RevealItem{{i}});
    }
    EXPECT_TRUE(trashed.empty());
    EXPECT_TRUE(revealed.empty());

    // The operation itself refuses a confirmed path that leaves the root, however it was made.
    f.app->recycle_confirm = RecycleConfirm{{0}, "/r/../etc", "x", std::nullopt, 1, false, "/r"};
    // The confirmation above was put in place by hand, past the checks of the ask. So the refusal
    // here has to come from the confirm step itself.
    f.app->handle_action(act::ConfirmRecycle{});
    ASSERT_TRUE(f.app->recycle_confirm);
    EXPECT_EQ(f.app->recycle_confirm->error,
              "This item does not lie inside the scanned folder: nothing was moved.");
    EXPECT_TRUE(trashed.empty());
}

// The locations in Back and Forward hold index paths too, so a removal has to correct them just
// like the view.
TEST(RecycleSelected, BackAndForwardKeepNamingTheirFoldersAfterARemoval) {
    AppFixture f;
    f.app->services.trash_item = [](const ScannedItem&, bool, u64) -> Result<void> { return {}; };
    // Starts through the action, so that the App records real locations when the test goes from
    // folder to folder.
    f.app->handle_action(act::ScanFolder{"/r"});
    f.finish_scan(removal_tree());
    f.app->handle_action(act::EnterFolder{{1}}); // b
    f.app->handle_action(act::Back{});           // the root; b waits in Forward
    f.app->handle_action(act::EnterFolder{{0}}); // a, which clears Forward...
    f.app->handle_action(act::EnterFolder{{0}});
    f.app->handle_action(act::GoToPathLevel{0}); // ...so build it again: Back holds a, Forward b
    f.app->handle_action(act::EnterFolder{{1}});
    f.app->handle_action(act::Back{});
    ASSERT_EQ(f.app->forward_stack.size(), 1u);
    // Holds only the position {0} and no other hint, so that only a corrected position can lead
    // back to a.
    f.app->back_stack = {HistoryLocation{hist::Scan{"/r", {0}, {}}}}; // a, by position only

    // a falls from 60 to 20 and drops below b with 30. The stored {0} for a therefore has to
    // become {1}, and the {1} for b has to become {0}.
    f.app->handle_action(act::AskRecycle{{0, 0}}); // x: a shrinks below b, and they swap
    f.app->handle_action(act::ConfirmRecycle{});
    ASSERT_FALSE(f.app->recycle_confirm);
    const auto& v = std::get<page::ScanView>(f.app->page);
    EXPECT_EQ(v.tree->children[0].name, "b");
    f.app->handle_action(act::Forward{});
    // Forward held b at its old position 1 and still has to open b, which is now at 0.
    EXPECT_EQ(breadcrumb(*v.tree, std::get<page::ScanView>(f.app->page).index_path), "b");
    f.app->handle_action(act::Back{}); // the root
    f.app->handle_action(act::Back{});
    EXPECT_EQ(breadcrumb(*v.tree, std::get<page::ScanView>(f.app->page).index_path), "a");

    // A location inside the removed item opens at its parent.
    f.app->back_stack = {HistoryLocation{hist::Scan{"/r", {1, 0}, {}}}};
    // After the swap a is at 1. The Back entry {1, 0} points at y inside it, which goes along with
    // a.
    f.app->handle_action(act::AskRecycle{{1}}); // a itself
    f.app->handle_action(act::ConfirmRecycle{});
    ASSERT_FALSE(f.app->recycle_confirm);
    // The empty path is the root, the parent of the removed folder.
    EXPECT_EQ(std::get<hist::Scan>(f.app->back_stack.back().value).index_path, IndexPath{});
}

namespace {
// The App with the real way from a scanned folder to its items, as the program runs it.
void locate_on_disk(AppFixture& f) {
    // Replaces the fixture's own locate_item, so call it before any action whose path has to be
    // checked against the disk.
    f.app->services.locate_item = [](const ScannedItem& item) { return locate_tree_item(item); };
}
} // namespace

// Between ask and confirm a folder above the item is exchanged for a link. The path still resolves
// to a file x, so only a check of each folder on the way can tell the difference.
TEST(RecycleSelected, AFolderOnTheWayThatBecameALinkLeadsNowhere) {
    struct Case {
        const char* what;
        const char* link_to; // relative to the scanned folder's parent
    } cases[] = {
        {"a link to a folder outside the scanned one", "outside"},
        {"a link to a sibling folder inside it", "scanned/other"},
    };
    for (const Case& c : cases) {
        // Each x has 50 bytes, so the size check cannot catch the exchange.
        TempTree t{{"scanned/sub/x", 50},  {"scanned/other/x", 50},     {"scanned/keep", 1},
                   {"outside/x", 50},       {"outside/precious", 7}};
        // Only this folder is scanned. "outside" lies beside it and must stay untouched.
        const fs::path root = t.path("scanned");
        AppFixture f;
        locate_on_disk(f);
        f.app->handle_action(act::ScanFolder{root});
        JobProgress p;
        f.finish_scan(scan_folder(root, root.string(), p));
        const auto& v = std::get<page::ScanView>(f.app->page);
        // Looked up by name, because sub and other have the same size and their order should not
        // matter here.
        const u32 sub = position_of(*v.tree, "sub");
        f.app->handle_action(act::AskRecycle{{sub, 0}});
        ASSERT_TRUE(f.app->recycle_confirm) << c.what;

        // The real folder has to be moved away first, since the link takes over its name.
        fs::rename(t.path("scanned/sub"), t.path("sub.was"));
        fs::create_symlink(t.path(c.link_to), t.path("scanned/sub"));
        f.app->handle_action(act::ConfirmRecycle{});
        ASSERT_TRUE(f.app->recycle_confirm) << c.what;
        EXPECT_EQ(f.app->recycle_confirm->error,
                  "A folder on the way to this item is no longer the folder that was scanned: "
                  "nothing was moved.")
            << c.what;
        // The file behind the link has to be where it was, also when the link leads to a folder
        // inside the scanned one.
        EXPECT_TRUE(fs::exists(t.path(c.link_to) / "x")) << c.what;
        EXPECT_TRUE(fs::exists(t.path("outside/precious"))) << c.what;

        // Showing the item in the file manager is refused for the same reason as moving it.
        f.app->handle_action(act::RevealItem{{sub, 0}});
        EXPECT_TRUE(f.feed->revealed.empty()) << c.what;
        // An item directly in the scanned folder does not pass the link, so it can still be
        // revealed. The refusal covers one way, not the whole view.
        f.app->handle_action(act::RevealItem{{position_of(*v.tree, "keep")}});
        EXPECT_EQ(f.feed->revealed, std::vector<fs::path>{root / "keep"}) << c.what;
    }
}

// The Trash of a scan view while another process exchanges a folder on the way (at each depth)
// with a link to an outside folder of the same shape: nothing outside is ever moved, and each
// try moves the item shown or says why not.
TEST(RecycleSelected, AFolderOnTheWaySwappedForALinkNeverLeadsOutside) {
    // Counts the tries that succeeded. It goes into the test's record and is not checked, because
    // the timing of the race decides how many there are.
    unsigned moved = 0;
    for (const char* swapped : {"scanned/a", "scanned/a/b"}) {
        for (const bool folder : {false, true}) {
            SCOPED_TRACE(fmt::format("{} {}", swapped, folder ? "folder" : "file"));
            // The exchange can hit any moment of the move, so each combination is tried 100 times
            // on a fresh tree.
            for (int attempt = 0; attempt < 100; ++attempt) {
                // Outside has an item at both depths. Whichever folder is exchanged, the rest of
                // the path still resolves there, so a wrong step would find something to move.
                TempTree t{{"scanned/a/b/item/x", 40}, {"outside/b/item/x", 40}, {"outside/item/x", 40}};
                // For the file variant each item folder is replaced by a file of 40 bytes, the
                // size passed to the move below.
                if (!folder) {
                    fs::remove_all(t.path("scanned/a/b/item"));
                    put(t.path("scanned/a/b/item"), std::string(40, 'f'));
                    fs::remove_all(t.path("outside/b/item"));
                    put(t.path("outside/b/item"), std::string(40, 'f'));
                    fs::remove_all(t.path("outside/item"));
                    put(t.path("outside/item"), std::string(40, 'f'));
                }
                // In place of scanned/a the link has to offer b/item, so it leads to outside. In
                // place of scanned/a/b it has to offer item directly, so it leads to outside/b.
                fs::create_directory_symlink(
                    t.path(std::string(swapped) == "scanned/a" ? "outside" : "outside/b"), t.path("link"));
                const auto outside = tree_snapshot(t.path("outside"));
                Result<void> r;
                {
                    // The inner block ends the race before the checks, so they look at a tree that
                    // no longer changes.
                    SwapRace race(t.path(swapped), t.path("link"), 50);
                    // The item is given as the root and the names below it, not as one joined
                    // path, so each step can be checked on the way down.
                    r = trash_tree_item(ScannedItem{t.path("scanned"), {"a", "b", "item"}, false},
                                        folder, folder ? 0 : 40);
                }
                ASSERT_EQ(tree_snapshot(t.path("outside")), outside);
                // The link is back under its own name, so the real folder is in its place again
                // and the checks below look at the scanned tree.
                ASSERT_TRUE(fs::is_symlink(t.path("link")));
                if (r) {
                    EXPECT_FALSE(fs::exists(fs::symlink_status(t.path("scanned/a/b/item"))));
                    ++moved;
                } else {
                    // A try that moves nothing has to give a reason and leave the item where it
                    // was. A silent failure is not accepted.
                    EXPECT_FALSE(r.error().text.empty());
                    EXPECT_TRUE(fs::exists(t.path("scanned/a/b/item"))) << r.error().text;
                }
            }
        }
    }
    RecordProperty("moved", static_cast<int>(moved));
}

TEST(RecycleSelected, ACachedViewOffersOnlyItemsWhoseNamesOnDiskItKnows) {
    // "d\xFF" reads "d" and U+FFFD once stored, exactly like its sibling that is spelled so.
    const std::string stray = "d\xFF", lookalike = "d\xEF\xBF\xBD";
    // Both rounds first check the look-alikes. They then differ in whether plain.bin still exists
    // when the new scan replaces the stored tree.
    for (bool keep_plain : {true, false}) {
        TempTree t;
        write_pattern_file(t.root / stray / "f", 10);
        write_pattern_file(t.root / lookalike / "f", 10);
        write_pattern_file(t.root / "plain.bin", 5);
        AppFixture f;
        locate_on_disk(f);
        f.app->handle_action(act::ScanFolder{t.root});
        JobProgress p;
        f.finish_scan(scan_folder(t.root, t.root.string(), p));
        // The first scan has left a stored tree, so starting the same folder again shows that one
        // until the new result arrives.
        f.app->handle_action(act::ScanFolder{t.root}); // the stored tree shows while it runs
        f.ui.run(*f.app);
        auto* v = std::get_if<page::ScanView>(&f.app->page);
        ASSERT_TRUE(v && shows_cached_tree(*v));

        for (u32 i = 0; i < v->tree->children.size(); ++i) {
            const Node& d = v->tree->children[i];
            // Skips plain.bin. The two folders are the entries whose stored names no longer tell
            // them apart.
            if (!d.is_dir) continue;
            // The file's own name f is exact, but the folder above it is not, so the way to the
            // file on disk is unknown.
            EXPECT_FALSE(item_operations_offered(*v, IndexPath{i, 0}));
            f.app->handle_action(act::AskRecycle{{i, 0}});
            EXPECT_FALSE(f.app->recycle_confirm) << "a lossy name was offered for the Trash";
            f.app->handle_action(act::RevealItem{{i, 0}});
            EXPECT_TRUE(f.feed->revealed.empty());

            // Selects the file directly, so that the frame draws the entry for moving it and its
            // state can be checked.
            f.app->selection = Selection{{i, 0}, "f", 20, 20};
            f.ui.run(*f.app);
            const std::string trash_label = platform::host_words(host_text::move_item);
            const ui::Drawn* entry = f.ui.find(trash_label);
            ASSERT_TRUE(entry) << f.ui.dump();
            // The entry is drawn but disabled, and a click on it must not open the confirmation
            // either.
            EXPECT_FALSE(entry->enabled);
            f.ui.click(*f.app, trash_label);
            EXPECT_FALSE(f.app->recycle_confirm);
            // Cleared so that the next folder and the checks on plain.bin start without a
            // selection.
            f.app->selection.reset();
        }
        EXPECT_TRUE(fs::exists(t.root / stray / "f"));
        EXPECT_TRUE(fs::exists(t.root / lookalike / "f"));

        // A name the stored text spells exactly is offered; when the scan's tree replaces the
        // stored one, the open confirmation stays only on that very entry.
        const u32 plain = position_of(*v->tree, "plain.bin");
        EXPECT_TRUE(item_operations_offered(*v, IndexPath{plain}));
        f.app->handle_action(act::AskRecycle{{plain}});
        ASSERT_TRUE(f.app->recycle_confirm);
        if (!keep_plain) fs::remove(t.root / "plain.bin");
        // It has the same 5 bytes as plain.bin, so in the new tree it can take the position the
        // open confirmation was holding.
        write_pattern_file(t.root / "later.bin", 5); // takes a place among the small ones
        // Hands over the tree of the second scan, which replaces the stored one. From here on the
        // view is read through `live`.
        f.finish_scan(scan_folder(t.root, t.root.string(), p));
        const auto& live = std::get<page::ScanView>(f.app->page);
        ASSERT_FALSE(shows_cached_tree(live));
        if (!keep_plain) {
            // With plain.bin gone, the confirmation has to close, even though its old position may
            // now hold later.bin.
            EXPECT_FALSE(f.app->recycle_confirm) << "the confirmation moved to another entry";
            continue;
        }
        ASSERT_TRUE(f.app->recycle_confirm);
        // The position may have changed with the new tree, so the entry is checked through the
        // confirmation's own index path.
        EXPECT_EQ(on_disk_name(node_at_path(*live.tree, f.app->recycle_confirm->index_path)),
                  "plain.bin");
        f.app->handle_action(act::ConfirmRecycle{});
        EXPECT_FALSE(f.app->recycle_confirm);
        EXPECT_FALSE(fs::exists(t.root / "plain.bin"));
        // Only the confirmed file went; its neighbour of the same size is still there.
        EXPECT_TRUE(fs::exists(t.root / "later.bin"));
    }
}
