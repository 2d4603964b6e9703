// The project page drawn headless in both views (no versions, one, many in branches, stored
// versions), what its clicks post, the finding-changes page and the parent picker.
#include "support/ui_harness.hpp"
#include "ui/keys.hpp"
#include "views/host_texts.hpp"
#include "views/project_page_view.hpp"

#include "platform/words.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <memory>
#include <set>

using namespace twk;
using namespace twk::test;

namespace {

// Null means that nothing was posted or that the action is of another type. The pointer leads into
// the pending action and is gone once the next frame resets it.
template <class A> const A* posted(const PendingAction& p) {
    return p ? std::get_if<A>(&*p) : nullptr;
}

// A fixed clock that is handed to the views, so ages such as "3 d ago" come out the same on each
// run.
constexpr u64 now = 1'700'000'000;

// Draws one project page in either view and keeps the action its last frame posted. The draw
// function holds a pointer to this object, so a host is made in place and not copied or moved.
struct PageHost {
    UiHarness ui{1100, 740};
    page::ProjectPage page{.path = "/games/G"};
    bool graph = true;
    bool job_running = false;
    PendingAction pending;
    std::function<void()> draw = [this] {
        // Without this, an action from an earlier frame would still be there after a click that
        // does nothing, and the checks for "no action" would fail.
        pending.reset();
        ui::begin_layout();
        ui::begin_central_panel("##c");
        // The probe for what the harness does not check: groups and IDs inside the window.
        const int groups = GImGui->GroupStack.Size;
        // Both stack sizes are taken inside the panel and compared before it ends, because the
        // panel may push entries of its own. The view between the two points must pop as much as
        // it pushes.
        const int ids = ImGui::GetCurrentWindow()->IDStack.Size;
        if (graph)
            project_graph_view(page, now, job_running, palette(), pending);
        else
            project_list_view(page, now, job_running, palette(), pending);
        EXPECT_EQ(GImGui->GroupStack.Size, groups) << "a group left open";
        EXPECT_EQ(ImGui::GetCurrentWindow()->IDStack.Size, ids) << "an ID left pushed";
        ui::end_central_panel();
    };

    // The stored sizes run parallel to the versions, one for each at the same index, and start
    // equal to the version's own size. They are read from p before it is moved into the page. A
    // test that wants an archive smaller than its folder changes a single entry afterwards.
    void set(Project p) {
        page.stored_sizes.clear();
        for (const Version& v : p.versions) page.stored_sizes.push_back(v.size);
        page.project = std::move(p);
    }
};

// Finds each widget with exactly this text, where the harness's find returns just one. The
// pointers lead into the harness's record of the frame, so use them before drawing again.
std::vector<const ui::Drawn*> all(const UiHarness& ui, std::string_view text) {
    std::vector<const ui::Drawn*> out;
    for (const ui::Drawn& d : ui.drawn())
        if (d.text == text) out.push_back(&d);
    return out;
}

// A chain of three, the newest current, and a stored pair beside it.
Project small_project() {
    // The numbers give each card a different line about its parent. G.002 is 1572864 bytes (1.50
    // MB) and 12 files above G.001, G.003 is about as much smaller than G.002 with the same number
    // of files, and G.004 is 1000 bytes larger than G.001 with 5 files fewer. G.001 has no time,
    // so it can show no age.
    return {.schema = 1,
            .name = "My Game",
            .engine = "Godot",
            .versions = {
                {.dir_name = "G.001", .size = 1000, .files = 10},
                {.dir_name = "G.002",
                 .version = "2",
                 .display_name = "Alpha",
                 .description = "  first playable build with a rather long description text ",
                 .mtime = now - 3 * 86400,
                 .size = 1000 + 1572864,
                 .files = 22,
                 .parent = "G.001",
                 .tag = "beta"},
                {.dir_name = "G.003",
                 .mtime = now - 86400,
                 .size = 500,
                 .files = 22,
                 .parent = "G.002",
                 .is_current = true},
                {.dir_name = "G.004",
                 .mtime = now - 100,
                 .size = 2000,
                 .files = 5,
                 .parent = "G.001",
                 .archived = true,
                 .archive = "G.004.zip"},
            }};
}

} // namespace

