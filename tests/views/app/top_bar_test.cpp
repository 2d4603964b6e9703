/*
 * Checks the path functions behind the address bar directly, then the top bar and the main menu
 * through an App drawn frame by frame. The functions get hand-built trees and, where needed, a
 * path style and an existence check, so Windows rules run without a Windows disk. The view tests
 * change the App by an action or a click, run frames and look the drawn items up by their text.
 * What is on screen follows a change only after another frame. Scans are recorded by the fixture's
 * feed, and the test hands over the finished tree itself.
 */
#include "app/address.hpp"
#include "support/app_fixture.hpp"
#include "support/temp_tree.hpp"
#include "ui/keys.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace twk;
using namespace twk::test;
using W = PathStyle;

namespace {
// The order matters: the action starts the scan, finish_scan supplies its tree, and the last frame
// draws the view that the callers look at.
void show_scan(AppFixture& f, const char* root = "/root") {
    f.app->handle_action(act::ScanFolder{root});
    f.finish_scan(sample_tree(root));
    f.ui.run(*f.app);
}
} // namespace

// The index path {0, 0} leads to "Documents" and then "Work"; the file "x" below them gets no
// crumb.
TEST(AddressBar, CrumbsRunFromTheFileSystemRootThroughTheViewedFolder) {
    Node tree(
        "/home/bob", 2, true, 0,
        {Node("Documents", 2, true, 0, {Node("Work", 2, true, 0, {Node("x", 2, false, 0)})})});
    std::vector<AddressCrumb> crumbs = address_crumbs("/home/bob", tree, {0, 0});
    std::vector<std::string> labels;
    for (const AddressCrumb& c : crumbs) labels.push_back(c.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"/", "home", "bob", "Documents", "Work"}));
    // Folders above the scanned one are not in the tree, so their crumbs carry a path to scan
    // instead of a level.
    EXPECT_EQ(std::get<AddressCrumb::Path>(crumbs[0].target).folder, "/");
    EXPECT_EQ(std::get<AddressCrumb::Path>(crumbs[1].target).folder, "/home");
    // A level is the number of index steps below the scanned folder: "bob" is crumb 2 and level 0,
    // "Work" is crumb 4 and level 2.
    for (std::size_t k = 2; k < 5; ++k)
        EXPECT_EQ(std::get<AddressCrumb::Level>(crumbs[k].target).level, k - 2);

    // When the file system root is itself the scanned folder, it appears once, as level 0 and not
    // as a path.
    std::vector<AddressCrumb> root_only = address_crumbs("/", Node("/", 0, true, 0), {});
    ASSERT_EQ(root_only.size(), 1u);
    EXPECT_EQ(root_only[0].label, "/");
    EXPECT_EQ(std::get<AddressCrumb::Level>(root_only[0].target).level, 0u);
}

TEST(AddressBar, ElidingKeepsFirstAndLastAndARunBeforeTheLast) {
    // Uncut, these take 250 plus four gaps of 10, so 290: they fit in 1000 but not in 250.
    std::vector<float> w = {30, 40, 50, 60, 70};
    const float gap = 10, dots = 12;
    struct Case {
        std::vector<float> widths;
        float avail;
        std::vector<std::size_t> shown;
    } cases[] = {
        {w, 1000, {0, 1, 2, 3, 4}},
        {{500, 500}, 10, {0, 1}}, // fewer than three: never elided
        // need = 12 + 10 + 30 + 70 + 20 = 142; + 60 + 10 = 212 keeps crumb 3; + 60 = 272 > 250
        {w, 250, {0, 3, 4}},
        {w, 100, {0, 4}}, // even first and last do not fit: both stay
    };
    for (const Case& c : cases)
        EXPECT_EQ(visible_crumbs(c.widths, gap, dots, c.avail), c.shown) << c.avail;
}

