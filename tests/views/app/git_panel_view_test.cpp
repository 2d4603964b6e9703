// The Git changes panel in each of its states, its controls, and the App around it: the toggles
// that show it, the analysis it starts once per view, the poll, and a Trash inside the list.
#include "git/git_job.hpp"
#include "support/app_fixture.hpp"
#include "support/run_command.hpp"
#include "support/temp_tree.hpp"
#include "support/update_server.hpp"
#include "views/git_panel_view.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fmt/format.h>

using namespace twk;
using namespace twk::test;

namespace {

// Wraps the panel in the layout calls it needs, as a closure the harness can run for each frame.
// The state, the limit and the action slot are captured by reference and must outlive the closure;
// a change to them between frames shows in the next one. The time is copied, so it stands still.
std::function<void()> panel(const GitState& git, const u64& limit, double now, PendingAction& out) {
    return [&git, &limit, now, &out] {
        ui::begin_layout();
        ui::begin_panel(git_panel_spec());
        git_panel(git, limit, now, out);
        ui::end_panel();
    };
}

// Lets the tables below list a change by position; the fields not named here keep their defaults.
GitChange change(std::string path, IndexPath ip, u64 size, ChangeKind kind) {
    return {.path = std::move(path), .index_path = std::move(ip), .size = size, .kind = kind};
}

// Leaves the analysis's tree at its default, which is enough for drawing the panel on its own. The
// uncommitted count is given separately because it need not equal the number of listed rows.
GitAnalysis analysis_of(std::vector<GitChange> changes, u64 uncommitted, bool azure = false) {
    return {.changes = std::move(changes), .uncommitted = uncommitted, .is_azure = azure};
}

// Counts list rows by their item kind. The entries of the limit picker are of the same kind, so
// the result is a row count only while the picker is closed.
int rows_drawn(const UiHarness& ui) {
    int n = 0;
    for (const ui::Drawn& d : ui.drawn()) n += d.kind == ui::Kind::Selectable;
    return n;
}

// These texts are named because they are expected in some states and ruled out in others; one
// definition keeps the two sides from drifting apart.
const char* const interrupted = "Git analysis was interrupted.";
const char* const reading = "Reading repository status...";
const char* const azure_note = "Azure push cap: 5 GB";
const char* const legend = "green below 75% · amber near · red at/over";

} // namespace

// Drives the panel without an App through its states: nothing, running, failed and done. The
// hidden column matters as much as the shown one, since it catches a block that leaks from one
// state into another.
TEST(GitPanel, EachStateShowsItsBlock) {
    const std::vector<GitChange> two = {change("big.iso", {0}, 104'857'600, ChangeKind::Added),
                                        change("src/a.c", {1, 0}, 10, ChangeKind::Modified)};
    struct Case {
        const char* what;
        GitState git;
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
    };
    // The running case started at 935 and is drawn at 1000, so 65 s must read as 1m 05s. In the
    // last case big.iso is exactly 100 × 1024² bytes, equal to the default limit, and counts as at
    // the limit, while the 1,234 comes from the analysis and not from its two rows.
    Case cases[] = {
        {"none",
         GitState{},
         {interrupted, "File size limit", "100 MB"},
         {reading, legend, azure_note, "in  /repo"}},
        {"running for 65 s",
         GitState{GitRunning{{}, "/repo", 935.0}},
         {"in  /repo", reading, "elapsed 1m 05s · Tarnwick stays usable while Git works",
          "busy bar"},
         {interrupted, legend, azure_note}},
        {"failed",
         GitState{GitDone{"/repo", {.error = "This folder is not inside a Git repository."}}},
         {"in  /repo", "This folder is not inside a Git repository."},
         {legend, "0 uncommitted file(s) · 0 at/over the limit", azure_note}},
        {"failed after an Azure remote",
         GitState{GitDone{
             "/repo", {.error = "Git could not read the repository status.", .is_azure = true}}},
         {"Git could not read the repository status.", azure_note},
         {legend}},
        {"clean",
         GitState{GitDone{"/repo", analysis_of({}, 0)}},
         {"0 uncommitted file(s) · 0 at/over the limit", legend},
         {interrupted, azure_note}},
        {"two files, one at the limit, on Azure",
         GitState{GitDone{"/repo", analysis_of(two, 1234, true)}},
         {"1,234 uncommitted file(s) · 1 at/over the limit", "big.iso", "src/a.c", "100 MB", "10 B",
          "?", "M", azure_note},
         {interrupted}},
    };
    for (const Case& c : cases) {
        // A new harness for each case, so no popup, scroll position or drawn text carries over
        // from the state before.
        UiHarness ui;
        PendingAction out;
        const u64 limit = default_git_size_limit;
        ui.frame(panel(c.git, limit, 1000.0, out));
        // The title and its icon belong to the panel itself and must be there whatever the state.
        EXPECT_TRUE(ui.has_text("Git changes")) << c.what;
        EXPECT_TRUE(ui.has_text("branch icon")) << c.what;
        for (const char* t : c.shown)
            EXPECT_TRUE(ui.has_text(t)) << c.what << ": " << t << "\n" << ui.dump();
        for (const char* t : c.hidden) EXPECT_FALSE(ui.has_text(t)) << c.what << ": " << t;
        // Drawing a state must not post an action; only a click may.
        EXPECT_FALSE(out) << c.what;
    }
}