TEST(ProjectPageView, NoVersionsShowsTheHintAndOnlySaveAndTheSwitch) {
    // The heading, the hint and the switch belong to both views, so the same checks run for each.
    for (bool graph : {true, false}) {
        PageHost h;
        h.graph = graph;
        h.set({.schema = 1, .name = "Empty"});
        h.ui.frame(h.draw);
        for (const char* t : {"Empty", "No version sub-folders found yet.",
                              "Add version folders beside this one and Rescan, or use Save "
                              "current version.",
                              "/games/G  \u00b7  engine: generic  \u00b7  0 version(s)  \u00b7  "
                              "0 B total",
                              "Graph", "List", "Sunburst"})
            EXPECT_TRUE(h.ui.has_text(t)) << t << "\n" << h.ui.dump();
        const ui::Drawn* save = h.ui.find("\u2795  Save current version");
        ASSERT_TRUE(save);
        // The button is drawn but greyed, as there is no version to save from. The buttons that
        // work on several versions are left out altogether.
        EXPECT_FALSE(save->enabled);
        EXPECT_FALSE(h.ui.has_text("Enforce naming"));
        EXPECT_FALSE(h.ui.has_text("Compare selected"));
        // The switch: the shown view posts nothing, the other one switches, Sunburst scans.
        const ui::Drawn* g = h.ui.find("Graph");
        const ui::Drawn* l = h.ui.find("List");
        const ui::Drawn* s = h.ui.find("Sunburst");
        EXPECT_EQ(g->selected, graph);
        // From left to right the switch reads Sunburst, List, Graph.
        EXPECT_LT(s->max.x, l->min.x);
        EXPECT_LT(l->max.x, g->min.x);
        // A click on the view already shown finds its button, and so returns true, but must leave
        // no action behind.
        ASSERT_TRUE(h.ui.click(h.draw, graph ? "Graph" : "List"));
        EXPECT_FALSE(h.pending) << graph;
        ASSERT_TRUE(h.ui.click(h.draw, graph ? "List" : "Graph"));
        ASSERT_TRUE(posted<act::SetProjectView>(h.pending));
        EXPECT_EQ(posted<act::SetProjectView>(h.pending)->graph, !graph);
        ASSERT_TRUE(h.ui.click(h.draw, "Sunburst"));
        ASSERT_TRUE(posted<act::ScanFolder>(h.pending));
        EXPECT_EQ(posted<act::ScanFolder>(h.pending)->folder, "/games/G");
    }
}

TEST(ProjectPageView, OneVersionInTheGraph) {
    PageHost h;
    // The version is not marked current and names no parent, yet as the only one it shows both
    // "current" and "origin". 1536 bytes are 1.50 kB.
    h.set({.schema = 1,
           .name = "One",
           .versions = {{.dir_name = "G.001", .size = 1536, .files = 3}}});
    h.ui.frame(h.draw);
    for (const char* t : {"G.001", "current", "origin", "\u00b7 1.50 kB \u00b7 3 files",
                          "tick two versions to compare", "node 0 lane 0"})
        EXPECT_TRUE(h.ui.has_text(t)) << t << "\n" << h.ui.dump();
    // No age without a time.
    for (const ui::Drawn& d : h.ui.drawn())
        EXPECT_EQ(d.text.find(" ago"), std::string::npos) << d.text;
    // Compare and Patch both need a parent to work against, and the first version has none.
    EXPECT_FALSE(h.ui.find("Compare")->enabled);
    EXPECT_FALSE(h.ui.find("Patch")->enabled);

    ASSERT_TRUE(h.ui.click(h.draw, "\u2795  Save current version"));
    ASSERT_TRUE(posted<act::SaveVersion>(h.pending));
    // The actions carry the version's index in the project, not its row on screen. With one
    // version both are 0.
    EXPECT_EQ(posted<act::SaveVersion>(h.pending)->version, 0u);
    ASSERT_TRUE(h.ui.click(h.draw, "Open"));
    ASSERT_TRUE(posted<act::ScanFolder>(h.pending));
    EXPECT_EQ(posted<act::ScanFolder>(h.pending)->folder, "/games/G/G.001");
    // The tick boxes have no visible label. The harness finds them by their ID, which ends in the
    // version's index.
    ASSERT_TRUE(h.ui.click(h.draw, "##tick0"));
    ASSERT_TRUE(posted<act::ToggleVersionTick>(h.pending));
    EXPECT_EQ(posted<act::ToggleVersionTick>(h.pending)->version, 0u);
    ASSERT_TRUE(h.ui.click(h.draw, "Compare")); // greyed: nothing
    EXPECT_FALSE(h.pending);
    ASSERT_TRUE(h.ui.click(h.draw, "Enforce naming"));
    EXPECT_TRUE(posted<act::OpenEnforceNaming>(h.pending));
}