TEST(AddressBar, TypedPathsResolveToAViewOrAScan) {
    // Windows texts resolve with the Windows rule and an injected file system.
    std::set<std::string> win = {"C:\\Users\\bob", "C:\\Users\\bob\\Documents", "D:\\"};
    // This compares the exact text, case included, so any case folding seen below comes from the
    // lookup in the tree.
    auto win_exists = [&](const fs::path& p) { return win.count(p.native()) > 0; };
    Node bob("C:\\Users\\bob", 1, true, 0,
             {Node("documents", 1, true, 0, {Node("f", 1, false, 0)})});
    // The mixed separators and the spaces around names reduce to "C:\Users\bob\Documents". The
    // tree spells that folder "documents", so index 0 is reached only by ignoring case.
    auto r = resolve_typed_path("C:/Users > bob/ Documents", "C:\\Users\\bob", bob, win_exists,
                                W::Windows);
    ASSERT_TRUE(r);
    EXPECT_EQ(std::get<act::EnterFolder>(*r).index_path, (IndexPath{0})); // ASCII case folded
    // A bare drive gets its backslash, as only "D:\" is in the set. It lies outside the scanned
    // folder, so the answer is a scan.
    r = resolve_typed_path("D:", "C:\\Users\\bob", bob, win_exists, W::Windows);
    ASSERT_TRUE(r);
    EXPECT_EQ(std::get<act::ScanFolder>(*r).folder, "D:\\");
    EXPECT_EQ(normalize_typed_path("C:/a>b", W::Windows), "C:\\a\\b");
    // Without the Windows style a backslash is an ordinary character of a name, so only ">" is
    // turned into a separator here.
    EXPECT_EQ(normalize_typed_path("/a>b\\c"), "/a/b\\c");

    // Host paths against a real tree: the nearest existing folder, the root kept absolute.
    TempTree t{{"docs/sub/f.txt", 1}, {"other/", 0}};
    Node tree(t.root.string(), 1, true, 0,
              {Node("docs", 1, true, 0, {Node("sub", 1, true, 0, {Node("f.txt", 1, false, 0)})})});
    auto exists = [](const fs::path& p) { return fs::exists(p); };
    std::string root = t.root.string();
    // An empty index path means the scanned folder itself, and no action means the text leads
    // nowhere. For ".../missing/deeper" the last two names do not exist, so the answer falls back
    // to "docs/sub", which is {0, 0}.
    struct Case {
        std::string typed;
        std::optional<Action> want;
    } cases[] = {
        {root + "/docs/sub", act::EnterFolder{{0, 0}}},
        {root + " > docs/ sub /missing/deeper", act::EnterFolder{{0, 0}}},
        {root, act::EnterFolder{{}}},
        {root + "/other", act::ScanFolder{t.path("other")}}, // on disk but not in the tree
        {"/", act::ScanFolder{"/"}},
        {"  / // ", act::ScanFolder{"/"}},
        {"   ", std::nullopt},
        {" > ", act::ScanFolder{"/"}}, // ">" is a separator too
        {"relative-name-that-does-not-exist", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<Action> got = resolve_typed_path(c.typed, t.root, tree, exists);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.typed;
        if (!got) continue;
        // Both must hold the same kind of action before the std::get calls below, which throw on a
        // mismatch.
        ASSERT_EQ(got->index(), c.want->index()) << c.typed;
        if (auto* e = std::get_if<act::EnterFolder>(&*got))
            EXPECT_EQ(e->index_path, std::get<act::EnterFolder>(*c.want).index_path) << c.typed;
        else
            EXPECT_EQ(std::get<act::ScanFolder>(*got).folder,
                      std::get<act::ScanFolder>(*c.want).folder)
                << c.typed;
    }
}

TEST(TopBar, HomePageControls) {
    AppFixture f;
    f.ui.run(*f.app, 2);
    const ui::Drawn* home = f.ui.find("  ");
    ASSERT_TRUE(home) << f.ui.dump();
    EXPECT_FALSE(home->enabled);
    EXPECT_FALSE(f.ui.find("\u25C0")->enabled); // no history yet
    EXPECT_FALSE(f.ui.find("\u25B6")->enabled);
    EXPECT_FALSE(f.ui.has_text("\U0001F4C1  Projects"));
    f.app->handle_action(act::SetEnableProjects{true});
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("\U0001F4C1  Projects"));
    EXPECT_FALSE(f.ui.has_text("Old & big"));
}

TEST(TopBar, ScanViewControlsPostTheirActions) {
    AppFixture f;
    show_scan(f);
    EXPECT_TRUE(f.ui.find("  ")->enabled);
    // The scan was started from the home page, so there is a page to go back to.
    EXPECT_TRUE(f.ui.find("\u25C0")->enabled);
    EXPECT_FALSE(f.ui.has_text("Activity")); // no change list
    EXPECT_TRUE(f.ui.find("Duplicates")->enabled);
    ASSERT_TRUE(f.ui.click(*f.app, "\U0001F552  Old & big"));
    EXPECT_TRUE(f.app->show_old_big);
    // The click changes the App at once, but the button is drawn as selected only in the next
    // frame.
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.find("\U0001F552  Old & big")->selected);
    ASSERT_TRUE(f.ui.click(*f.app, "\u27F3  Rescan"));
    EXPECT_TRUE(std::holds_alternative<page::Scanning>(f.app->page));
    // The first of the two scans is the one show_scan started.
    EXPECT_EQ(f.feed->scans.size(), 2u);

    // While a rescan runs behind a cached view, Duplicates waits for it.
    page::ScanView cached;
    cached.path = "/root";
    cached.tree = share_tree(sample_tree());
    // Nothing is sent through rescan_tx, so the rescan stays unfinished during the frames below.
    auto [rescan_tx, rescan_rx] = make_channel<ScanMsg>();
    cached.rescan =
        page::RunningScan{std::nullopt, std::move(rescan_rx), 0, std::make_shared<JobProgress>()};
    f.app->page = std::move(cached);
    f.ui.run(*f.app);
    const ui::Drawn* dups = f.ui.find("Duplicates");
    ASSERT_TRUE(dups);
    EXPECT_FALSE(dups->enabled);
    // Hovering the disabled toggle says why it is disabled.
    f.ui.move_mouse((dups->min.x + dups->max.x) / 2, (dups->min.y + dups->max.y) / 2);
    f.ui.run(*f.app, 2);
    EXPECT_TRUE(f.ui.has_text("Available once the scan finishes")) << f.ui.dump();
    // Moving the mouse out of the window keeps the hover text from staying up over the next part.
    f.ui.move_mouse(-1, -1);

    // Breadcrumb links go to their level or scan an ancestor.
    f.app->page = page::ScanView{};
    auto& v = std::get<page::ScanView>(f.app->page);
    v.path = "/root";
    v.tree = share_tree(sample_tree());
    // The view is two levels deep, so "docs" is level 1, and clicking it keeps only the first
    // index.
    v.index_path = {0, 1};
    f.ui.run(*f.app, 2);
    ASSERT_TRUE(f.ui.click(*f.app, "docs")) << f.ui.dump();
    // The page is fetched again because the click may have replaced the one v refers to.
    EXPECT_EQ(std::get<page::ScanView>(f.app->page).index_path, (IndexPath{0}));
}