// Tests both edges of the colour bands. With a limit of 104,857,600 bytes, 75% is 78,643,200: that
// exact size is already amber, one byte less is green, and the limit itself is red.
TEST(GitPanel, MarksAreColouredBySizeAgainstTheLimit) {
    GitState git{GitDone{"/r", analysis_of({change("red", {0}, 104'857'600, ChangeKind::Removed),
                                            change("amber", {1}, 78'643'200, ChangeKind::Added),
                                            change("green", {2}, 78'643'199, ChangeKind::Modified)},
                                           3)}};
    UiHarness ui;
    PendingAction out;
    const u64 limit = default_git_size_limit;
    ui.frame(panel(git, limit, 0, out));
    // The marks' colours are drawn into the panel's vertex colours; the texts say which mark
    // belongs to which row, in order.
    std::vector<std::string> marks;
    // An added file is marked with a question mark, a modified one with M and a removed one with a
    // minus sign. Collected in drawing order, the marks follow the order of the rows.
    for (const ui::Drawn& d : ui.drawn())
        if (d.text == "?" || d.text == "M" || d.text == "\u2212") marks.push_back(d.text);
    EXPECT_EQ(marks, (std::vector<std::string>{"\u2212", "?", "M"}));
    EXPECT_EQ(git_size_color(104'857'600, limit), (Rgba{224, 72, 72, 255}));
    EXPECT_EQ(git_size_color(78'643'200, limit), (Rgba{232, 166, 55, 255}));
    EXPECT_EQ(git_size_color(78'643'199, limit), (Rgba{68, 184, 112, 255}));
    ImDrawData* dd = ImGui::GetDrawData();
    // Looks for one vertex of exactly this packed colour in what the last frame produced. ImGui
    // keeps this draw data valid until the next frame begins, so no frame may run in between.
    auto painted = [&](Rgba c) {
        const ImU32 want = ui::to_imgui(c);
        for (int l = 0; l < dd->CmdListsCount; ++l)
            for (const ImDrawVert& v : dd->CmdLists[l]->VtxBuffer)
                if (v.col == want) return true;
        return false;
    };
    EXPECT_TRUE(painted({224, 72, 72, 255}));
    EXPECT_TRUE(painted({232, 166, 55, 255}));
    EXPECT_TRUE(painted({68, 184, 112, 255}));
}