TEST(ProjectPageView, GraphRowsPostTheirVersionsActions) {
    PageHost h;
    h.set(small_project());
    // The archive takes 700 bytes where the folder had 2000, so the row must show both: 700 B of
    // 1.95 kB, as 2000 / 1024 is 1.953.
    h.page.stored_sizes[3] = 700;
    // Indexes of G.003 and G.001. With two versions ticked, "Compare selected" becomes available.
    h.page.ticked = {2, 0};
    h.ui.frame(h.draw);
    // Display order: G.004 (newest), G.003, G.002, G.001.
    for (const char* t :
         {"Alpha", "v2", "[beta]", "archived", "\u00b7 700 B (of 1.95 kB) \u00b7 5 files",
          "\u00b7 3 d ago", "\u00b7 first playable build with a rather long...",
          "comparing the two ticked versions"})
        EXPECT_TRUE(h.ui.has_text(t)) << t << "\n" << h.ui.dump();
    EXPECT_TRUE(h.ui.find("Compare selected")->enabled);
    EXPECT_TRUE(h.ui.find("##tick2")->selected);
    EXPECT_FALSE(h.ui.find("##tick1")->selected);
    // The number after "node" is the version's index and not its row: G.004, index 3, is drawn
    // first and takes lane 0, and the chain that starts with G.003 below it runs in lane 1.
    EXPECT_TRUE(h.ui.has_text("node 3 lane 0"));
    EXPECT_TRUE(h.ui.has_text("node 2 lane 1"));

    // The first "Compare" is G.003's: its parent G.002 is side A.
    ASSERT_TRUE(h.ui.click(h.draw, "Compare"));
    ASSERT_TRUE(posted<act::CompareVersionWithParent>(h.pending));
    // Side a is the parent, index 1 (G.002), and side b the version itself, index 2 (G.003).
    // Swapping them would turn additions into removals.
    EXPECT_EQ(posted<act::CompareVersionWithParent>(h.pending)->a, 1u);
    EXPECT_EQ(posted<act::CompareVersionWithParent>(h.pending)->b, 2u);
    // The first 📂 is the archived G.004's, its zip.
    ASSERT_TRUE(h.ui.click(h.draw, "\U0001F4C2"));
    ASSERT_TRUE(posted<act::RevealPath>(h.pending));
    EXPECT_EQ(posted<act::RevealPath>(h.pending)->target, "/games/G/G.004.zip");
    ASSERT_TRUE(h.ui.click(h.draw, "Extract"));
    ASSERT_TRUE(posted<act::ExtractVersion>(h.pending));
    // Only G.004 is archived, so the one Extract button must carry index 3, although its row is
    // the first on screen.
    EXPECT_EQ(posted<act::ExtractVersion>(h.pending)->version, 3u);
    ASSERT_TRUE(h.ui.click(h.draw, "Compare selected"));
    EXPECT_TRUE(posted<act::CompareTickedVersions>(h.pending));

    // Hover texts name this desktop's things.
    const ui::Drawn* archive = h.ui.find("Archive");
    ASSERT_TRUE(archive);
    h.ui.move_mouse((archive->min.x + archive->max.x) / 2, (archive->min.y + archive->max.y) / 2);
    // The pointer has just moved onto the button, and the hover text is looked for only after a
    // second frame with the pointer at rest.
    h.ui.frame(h.draw);
    h.ui.frame(h.draw);
    EXPECT_TRUE(h.ui.has_text(platform::host_words(host_text::archive_version))) << h.ui.dump();
}