TEST(MainMenu, ChooseFolderScansThePickedFolderAndViewShowsThePagePanels) {
    AppFixture f;
    f.app->services.pick_folder = [] { return std::optional<fs::path>("/picked"); };
    f.ui.run(*f.app, 2);
    // ImGui does not show text after "##", so such a button is found by its id.
    ASSERT_TRUE(f.ui.click(*f.app, "##menu_button"));
    f.ui.run(*f.app);
    ASSERT_TRUE(f.ui.has_text("Settings...")) << f.ui.dump();
    EXPECT_TRUE(f.ui.has_text("Check for updates"));
    // Hovering View opens it: on the home page without projects there is nothing to show.
    const ui::Drawn* view = f.ui.find("View");
    f.ui.move_mouse((view->min.x + view->max.x) / 2, (view->min.y + view->max.y) / 2);
    f.ui.run(*f.app, 3);
    const ui::Drawn* none = f.ui.find("No panels on this page");
    ASSERT_TRUE(none) << f.ui.dump();
    EXPECT_FALSE(none->enabled);

    // Hovering another entry of the open menu switches submenus, which takes some frames before
    // its items can be clicked.
    const ui::Drawn* file = f.ui.find("File");
    f.ui.move_mouse((file->min.x + file->max.x) / 2, (file->min.y + file->max.y) / 2);
    f.ui.run(*f.app, 3);
    ASSERT_TRUE(f.ui.click(*f.app, "Choose folder...")) << f.ui.dump();
    ASSERT_TRUE(std::holds_alternative<page::Scanning>(f.app->page));
    EXPECT_EQ(f.feed->scans.back().path, "/picked");
}

TEST(MainMenu, UpdateItemFollowsTheSharedState) {
    AppFixture f;
    f.app->update_state->set(update::Checking{true});
    f.ui.run(*f.app, 2);
    ASSERT_TRUE(f.ui.click(*f.app, "##menu_button"));
    f.ui.run(*f.app);
    ASSERT_TRUE(f.ui.find("Checking for updates..."));
    EXPECT_FALSE(f.ui.find("Checking for updates...")->enabled);
    // The menu is still open, so its item has to follow the new state in the next frame without
    // another click.
    f.app->update_state->set(update::Ready{"0.11"});
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("Restart to update to 0.11"));
}

TEST(TopBar, TheFirstKeyTypedAfterTheClickReplacesTheSelectedPath) {
    AppFixture f;
    f.app->handle_action(act::ScanFolder{"/root"});
    f.finish_scan(sample_tree());
    f.ui.run(*f.app, 2);
    ASSERT_TRUE(f.ui.click(*f.app, "##address_empty"));
    ASSERT_TRUE(f.app->address_edit);
    // An idle window draws only the frames that input brings or the App asks for: those the
    // field needs to take the focus, and no more.
    int asked = 0;
    // The limit turns an App that keeps asking for frames into a failed check instead of an
    // endless loop.
    while (f.app->frame_wants_repaint && asked < 10) {
        f.ui.run(*f.app);
        ++asked;
    }
    EXPECT_LT(asked, 10);
    // ImGui queues the character for the next frame. It replaces "/root" only if the field has the
    // focus and its whole text is selected by then; otherwise the old path would remain.
    ImGui::GetIO().AddInputCharacter('u');
    f.ui.run(*f.app);
    ASSERT_TRUE(f.app->address_edit);
    EXPECT_EQ(*f.app->address_edit, "u");
    EXPECT_FALSE(f.app->frame_wants_repaint);
}