TEST(GitPanel, ListShowsTheFirst500RowsAndARowZoomsToItsFolder) {
    std::vector<GitChange> many;
    many.push_back(change("top.txt", {4}, 1'000'000, ChangeKind::Added));
    many.push_back(change("deep/er/file.bin", {0, 2, 7}, 999'999, ChangeKind::Modified));
    // Starts at 2 because two rows precede these, so that fN stands at position N counted from
    // zero. f499 is therefore the 500th row, the last one shown, and f500 the first one cut off.
    for (u32 i = 2; i < 600; ++i)
        many.push_back(change("f" + std::to_string(i), {1, i}, 1000, ChangeKind::Added));
    GitState git{GitDone{"/r", analysis_of(many, 600)}};
    // Tall enough for every row, so the clipper hides none of those the list holds.
    UiHarness ui(1100, 14000);
    PendingAction out;
    const u64 limit = default_git_size_limit;
    auto draw = panel(git, limit, 0, out);
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_EQ(rows_drawn(ui), 500);
    EXPECT_TRUE(ui.has_text("f499"));
    EXPECT_FALSE(ui.has_text("f500"));

    ASSERT_TRUE(ui.click(draw, "deep/er/file.bin"));
    ASSERT_TRUE(out);
    ASSERT_TRUE(std::holds_alternative<act::EnterFolder>(*out));
    // A row's index path names the file, and the action gets it without the last step: {0, 2, 7}
    // is the file, {0, 2} its folder.
    EXPECT_EQ(std::get<act::EnterFolder>(*out).index_path, (IndexPath{0, 2}));
    // The hover text waits for the pointer to move after the click.
    EXPECT_FALSE(ui.has_text("Focus its folder in the sunburst"));
    // One point is enough to count as movement while the pointer stays on the same row.
    ImGui::GetIO().MousePos.x += 1;
    ui.frame(draw);
    EXPECT_TRUE(ui.has_text("Focus its folder in the sunburst"));
    // Emptied so that the next check sees the action of the second click and not the one left from
    // the first.
    out.reset();
    ASSERT_TRUE(ui.click(draw, "top.txt"));
    ASSERT_TRUE(out && std::holds_alternative<act::EnterFolder>(*out));
    // A file directly in the root has a path of one step, so its folder is the empty path, the
    // root itself.
    EXPECT_EQ(std::get<act::EnterFolder>(*out).index_path, IndexPath{});
}

TEST(GitPanel, LimitPickerAndCloseButtonPostTheirActions) {
    GitState git{GitDone{"/r", analysis_of({}, 0)}};
    UiHarness ui;
    PendingAction out;
    const u64 limit = 104'857'600;
    auto draw = panel(git, limit, 0, out);
    ui.frame(draw);
    ASSERT_TRUE(ui.click(draw, "100 MB"));
    ui.frame(draw);
    std::vector<std::string> entries;
    // The analysis has no changes, so the rows found here are the picker's entries and nothing
    // else.
    for (const ui::Drawn& d : ui.drawn())
        if (d.kind == ui::Kind::Selectable) entries.push_back(d.text);
    EXPECT_EQ(entries, (std::vector<std::string>{"1 MB", "10 MB", "50 MB", "100 MB", "500 MB",
                                                 "1 GB", "2 GB", "4 GB", "5 GB"}))
        << ui.dump();
    for (const ui::Drawn& d : ui.drawn())
        if (d.kind == ui::Kind::Selectable) {
            // Exactly the entry that matches the current limit is marked; the comparison also
            // fails if a second one is selected.
            EXPECT_EQ(d.selected, d.text == "100 MB") << d.text;
        }
    ASSERT_TRUE(ui.click(draw, "1 GB"));
    // The panel does not change the limit itself. It posts the choice, and the limit it was given
    // stays as it was.
    ASSERT_TRUE(out && std::holds_alternative<act::SetGitSizeLimit>(*out));
    EXPECT_EQ(std::get<act::SetGitSizeLimit>(*out).bytes, 1'073'741'824u);

    out.reset();
    ui.frame(draw);
    ASSERT_TRUE(ui.click(draw, "\u00d7"));
    ASSERT_TRUE(out);
    // The close button posts the same action as the toggle in the top bar, so hiding the panel has
    // a single path through the App.
    EXPECT_TRUE(std::holds_alternative<act::ToggleGitPanel>(*out));
}

// [SECTION] the App around the panel

namespace {

// Brings the App to a finished scan view by the normal route of action, scan and answer, then
// draws a frame so that the top bar's controls can be found and clicked.
void show_scan(AppFixture& f, const char* root = "/root") {
    f.app->handle_action(act::ScanFolder{root});
    f.finish_scan(sample_tree(root));
    f.ui.run(*f.app);
}

} // namespace

TEST(GitPanelApp, TopBarToggleStartsOneAnalysisPerView) {
    AppFixture f;
    show_scan(f);
    // Switched on beforehand to show that opening the Git panel with its toggle switches Activity
    // off.
    f.app->show_activity = true;
    // The leading blanks are part of this label and have to be in the lookup. The View menu's
    // entry has the same words without them.
    ASSERT_TRUE(f.ui.click(*f.app, "     Git changes"));
    EXPECT_TRUE(f.app->show_git);
    EXPECT_FALSE(f.app->show_activity);
    ASSERT_EQ(f.feed->gits.size(), 1u);
    // The analysis gets the folder and the tree of the view on screen; the trees are compared by
    // content here.
    EXPECT_EQ(f.feed->gits[0].root, "/root");
    EXPECT_EQ(*f.feed->gits[0].tree, sample_tree("/root"));
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text(reading)) << f.ui.dump();
    EXPECT_TRUE(f.ui.find("     Git changes")->selected);

    // Hiding and showing again keeps the running analysis.
    ASSERT_TRUE(f.ui.click(*f.app, "     Git changes"));
    EXPECT_FALSE(f.app->show_git);
    f.ui.run(*f.app);
    EXPECT_FALSE(f.ui.has_text(reading));
    ASSERT_TRUE(f.ui.click(*f.app, "     Git changes"));
    // Still one: the analysis already running for this folder is kept, and a second one is not
    // started beside it.
    EXPECT_EQ(f.feed->gits.size(), 1u);

    // The analysis arrives, the chart and the list show it; hiding and showing keeps it too.
    GitAnalysis a{.tree = sample_tree("/root"),
                  .changes = {change("docs/a.txt", {0, 0}, 30, ChangeKind::Added)},
                  .uncommitted = 1};
    // Answers through the sender the fixture recorded when the job was started, just as the job
    // itself would.
    f.feed->gits[0].tx.send(std::move(a));
    f.ui.run(*f.app, 2);
    ASSERT_TRUE(std::holds_alternative<GitDone>(f.app->git));
    EXPECT_TRUE(f.ui.has_text("docs/a.txt"));
    EXPECT_TRUE(f.ui.has_text("1 uncommitted file(s) · 0 at/over the limit"));
    ASSERT_TRUE(f.ui.click(*f.app, "\u00d7"));
    EXPECT_FALSE(f.app->show_git);
    // Sent as an action instead of a click, so this checks the App's own decision to reuse the
    // finished result.
    f.app->handle_action(act::ToggleGitPanel{});
    EXPECT_TRUE(f.app->show_git);
    EXPECT_EQ(f.feed->gits.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<GitDone>(f.app->git));

    // A row zooms the chart to the file's folder.
    f.ui.run(*f.app);
    ASSERT_TRUE(f.ui.click(*f.app, "docs/a.txt"));
    // The file is at {0, 0}, so the chart moves to {0}, the docs folder.
    EXPECT_EQ(std::get<page::ScanView>(f.app->page).index_path, (IndexPath{0}));

    // Another folder gets its own analysis.
    f.app->git = GitDone{"/elsewhere", {}};
    // The toggle starts an analysis when it shows the panel, so the panel is hidden first. The
    // stored result names another folder and is no answer for this view.
    f.app->show_git = false;
    f.app->handle_action(act::ToggleGitPanel{});
    EXPECT_EQ(f.feed->gits.size(), 2u);
}

// The menu's route to the same panel. It must have the same effect as the top bar's toggle,
// including the start of one analysis.
TEST(GitPanelApp, ViewMenuCheckboxTogglesThePanel) {
    AppFixture f;
    show_scan(f);
    ASSERT_TRUE(f.ui.click(*f.app, "##menu_button"));
    f.ui.run(*f.app);
    const ui::Drawn* view = f.ui.find("View");
    ASSERT_TRUE(view);
    // The submenu opens by resting the pointer on its entry, not by a click, and is given three
    // frames to appear.
    f.ui.move_mouse((view->min.x + view->max.x) / 2, (view->min.y + view->max.y) / 2);
    f.ui.run(*f.app, 3);
    ASSERT_TRUE(f.ui.click(*f.app, "Git changes")) << f.ui.dump();
    EXPECT_TRUE(f.app->show_git);
    EXPECT_EQ(f.feed->gits.size(), 1u);
}

// Follows the analysis through the life of a page: refused before there is a tree, started once
// there is one, dropped when that tree is about to be replaced.
TEST(GitPanelApp, OnlyTheScanViewOpensItAndAScanDropsTheAnalysis) {
    AppFixture f;
    f.app->handle_action(act::ToggleGitPanel{}); // home page
    EXPECT_FALSE(f.app->show_git);
    f.app->handle_action(act::ScanFolder{"/root"});
    f.app->handle_action(act::ToggleGitPanel{}); // still scanning
    EXPECT_FALSE(f.app->show_git);
    // The two refused requests were not remembered either: no analysis was queued for when the
    // scan ends.
    EXPECT_TRUE(f.feed->gits.empty());
    f.finish_scan(sample_tree());
    f.app->handle_action(act::ToggleGitPanel{});
    ASSERT_EQ(f.feed->gits.size(), 1u);
    f.feed->gits[0].tx.send(GitAnalysis{.tree = sample_tree()});
    f.ui.run(*f.app);
    ASSERT_TRUE(std::holds_alternative<GitDone>(f.app->git));

    // A rescan of the viewed folder drops it and hides the panel.
    f.app->handle_action(act::Rescan{});
    // The result describes the old tree and its index paths, so it is cleared when the rescan
    // starts and not when the new tree arrives.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(f.app->git));
    EXPECT_FALSE(f.app->show_git);
    f.finish_scan(sample_tree());
    f.app->handle_action(act::ToggleGitPanel{});
    // Opened again after the rescan, the panel finds no result to reuse and a second analysis
    // starts.
    EXPECT_EQ(f.feed->gits.size(), 2u);
}

TEST(GitPanelApp, AJobThatEndsWithoutAnAnswerReadsAsInterrupted) {
    AppFixture f;
    show_scan(f);
    f.app->handle_action(act::ToggleGitPanel{});
    ASSERT_EQ(f.feed->gits.size(), 1u);
    f.feed->gits.clear(); // the only sender goes: the channel closes
    f.ui.run(*f.app, 2);
    // The App falls back to the same empty state that a panel without an analysis has, and the
    // panel draws that state as interrupted. A closed channel thus ends the wait instead of
    // leaving the busy bar up.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(f.app->git));
    EXPECT_TRUE(f.ui.has_text(interrupted)) << f.ui.dump();
}

TEST(GitPanelApp, TrashInsideTheListTakesItsRowsAndTheOthersFollowTheirFolders) {
    // /r: a (x 40, y 20), b\xff (z 30), c.bin 10; the folder b's name on disk is no UTF-8.
    Node a("a", 60, true, 0, {Node("x", 40, false, 0), Node("y", 20, false, 0)});
    Node b({}, 30, true, 0, {Node("z", 30, false, 0)});
    // The name is stored as raw bytes. In the rows below the byte that is not UTF-8 reads as
    // U+FFFD, so comparing paths also checks that the display form is used on both sides.
    set_entry_name(b, "b\xff");
    Node tree("/r", 100, true, 0, {std::move(a), std::move(b), Node("c.bin", 10, false, 0)});
    // Rows run from the largest file to the smallest, across folders: 40, 30, 20, 10. The files of
    // a folder are therefore not next to each other.
    const std::vector<GitChange> rows = {change("a/x", {0, 0}, 40, ChangeKind::Added),
                                         change("b\uFFFD/z", {1, 0}, 30, ChangeKind::Modified),
                                         change("a/y", {0, 1}, 20, ChangeKind::Added),
                                         change("c.bin", {2}, 10, ChangeKind::Modified)};
    // Trashing folder {0} moves each later sibling up by one: b goes from 1 to 0 and c.bin from 2
    // to 1. Trashing a/x instead leaves a at 60 - 40 = 20, below b's 30, so the order by size
    // becomes b, a, c.bin and a/y goes from {0, 1} to {1, 0}.
    struct Case {
        const char* what;
        IndexPath trashed;
        std::vector<GitChange> want;
    } cases[] = {
        {"a folder holding listed files",
         {0},
         {change("b\uFFFD/z", {0, 0}, 30, ChangeKind::Modified),
          change("c.bin", {1}, 10, ChangeKind::Modified)}},
        // a shrinks to 20 and moves below b: rows inside both folders follow them.
        {"a listed file whose folder then moves",
         {0, 0},
         {change("b\uFFFD/z", {0, 0}, 30, ChangeKind::Modified),
          change("a/y", {1, 0}, 20, ChangeKind::Added),
          change("c.bin", {2}, 10, ChangeKind::Modified)}},
    };
    for (const Case& c : cases) {
        AppFixture f;
        // Reports success without touching the disk, since these paths do not exist. The App's
        // handling after a successful move is what is being tested.
        f.app->services.trash_item = [](const ScannedItem&, bool, u64) -> Result<void> { return {}; };
        f.app->page = page::ScanView{.path = "/r", .tree = share_tree(tree)};
        f.app->show_git = true;
        // The analysis holds its own copy of the tree, separate from the one the page shows. Both
        // have to lose the item and be reordered alike, or a row's index path would fit just one
        // of them.
        f.app->git = GitDone{"/r", GitAnalysis{.tree = tree, .changes = rows, .uncommitted = 4}};
        // Two steps, as in the App: the first names the item and asks, the second carries it out.
        f.app->handle_action(act::AskRecycle{c.trashed});
        f.app->handle_action(act::ConfirmRecycle{});
        ASSERT_TRUE(std::holds_alternative<GitDone>(f.app->git)) << c.what;
        const GitAnalysis& after = std::get<GitDone>(f.app->git).analysis;
        EXPECT_EQ(after.changes, c.want) << c.what;
        const Node& view_tree = *std::get<page::ScanView>(f.app->page).tree;
        for (const GitChange& g : after.changes) {
            // Each row still names its file in both trees, so its click zooms into its folder.
            EXPECT_EQ(breadcrumb(after.tree, g.index_path), g.path) << c.what;
            EXPECT_EQ(breadcrumb(view_tree, g.index_path), g.path) << c.what;
        }
    }

    // While the analysis still runs, the new shape gets a fresh one.
    AppFixture f;
    f.app->services.trash_item = [](const ScannedItem&, bool, u64) -> Result<void> { return {}; };
    f.app->page = page::ScanView{.path = "/r", .tree = share_tree(tree)};
    f.app->handle_action(act::ToggleGitPanel{});
    ASSERT_EQ(f.feed->gits.size(), 1u);
    // The job reads the view's own tree, not a copy of it.
    EXPECT_EQ(f.feed->gits[0].tree, std::get<page::ScanView>(f.app->page).tree);
    f.app->handle_action(act::AskRecycle{{1}});
    f.app->handle_action(act::ConfirmRecycle{});
    // The first job still reads the tree as it was handed over.
    EXPECT_EQ(*f.feed->gits[0].tree, tree);
    ASSERT_EQ(f.feed->gits.size(), 2u);
    EXPECT_EQ(f.feed->gits[1].tree, std::get<page::ScanView>(f.app->page).tree);
    // Folder b was trashed, so a and c.bin remain and c.bin has moved up to index 1.
    ASSERT_EQ(f.feed->gits[1].tree->children.size(), 2u);
    EXPECT_EQ(f.feed->gits[1].tree->children[1].name, "c.bin");
}

// With the real job and a Git that never answers and starts a program of its own: a rescan, a
// re-analysis and the App's end each end the Git they leave behind, with what it started.
TEST(GitPanelApp, NoGitOutlivesItsAnalysis) {
    test::TempTree t{{"bin/", 0}};
    // The fake Git adds one line to this file at each start, which makes it a log of runs that
    // survives the processes.
    const fs::path started = t.path("started");
    // The helper is put in the background before the line is written, so once a run is counted its
    // sleep has been started too. The final wait keeps the fake Git alive until something ends it.
    test::write_file(t.path("bin/git"),
                     "#!/bin/sh\nsleep 1000 &\necho x >> '" + started.string() + "'\nwait\n", 0755);
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string old_path = std::getenv("PATH");
    // Put in front of the old path, so git resolves to the fake one while sh and sleep are still
    // found.
    setenv("PATH", (t.path("bin").string() + ":" + old_path).c_str(), 1);
    // A run writes an x and a line break, two bytes, so half the file's size is the number of
    // runs. A file that does not exist yet counts as none.
    auto runs = [&] { return test::read_file(started).value_or("").size() / 2; };
    // Only the fake Git and what it started: earlier tests of this process may have left
    // helpers of their own running (GLib's test bus keeps a watcher child).
    auto gits = [] {
        std::size_t n = 0;
        for (int pid : test::running_children()) {
            // The kernel ends the name in comm with a line break, hence the one in the comparison.
            // A process that has ended in the meantime gives an empty text and is not counted.
            const std::string comm = test::read_file(fmt::format("/proc/{}/comm", pid)).value_or("");
            n += comm == "git\n" || comm == "sleep\n";
        }
        return n;
    };
    test::AdoptOrphans adopt;
    {
        AppFixture f;
        // Puts the real job in place of the fixture's recorded one, so that actual processes are
        // started and have to be ended.
        f.app->services.spawn_git = [](fs::path root, std::shared_ptr<const Node> tree) {
            return spawn_git_job(std::move(root), std::move(tree));
        };
        show_scan(f);
        f.app->handle_action(act::ToggleGitPanel{});
        EXPECT_TRUE(test::eventually([&] { return runs() == 1; }));
        // One, although sleep runs as well: sleep is a child of the fake Git and not of this
        // process.
        EXPECT_EQ(gits(), 1u);

        f.app->handle_action(act::Rescan{});
        // Waited for, since ending the processes may take a moment after the action returns. Zero
        // covers both names, so a sleep listed as a child of this process would be noticed too.
        EXPECT_TRUE(test::eventually([&] { return gits() == 0; }));
        f.finish_scan(sample_tree());
        f.app->handle_action(act::ToggleGitPanel{});
        EXPECT_TRUE(test::eventually([&] { return runs() == 2; }));

        // The re-analysis after a move to the Trash replaces the running one.
        f.app->start_git_analysis(std::get<page::ScanView>(f.app->page));
        EXPECT_TRUE(test::eventually([&] { return runs() == 3; }));
        // The third run has started and one Git is left, so the one it replaced is gone.
        EXPECT_TRUE(test::eventually([&] { return gits() == 1; }));
        EXPECT_TRUE(std::holds_alternative<GitRunning>(f.app->git));
    }
    // The fixture's scope has just closed with an analysis still running, which makes this the
    // check for the App's own end.
    EXPECT_TRUE(test::eventually([&] { return gits() == 0; }));
    // The environment belongs to the whole process, so the next tests need the old value back.
    setenv("PATH", old_path.c_str(), 1);
}

TEST(GitPanelApp, TopItemsAndTheChartShowTheGitTreeOnlyBesideASuccessfulPanel) {
    // The Git tree: the scanned shape with only docs/a.txt changed (30 B of 45).
    Node git_tree = sample_tree();
    // Sizes change but no node is removed, so index paths stay the same in both trees. Of the 45
    // bytes, docs falls from 35 to 30, its sub folder from 5 to 0, and the other file from 10 to
    // 0.
    git_tree.size = 30;
    git_tree.children[0].size = 30;
    git_tree.children[0].children[1].size = 0;
    git_tree.children[0].children[1].children[0].size = 0;
    git_tree.children[1].size = 0;
    struct Case {
        const char* what;
        std::optional<std::string> error;
        fs::path folder;
        float window_width; // 900 with Old & big open leaves the Git panel no room
        const char* total;
    } cases[] = {
        {"drawn and succeeded", std::nullopt, "/root", 1600, "30 B total"},
        {"not in a repository", "This folder is not inside a Git repository.", "/root", 1600,
         "45 B total"},
        {"left out for room", std::nullopt, "/root", 900, "45 B total"},
        {"another folder's", std::nullopt, "/elsewhere", 1600, "45 B total"},
    };
    for (const Case& c : cases) {
        AppFixture f;
        f.app->page = page::ScanView{.path = "/root", .tree = share_tree(sample_tree())};
        f.app->show_git = true;
        f.app->show_old_big = true;
        // The result is set directly together with its folder, so a case can pair the view of
        // /root with an analysis made for somewhere else.
        f.app->git = GitDone{c.folder, {.tree = git_tree, .error = c.error}};
        ImGui::GetIO().DisplaySize = ImVec2(c.window_width, 740);
        f.ui.run(*f.app, 2);
        EXPECT_TRUE(f.ui.has_text(c.total)) << c.what << "\n" << f.ui.dump();
        // The first segment is docs, with 30 bytes in the Git tree and 35 in the scanned one. The
        // first digit of the expected total tells which tree the case wants, so the chart and the
        // list are held to the same one.
        EXPECT_EQ(f.app->chart_view.layout.front().size, c.total[0] == '3' ? 30u : 35u) << c.what;
    }
}

// The flag that shows the panel is set in both cases; what differs is whether the window has room
// for it. The fading thus tells a panel left out for room from one that is drawn.
TEST(GitPanelApp, ItsToggleFadesWhileThePanelIsLeftOutForRoom) {
    struct Case {
        const char* what;
        float window_width; // 900 with Old & big open leaves the Git panel no room
        bool faded;
    } cases[] = {
        {"drawn", 1600, false},
        {"left out for room", 900, true},
    };
    for (const Case& c : cases) {
        AppFixture f;
        f.app->page = page::ScanView{.path = "/root", .tree = share_tree(sample_tree())};
        f.app->show_git = true;
        f.app->show_old_big = true;
        f.app->git = GitDone{"/root", {.tree = sample_tree()}};
        ImGui::GetIO().DisplaySize = ImVec2(c.window_width, 740);
        f.ui.run(*f.app, 2);
        const ui::Drawn* toggle = nullptr;
        bool panel_drawn = false;
        for (const ui::Drawn& d : f.ui.drawn()) {
            if (d.kind == ui::Kind::Toggle && d.text == "     Git changes") toggle = &d;
            panel_drawn |= d.kind == ui::Kind::Panel && d.text == "##git_changes";
        }
        EXPECT_EQ(panel_drawn, !c.faded) << c.what << "\n" << f.ui.dump();
        ASSERT_TRUE(toggle) << c.what;
        // The label's glyphs and the branch glyph are painted in one colour: the text's, or
        // the weak one while the panel has no room.
        const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
        const ImU32 weak = ImGui::GetColorU32(ImGuiCol_TextDisabled);
        // Counted in both colours, so a label in one colour with its glyph in the other fails: the
        // wrong colour must have no vertex at all and the right one at least one.
        int in_text = 0, in_weak = 0;
        ImDrawData* dd = ImGui::GetDrawData();
        for (int l = 0; l < dd->CmdListsCount; ++l)
            for (const ImDrawVert& v : dd->CmdLists[l]->VtxBuffer) {
                // Limits the count to vertices within the toggle's rectangle, since the same two
                // colours are used for other text in the window.
                if (v.pos.x < toggle->min.x || v.pos.x > toggle->max.x ||
                    v.pos.y < toggle->min.y || v.pos.y > toggle->max.y)
                    continue;
                in_text += v.col == text;
                in_weak += v.col == weak;
            }
        if (c.faded) {
            EXPECT_EQ(in_text, 0) << c.what;
            EXPECT_GT(in_weak, 0) << c.what;
        } else {
            EXPECT_GT(in_text, 0) << c.what;
            EXPECT_EQ(in_weak, 0) << c.what;
        }
    }
}