TEST(ProjectPageView, ListCardsShowTheDetails) {
    PageHost h;
    h.graph = false;
    h.set(small_project());
    h.page.stored_sizes[3] = 700;
    h.ui.frame(h.draw);
    // The change of G.003 is 500 - 1573864 = -1573364 bytes, shown as -1.50 MB, and with 22 files
    // on both sides no file count follows. A parent is named by its display name where it has one,
    // so G.002 appears as "Alpha" here while G.001 keeps its folder name.
    for (const char* t : {"Alpha", "G.002", "v2", "3 d ago", "700 B", "(of 1.95 kB)", "22 files",
                          "parent Alpha:  -1.50 MB", "first version (no parent)",
                          "parent G.001:  +1.50 MB, +12 files", "parent G.001:  +1000 B, -5 files",
                          "version 0", "version 3"})
        EXPECT_TRUE(h.ui.has_text(t)) << t << "\n" << h.ui.dump();
    // G.001 has no display name: its folder name is shown once.
    EXPECT_EQ(all(h.ui, "G.001").size(), 1u);
    // The list's own hover texts.
    ASSERT_TRUE(h.ui.click(h.draw, "Save"));
    ASSERT_TRUE(posted<act::SaveVersion>(h.pending));
    // The top card is the archived G.004, index 3, but the first Save found belongs to G.003 at
    // index 2.
    EXPECT_EQ(posted<act::SaveVersion>(h.pending)->version, 2u);
    ImGui::GetIO().MousePos.x += 1;
    h.ui.frame(h.draw);
    EXPECT_TRUE(h.ui.has_text("Snapshot this version as a saved copy; you keep working in it"))
        << h.ui.dump();
    ASSERT_TRUE(h.ui.click(h.draw, "##tick3"));
    ASSERT_TRUE(posted<act::ToggleVersionTick>(h.pending));
    EXPECT_EQ(posted<act::ToggleVersionTick>(h.pending)->version, 3u);
    ASSERT_TRUE(h.ui.click(h.draw, "Edit"));
    ASSERT_TRUE(posted<act::EditVersion>(h.pending));
    // The first Edit is that of the top card, so an archived version can still be edited.
    EXPECT_EQ(posted<act::EditVersion>(h.pending)->version, 3u);
}

TEST(ProjectPageView, ADescriptionOfSeveralLinesKeepsToTheRowsLine) {
    Project p = small_project();
    // Holds a plain line break, a Windows one and one at the end. Each run of white space must
    // become a single space, and the last one must vanish, or the text would spread over the rows
    // below.
    p.versions[1].description = "Fixes:\n* jump\r\n* crash on start\n";
    for (bool graph : {true, false}) {
        PageHost h;
        h.graph = graph;
        h.set(p);
        h.ui.frame(h.draw);
        const std::string line = "Fixes: * jump * crash on start";
        const ui::Drawn* d = h.ui.find(graph ? "\u00b7 " + line : line);
        ASSERT_TRUE(d) << graph << "\n" << h.ui.dump();
        // Below one and a half line heights the text can only be a single line. Comparing the text
        // alone would not show that it had been wrapped.
        EXPECT_LT(d->max.y - d->min.y, 1.5f * ImGui::GetTextLineHeight()) << graph;
    }
}

TEST(ProjectPageView, ManyVersionsInBranchesDrawOnlyTheRowsInView) {
    Project p{.schema = 1, .name = "Big"};
    // From 8 on, each version has the one eight places before it as its parent, and 1 to 7 hang
    // directly on B.000. That makes eight lines from a common base: 17 follows 9, 9 follows 1, and
    // 1 follows 0. The times rise with the index, so B.199 is the newest and B.000 comes last on
    // the page.
    for (int i = 0; i < 200; ++i) {
        Version v{.dir_name = fmt::format("B.{:03}", i), .mtime = now - 1000 + static_cast<u64>(i)};
        if (i >= 8)
            v.parent = fmt::format("B.{:03}", i - 8);
        else if (i > 0)
            v.parent = "B.000";
        // Archived versions are 4, 13, 22 and so on. The patched ones below are 5, 16, 27 and so
        // on, and a few, such as 49, are both.
        if (i % 9 == 4) {
            v.archived = true;
            v.archive = v.dir_name + ".zip";
        }
        if (i % 11 == 5) {
            v.patched = true;
            v.patch = v.dir_name + ".patch.zip";
            // Written in lower case although the folder is B.000. The last check of this test
            // still expects the "patch base" mark, so the base has to be found without regard to
            // case.
            v.patch_base = "b.000";
        }
        p.versions.push_back(std::move(v));
    }
    for (bool graph : {true, false}) {
        PageHost h;
        h.graph = graph;
        h.set(p);
        h.ui.frame(h.draw);
        h.ui.frame(h.draw);
        // Each version drawn has an Edit button, so their number stands for the rows drawn. Of the
        // 200 versions only between 4 and 39 may be drawn, which fails both for an empty page and
        // for one that draws the rows out of view.
        const std::size_t edits = all(h.ui, "Edit").size();
        EXPECT_GT(edits, 3u) << graph;
        EXPECT_LT(edits, 40u) << graph;
        // Scrolled to the end, the oldest version (the base of every line) is drawn.
        ImGuiWindow* scroll = nullptr;
        // The scrolling area is a child window, and Dear ImGui puts the parent's name and an ID
        // around the name given, so it is found by the part in between.
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).find("##versions") != std::string_view::npos) scroll = w;
        ASSERT_TRUE(scroll);
        // Dear ImGui limits the target to the real end of the content, so a huge number means "the
        // bottom". It applies the target when the window next begins, hence the frames that
        // follow.
        ImGui::SetScrollY(scroll, 1e9f);
        h.ui.frame(h.draw);
        h.ui.frame(h.draw);
        EXPECT_TRUE(h.ui.has_text(graph ? "node 0 lane 0" : "version 0")) << graph;
        EXPECT_TRUE(h.ui.has_text("patch base"));
    }
}

TEST(ProjectPageView, HoverTextsNamingTheSystemAreInTheHostTable) {
    // A first version, one with a parent and an archived one, because the buttons offered and
    // their hover texts depend on the version's state.
    const Project p{.schema = 1,
                    .versions = {{.dir_name = "A"},
                                 {.dir_name = "B", .parent = "A"},
                                 {.dir_name = "C", .archived = true, .archive = "C.zip"}}};
    for (ButtonPlace place : {ButtonPlace::Graph, ButtonPlace::List})
        for (std::size_t i = 0; i < p.versions.size(); ++i)
            for (const VersionButton& b :
                 version_buttons(p, "/p", i, p.parent_link(i), true, place)) {
                // A text that the table leaves alone names nothing of the system and needs no
                // entry. One that changes must be in the host table, because the test of that
                // table reads only what is listed there.
                if (platform::host_words(b.hover) == b.hover) continue;
                EXPECT_NE(std::find(host_text::all.begin(), host_text::all.end(), b.hover),
                          host_text::all.end())
                    << b.hover;
            }
}

TEST(ProjectPageView, FindingChanges) {
    UiHarness ui;
    PendingAction out;
    // Captured by reference, so the test moves the clock forward by assigning to it between
    // frames.
    double elapsed = 0.05;
    auto draw = [&] {
        out.reset();
        ui::begin_layout();
        ui::begin_central_panel("##c");
        // After 0.05 s, 10 files would come to 200 files/s, a number that says little so early.
        // The page must show 0 until more time has passed.
        finding_changes_page("/games/G/G.002", elapsed, 10, 1024, "/games/G", palette(), out);
        ui::end_central_panel();
    };
    ui.frame(draw);
    for (const char* t : {"Finding changes...", "/games/G/G.002", "busy bar",
                          "10 files \u00b7 1 kB \u00b7 0 files/s"})
        EXPECT_TRUE(ui.has_text(t)) << t << "\n" << ui.dump();
    // Now the rate is 10 / 2 = 5 files/s.
    elapsed = 2;
    ui.frame(draw);
    EXPECT_TRUE(ui.has_text("10 files \u00b7 1 kB \u00b7 5 files/s")) << ui.dump();
    ASSERT_TRUE(ui.click(draw, "Cancel"));
    ASSERT_TRUE(posted<act::OpenProject>(out));
    // Cancel goes back to the project's folder, the fifth argument, and not to the version folder
    // named in the heading.
    EXPECT_EQ(posted<act::OpenProject>(out)->folder, "/games/G");
}

TEST(ProjectPageView, ParentPicker) {
    UiHarness ui;
    std::string parent;
    bool enabled = true;
    // Each pair holds the folder name that is stored and the label that is shown.
    const std::vector<std::pair<std::string, std::string>> choices = {{"G.001", "G.001  (first)"},
                                                                      {"G.002", "Alpha (G.002)"}};
    auto draw = [&] {
        ui::begin_layout();
        ui::begin_central_panel("##c");
        edit_parent_picker(enabled, parent, choices);
        ui::end_central_panel();
    };
    struct Case {
        const char* parent;
        const char* shown;
    };
    // An empty or blank parent means that it is inferred. A known folder name shows its label, and
    // an unknown one such as "Gone.7" is shown as it stands, so that a parent whose folder is
    // missing does not look like "Auto".
    for (const Case& c : {Case{"", "Auto (inferred)"}, Case{"  ", "Auto (inferred)"},
                          Case{"G.002", "Alpha (G.002)"}, Case{"Gone.7", "Gone.7"}}) {
        parent = c.parent;
        ui.frame(draw);
        const ui::Drawn* combo = ui.find(c.shown);
        ASSERT_TRUE(combo) << c.parent << "\n" << ui.dump();
        EXPECT_EQ(combo->kind, ui::Kind::Combo);
    }
    // Open it and pick a version, then "Auto (inferred)" again.
    parent = "";
    ui.frame(draw);
    ASSERT_TRUE(ui.click(draw, "Auto (inferred)"));
    ui.frame(draw); // the pop-up is measured in its first frame and placed in the next
    ASSERT_TRUE(ui.find("Alpha (G.002)")) << ui.dump();
    ASSERT_TRUE(ui.click(draw, "Alpha (G.002)"));
    // The folder name is stored, not the label that was clicked.
    EXPECT_EQ(parent, "G.002");
    ui.frame(draw);
    // The closed box now shows the chosen label, so this click opens the list again and picks
    // nothing.
    ASSERT_TRUE(ui.click(draw, "Alpha (G.002)"));
    ui.frame(draw);
    const std::vector<const ui::Drawn*> autos = all(ui, "Auto (inferred)");
    ASSERT_FALSE(autos.empty()) << ui.dump();
    ASSERT_TRUE(ui.click(draw, "Auto (inferred)"));
    // Choosing "Auto" stores an empty string, which is the first case above.
    EXPECT_EQ(parent, "");
    // Disabled, a click opens nothing.
    enabled = false;
    parent = "G.001";
    ui.frame(draw);
    ASSERT_TRUE(ui.click(draw, "G.001  (first)"));
    // The closed box shows G.001, so the other label could only come from an open list.
    EXPECT_FALSE(ui.find("Alpha (G.002)"));
}

TEST(ProjectPageView, TabGoesThroughAVersionRowFromLeftToRight) {
    for (bool graph : {true, false}) {
        SCOPED_TRACE(graph ? "graph" : "list");
        PageHost h;
        h.graph = graph;
        h.set(small_project());
        // Keeps the page's own draw function, so that the new one can call it and then handle Tab
        // within the same frame, once the widgets of that frame have been drawn.
        const std::function<void()> page_draw = h.draw;
        const std::function<void()> draw = [&] {
            page_draw();
            ui::move_focus_on_tab();
        };
        h.ui.frame(draw);
        h.ui.frame(draw);
        // The widgets the focus visits, in Tab order, with where each lies.
        std::vector<std::pair<std::string, ImVec2>> visited;
        // Press and release get a frame each, so that every round counts as a new key press. The
        // walk normally ends when the focus is back at its first stop; 80 is only a limit for a
        // focus that never returns.
        for (int i = 0; i < 80; ++i) {
            h.ui.key_down(key_tab, true);
            h.ui.frame(draw);
            h.ui.key_down(key_tab, false);
            h.ui.frame(draw);
            const ui::Drawn* d = h.ui.focused();
            if (!d) continue;
            // Text alone cannot tell when the round is complete, because each row has buttons of
            // the same name. The position must match as well.
            if (!visited.empty() && visited.front().first == d->text &&
                visited.front().second.x == d->min.x && visited.front().second.y == d->min.y)
                break;
            visited.emplace_back(d->text, d->min);
        }
        // Within each version row (one line of widgets), every stop lies right of the one
        // before it: the tick box first, then the buttons in their order on screen.
        int rows = 0;
        for (std::size_t k = 0; k < visited.size(); ++k) {
            // A tick box opens a version's row. The stops after it belong to the row until the
            // next tick box or until one lies more than 30 pixels higher or lower, which leaves
            // out widgets elsewhere on the page.
            if (!visited[k].first.starts_with("##tick")) continue;
            ++rows;
            float last_x = visited[k].second.x;
            for (std::size_t j = k + 1;
                 j < visited.size() && !visited[j].first.starts_with("##tick"); ++j) {
                if (std::abs(visited[j].second.y - visited[k].second.y) > 30) break;
                EXPECT_GT(visited[j].second.x, last_x) << visited[j].first;
                last_x = visited[j].second.x;
            }
        }
        // One row for each version of the small project. Without this count, a focus that never
        // reached a tick box would pass the loop unchecked.
        EXPECT_EQ(rows, 4);
    }
}

// While a project job runs (of this project or another), nothing on the page starts another:
// the buttons that would are greyed, in both views; the others stay as they were.
TEST(ProjectPageView, AJobRunningGreysEveryButtonThatStartsOne) {
    // The labels of the buttons that start a job, shared by both views. A new button that starts
    // one must be added here, or the comparison below expects it to stay enabled.
    const std::set<std::string> starters{"Archive", "Patch",   "Branch",
                                         "Save",    "Extract", "Restore",
                                         "\u2795  Save current version"};
    for (bool graph : {true, false}) {
        std::vector<std::pair<std::string, bool>> idle, busy;
        for (bool running : {false, true}) {
            PageHost h;
            h.graph = graph;
            h.job_running = running;
            Project p = small_project();
            // The small project has plain and archived versions but no patched one. This one is
            // added so that the buttons of a patched version are compared as well.
            p.versions.push_back({.dir_name = "G.005", .mtime = now - 50, .size = 10,
                                  .parent = "G.003", .patched = true, .patch_base = "G.003"});
            h.set(p);
            h.ui.frame(h.draw);
            h.ui.frame(h.draw);
            auto& buttons = running ? busy : idle;
            for (const ui::Drawn& d : h.ui.drawn())
                if (d.kind == ui::Kind::Button) buttons.emplace_back(d.text, d.enabled);
        }
        // The two runs are compared place by place, so a running job may not add, remove or
        // reorder buttons, only grey them.
        ASSERT_EQ(idle.size(), busy.size()) << graph;
        std::set<std::string> seen;
        for (std::size_t k = 0; k < idle.size(); ++k) {
            ASSERT_EQ(idle[k].first, busy[k].first) << graph;
            const bool starts = starters.count(idle[k].first) == 1;
            if (starts) seen.insert(idle[k].first);
            // A starter must be greyed during the job, whatever it was before. Each other button
            // must keep the state it had without the job, greyed or not.
            EXPECT_EQ(busy[k].second, starts ? false : idle[k].second)
                << idle[k].first << " graph=" << graph;
        }
        // Each label in the set must have been met in this view. Otherwise a renamed button would
        // drop out of the check without a failure.
        EXPECT_EQ(seen, starters) << graph;
        // Some of them are enabled without a job, so greying them is the job's doing.
        EXPECT_TRUE(std::any_of(idle.begin(), idle.end(), [&](const auto& b) {
            return starters.count(b.first) && b.second;
        }));
    }
}

// A page with its model uses it: a model of another project shows that project's order.
TEST(ProjectPageView, ThePagesModelIsUsedWhenItHasOne) {
    PageHost h;
    h.graph = false;
    const Project p = small_project();
    h.set(p);
    ProjectPageModel m = project_page_model(p);
    // The reversed order, oldest first, is one the page would not work out from this project
    // itself. Cards in this order can therefore only come from the model it was given.
    std::reverse(m.order.begin(), m.order.end());
    h.page.model = std::make_shared<const ProjectPageModel>(m);
    h.ui.frame(h.draw);
    h.ui.frame(h.draw);
    // The cards in the model's order, top to bottom.
    std::vector<float> tops;
    for (std::size_t i : m.order) {
        // Each card carries its version's index, so it can be found wherever the model puts it.
        // The four cards must fit in the window together, as one out of view would not be found.
        const ui::Drawn* card = h.ui.find(fmt::format("version {}", i));
        ASSERT_TRUE(card) << i << "\n" << h.ui.dump();
        tops.push_back(card->min.y);
    }
    EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end()));
}
