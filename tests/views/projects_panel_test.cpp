// The versioned-projects panel, the Mark window and the message window drawn headless: their
// texts, the cards and what a click posts.
#include "support/ui_harness.hpp"
#include "views/projects_panel_view.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>

using namespace twk;
using namespace twk::test;

namespace {

// Gives the posted action as an A, or null both when nothing was posted and when another kind was,
// so one EXPECT_TRUE covers both failures. The pointer leads into p itself: read it before the
// next frame, whose draw resets the pending action.
template <class A> const A* posted(const PendingAction& p) {
    return p ? std::get_if<A>(&*p) : nullptr;
}

// The defaults give the card's second line: 3 versions and 1536 bytes, 1536 / 1024 = 1.5, shown as
// "3 version(s)  ·  1.50 kB". The note is left unset, which is what sets this row apart from a
// broken one.
ProjectListRow readable(std::string folder, std::string name, u64 versions = 3,
                        u64 usage = 1536) {
    return {.folder = std::move(folder), .name = std::move(name), .versions = versions,
            .disk_usage = usage};
}

// A row with a note and no counts. Its card shows the note, and Repair where a readable card has
// the rescan button.
ProjectListRow broken(std::string folder, std::string name) {
    return {.folder = std::move(folder), .name = std::move(name),
            .note = "project.json missing or broken"};
}

// Holds all that the panel reads and writes, so a test changes a member and draws again. The
// lambda captures this, so a host has to stay where it was made: a copy's draw would still use the
// first object's members.
struct PanelHost {
    UiHarness ui{1100, 740};
    std::vector<ProjectListRow> rows;
    bool job_running = false;
    PendingAction pending;
    std::function<void()> draw = [this] {
        // Cleared at the start of every frame, so afterwards it holds only what that last frame
        // posted. Without this an action left from an earlier click could pass for the result of a
        // later one.
        pending.reset();
        ui::begin_layout();
        ui::begin_panel(projects_panel_spec());
        projects_panel(rows, job_running, pending);
        ui::end_panel();
        ui::begin_central_panel("##c");
        ui::end_central_panel();
    };
};

// An empty text matches every widget of the kind, so the same helper counts all cards or only the
// buttons with one label.
std::size_t count(const UiHarness& ui, ui::Kind kind, std::string_view text = {}) {
    return static_cast<std::size_t>(
        std::count_if(ui.drawn().begin(), ui.drawn().end(), [&](const ui::Drawn& d) {
            return d.kind == kind && (text.empty() || d.text == text);
        }));
}

// Clicks a point: move, press, release, one frame each.
void click_at(PanelHost& h, ImVec2 at) {
    // The move gets a frame of its own so that the widget is under the pointer before the press
    // arrives. The checks after this call see what the release frame posted, because draw clears
    // the pending action in the two frames before it.
    h.ui.move_mouse(at.x, at.y);
    h.ui.frame(h.draw);
    h.ui.mouse_down(0, true);
    h.ui.frame(h.draw);
    h.ui.mouse_down(0, false);
    h.ui.frame(h.draw);
}

} // namespace

TEST(ProjectsPanel, EmptyShowsTheHintsAndTheMarkButton) {
    PanelHost h;
    h.ui.frame(h.draw);
    for (const char* t : {"  VERSIONED PROJECTS", "\u2795  Mark a folder as a versioned project...",
                          "No projects tracked yet.",
                          "Pick a folder whose sub-folders are versions (copies or backups) of "
                          "one project."})
        EXPECT_TRUE(h.ui.has_text(t)) << t << "\n" << h.ui.dump();
    EXPECT_EQ(count(h.ui, ui::Kind::Card), 0u);
    const ui::Drawn* mark = h.ui.find("\u2795  Mark a folder as a versioned project...");
    EXPECT_GE(mark->max.y - mark->min.y, 32.0f);
    // click draws its own frames through h.draw. The action has to be read before any further
    // frame, which would reset it.
    ASSERT_TRUE(h.ui.click(h.draw, "\u2795  Mark a folder as a versioned project..."));
    EXPECT_TRUE(posted<act::ChooseProjectFolder>(h.pending));
}

TEST(ProjectsPanel, ReadableAndBrokenCards) {
    PanelHost h;
    // Both texts are too long for the card. The 29-character name is cut to its first 21
    // characters plus "...". The 52-character path loses its start instead and keeps its last 41
    // characters after "...", so the project's own folder stays readable.
    h.rows = {readable("/games/a-very-long-folder-name/of/the/project/MyGame",
                       "A project name longer than 22"),
              broken("/games/Gone", "Gone")};
    h.ui.frame(h.draw);
    for (const char* t : {"\U0001F4C1", "A project name longer...", "3 version(s)  \u00b7  1.50 kB",
                          "...ry-long-folder-name/of/the/project/MyGame", "Open", "\u26A0", "Gone",
                          "project.json missing or broken", "/games/Gone", "Repair", "\u27F3"})
        EXPECT_TRUE(h.ui.has_text(t)) << t << "\n" << h.ui.dump();
    EXPECT_EQ(count(h.ui, ui::Kind::Button, "Open"), 1u); // none on the broken card
    // Removing and revealing are offered on both cards, so a project that cannot be read can still
    // be taken off the list or looked at on disk.
    EXPECT_EQ(count(h.ui, ui::Kind::Button, "\u00d7"), 2u);
    EXPECT_EQ(count(h.ui, ui::Kind::Button, "\U0001F4C2"), 2u);
    EXPECT_EQ(count(h.ui, ui::Kind::Button, "Repair"), 1u);

    // Row buttons run from the right: ×, then 📂, then ⟳ or Repair, all on the name's line.
    const ui::Drawn* x = h.ui.find("\u00d7");
    const ui::Drawn* reveal = h.ui.find("\U0001F4C2");
    const ui::Drawn* rescan = h.ui.find("\u27F3");
    // The card is recorded under its full folder path, while the path drawn on it is the shortened
    // text. Searching for the full path therefore finds the card and not its label.
    const ui::Drawn* card = h.ui.find("/games/a-very-long-folder-name/of/the/project/MyGame");
    ASSERT_TRUE(x && reveal && rescan && card);
    EXPECT_EQ(card->kind, ui::Kind::Card);
    EXPECT_LT(reveal->max.x, x->min.x);
    EXPECT_LT(rescan->max.x, reveal->min.x);
    // The last button ends 6 points inside the card's right edge, with one point allowed for
    // rounding.
    EXPECT_NEAR(x->max.x, card->max.x - 6, 1.0f);
    EXPECT_LT(std::abs(x->min.y - reveal->min.y), 1.0f);
    const ui::Drawn* name = h.ui.find("A project name longer...");
    // The shortened name has to end before the leftmost button, otherwise the two would overlap on
    // a narrow panel.
    EXPECT_LT(name->max.x, rescan->min.x);
    // Only an overlap in height is asked for: the button starts above the bottom of the name, but
    // their tops need not match.
    EXPECT_LT(x->min.y, name->max.y);
}

TEST(ProjectsPanel, ClicksPostTheRowActions) {
    PanelHost h;
    h.rows = {readable("/p/One", "One"), broken("/p/Two", "Two")};
    h.ui.frame(h.draw);
    // Both rows have buttons with the same text, so a case names the text and its place in drawing
    // order: 0 is the row of /p/One, 1 that of /p/Two. The check looks at the action's type and at
    // its path, so a button that acts on the wrong row fails too.
    struct Case {
        const char* text;
        std::size_t nth; // which of the widgets with this text
        std::function<bool(const PendingAction&)> check;
    };
    const Case cases[] = {
        {"\u00d7", 0, [](const PendingAction& p) {
             auto* a = posted<act::RemoveProject>(p);
             return a && a->folder == "/p/One";
         }},
        {"\u00d7", 1, [](const PendingAction& p) {
             auto* a = posted<act::RemoveProject>(p);
             return a && a->folder == "/p/Two";
         }},
        {"\U0001F4C2", 1, [](const PendingAction& p) {
             auto* a = posted<act::RevealPath>(p);
             return a && a->target == "/p/Two";
         }},
        {"\u27F3", 0, [](const PendingAction& p) {
             auto* a = posted<act::RescanVersions>(p);
             return a && a->folder == "/p/One";
         }},
        {"Repair", 0, [](const PendingAction& p) {
             auto* a = posted<act::RepairProject>(p);
             return a && a->folder == "/p/Two";
         }},
        {"Open", 0, [](const PendingAction& p) {
             auto* a = posted<act::OpenProject>(p);
             return a && a->folder == "/p/One";
         }},
    };
    for (const Case& c : cases) {
        // A new frame before each case, so the widgets are looked up in the current drawn list and
        // nothing from the previous click is pending.
        h.ui.frame(h.draw);
        std::vector<const ui::Drawn*> found;
        for (const ui::Drawn& d : h.ui.drawn())
            if (d.text == c.text && d.kind == ui::Kind::Button) found.push_back(&d);
        // Guards the index below: nth 1 needs at least two matches.
        ASSERT_GT(found.size(), c.nth) << c.text;
        // Copied, because click_at draws three more frames and the pointers in found refer to the
        // list of this one.
        const ui::Drawn d = *found[c.nth];
        click_at(h, ImVec2((d.min.x + d.max.x) / 2, (d.min.y + d.max.y) / 2));
        EXPECT_TRUE(c.check(h.pending)) << c.text << " " << c.nth;
    }

    // A click on a readable card outside its widgets opens it; a broken card does not react.
    h.ui.frame(h.draw);
    // Copied for the same reason: both cards are used after further frames have been drawn.
    const ui::Drawn one = *h.ui.find("/p/One");
    const ui::Drawn two = *h.ui.find("/p/Two");
    // Three points in from the corner lies on the card but clear of its texts and buttons.
    click_at(h, ImVec2(one.min.x + 3, one.min.y + 3));
    const auto* open = posted<act::OpenProject>(h.pending);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->folder, "/p/One");
    click_at(h, ImVec2(two.min.x + 3, two.min.y + 3));
    // The OpenProject from the click before cannot linger here, since draw has reset it; an empty
    // action means that the broken card posted nothing.
    EXPECT_FALSE(h.pending);
}

TEST(ProjectsPanel, TwoHundredCardsDrawOnlyWhatIsSeen) {
    PanelHost h;
    for (int i = 0; i < 200; ++i) {
        std::string folder = fmt::format("/p/project{:03}", i);
        // Rows 0, 3, 6 up to 198 are broken, 67 of the 200, so the rows that are skipped in
        // drawing are a mix of both kinds of card.
        if (i % 3 == 0)
            h.rows.push_back(broken(folder, folder.substr(3)));
        else
            h.rows.push_back(readable(folder, folder.substr(3)));
    }
    h.ui.frame(h.draw);
    h.ui.frame(h.draw);
    const std::size_t cards = count(h.ui, ui::Kind::Card);
    // The lower bound shows that the list really fills the view, the upper one that most of the
    // 200 rows were left out.
    EXPECT_GT(cards, 3u);
    EXPECT_LT(cards, 40u); // the rest only take their room
    EXPECT_TRUE(h.ui.has_text("/p/project000"));
    // Nothing has scrolled, so the first row is in view and the last far below it.
    EXPECT_FALSE(h.ui.has_text("/p/project199"));
}

namespace {

// The default form can be confirmed: it has a name and two sub-folders and no project exists yet.
// A test that changes one field therefore sees the effect of that field alone. As in PanelHost,
// draw captures this, so the object must not be copied or moved.
struct MarkHost {
    UiHarness ui{1100, 740};
    MarkProjectForm form{.folder = "/work/games/MyGame",
                         .name = "MyGame",
                         .engine = "Godot",
                         .naming = "{name}.{version}",
                         .subfolders = {"MyGame.001", "MyGame.002"}};
    bool open = true;
    // Unlike a pending action this is not cleared by draw, so it still tells after several frames
    // whether the form was ever confirmed.
    bool confirmed = false;
    bool job_running = false;
    std::function<void()> draw = [this] {
        if (ui::begin_window({.title = "Mark as a versioned project", .min_width = 560}, &open))
            mark_project_window(form, job_running, open, confirmed);
        // Called even when begin_window returns false, the way Dear ImGui pairs Begin and End.
        ui::end_window();
    };
};

// Matches the kind as well as the text, so a label with the same words is not taken for the
// button. The result points into the drawn list of the last frame; it is null when there is no
// such button.
const ui::Drawn* button(const UiHarness& ui, std::string_view text) {
    for (const ui::Drawn& d : ui.drawn())
        if (d.kind == ui::Kind::Button && d.text == text) return &d;
    return nullptr;
}

} // namespace

TEST(MarkProjectWindow, FormStates) {
    struct Case {
        const char* what;
        std::vector<std::string> subfolders;
        std::string name;
        bool exists;
        const char* confirm;
        bool enabled;
        bool not_a_project = false;
    };
    // The first two cases can be confirmed and differ only in the label, which warns when a
    // project.json would be replaced. Each of the other three breaks one condition: no
    // sub-folders, a name of nothing but whitespace, or a .twk that is a link. Any one of them is
    // enough to grey the button.
    const Case cases[] = {
        {"new project", {"MyGame.001", "MyGame.002"}, "MyGame", false, "Create & scan", true},
        {"existing project", {"MyGame.001"}, "MyGame", true, "Overwrite & scan", true},
        {"no sub-folders", {}, "MyGame", false, "Create & scan", false},
        {"blank name", {"MyGame.001"}, " \t", false, "Create & scan", false},
        {".twk is a link", {"MyGame.001"}, "MyGame", false, "Create & scan", false, true},
    };
    for (const Case& c : cases) {
        // A new host for each case, so open and confirmed start afresh.
        MarkHost h;
        h.form.subfolders = c.subfolders;
        h.form.name = c.name;
        h.form.exists = c.exists;
        h.form.not_a_project = c.not_a_project;
        h.ui.frame(h.draw);
        h.ui.frame(h.draw);
        const ui::Drawn* confirm = button(h.ui, c.confirm);
        ASSERT_TRUE(confirm) << c.what << "\n" << h.ui.dump();
        EXPECT_EQ(confirm->enabled, c.enabled) << c.what;
        // Each warning is compared with its flag in both directions: it has to appear in its own
        // case and be absent in the others.
        EXPECT_EQ(h.ui.has_text("This folder has no sub-folders to treat as versions."),
                  c.subfolders.empty())
            << c.what;
        EXPECT_EQ(h.ui.has_text(
                      "A .twk/project.json already exists here. Saving will overwrite it."),
                  c.exists)
            << c.what;
        EXPECT_EQ(h.ui.has_text("This folder's .twk is a link or not a folder, so this is not a "
                                "project. Nothing is written through it: remove or rename it first."),
                  c.not_a_project)
            << c.what;
        // The count line is drawn for an empty list too, as "0 version folder(s) detected:".
        EXPECT_TRUE(h.ui.has_text(fmt::format("{} version folder(s) detected:",
                                              c.subfolders.size())))
            << c.what;
        for (const std::string& s : c.subfolders) EXPECT_TRUE(h.ui.has_text("   " + s)) << s;
        const ui::Drawn* win = h.ui.find("Mark as a versioned project");
        ASSERT_TRUE(win);
        // click succeeds once it has found the button, greyed or not. Whether the click had an
        // effect shows only in confirmed.
        ASSERT_TRUE(h.ui.click(h.draw, c.confirm));
        EXPECT_EQ(h.confirmed, c.enabled) << c.what;
        // Confirming leaves the window open; the form only reports it through confirmed, and
        // closing is up to the caller.
        EXPECT_TRUE(h.open);
    }
    MarkHost h;
    h.ui.frame(h.draw); // a fitted window is measured in its first frame
    h.ui.frame(h.draw);
    for (const char* t : {"Each direct sub-folder of this folder is treated as one version.",
                          "/work/games/MyGame", "Project name", "Engine",
                          "(detected; edit if wrong)", "Naming",
                          "used to suggest the next version name"})
        EXPECT_TRUE(h.ui.has_text(t)) << t << "\n" << h.ui.dump();
    EXPECT_GE(ImGui::FindWindowByName("Mark as a versioned project")->Size.x, 560.0f);
    // Cancel is the opposite of confirming: it clears open and leaves confirmed alone.
    ASSERT_TRUE(h.ui.click(h.draw, "Cancel"));
    EXPECT_FALSE(h.open);
    EXPECT_FALSE(h.confirmed);
}

// While a project job runs no other starts: the rescan buttons and the confirm are greyed.
TEST(ProjectsPanel, AJobRunningGreysTheRescanAndTheMarkConfirm) {
    for (bool running : {false, true}) {
        PanelHost h;
        h.rows = {readable("/p/One", "One"), readable("/p/Two", "Two")};
        h.job_running = running;
        h.ui.frame(h.draw);
        // Both rescan buttons are counted in either state: a running job disables them but does
        // not hide them.
        EXPECT_EQ(count(h.ui, ui::Kind::Button, "\u27F3"), 2u);
        for (const ui::Drawn& d : h.ui.drawn()) {
            if (d.kind == ui::Kind::Button && d.text == "\u27F3") {
                EXPECT_EQ(d.enabled, !running);
            }
            // Removing from the list starts no job: it stays.
            if (d.text == "\u00d7") {
                EXPECT_TRUE(d.enabled);
            }
        }

        // This form could otherwise be confirmed, so the running job alone decides whether the
        // button is enabled.
        MarkHost m;
        m.job_running = running;
        m.ui.frame(m.draw);
        m.ui.frame(m.draw);
        ASSERT_TRUE(button(m.ui, "Create & scan"));
        EXPECT_EQ(button(m.ui, "Create & scan")->enabled, !running);
    }
}

// Over an existing project.json the window says what confirming keeps and what it resets.
TEST(MarkProjectWindow, WhatOverwritingKeepsAndResets) {
    struct Case {
        const char* what;
        bool readable;
        std::size_t folders, stored, drops;
        std::vector<std::string> lines;
    };
    // The start shared by the expected reset lines. A case ends it with "." when no record is
    // dropped, or with "; the 1 record(s) ... are dropped." when one is.
    const std::string reset = "Reset: the project's name, engine and naming to this form's; "
                              "sizes, file counts, times and inferred parents read again from the "
                              "folders";
    // A count of zero leaves out its whole clause: with 3 folders and 2 stored both parts are
    // joined by ";", with 0 folders the line starts at the stored records. For an unreadable file
    // the counts play no part and a single line replaces both.
    const Case cases[] = {
        {"all kinds", true, 3, 2, 1,
         {"Kept: the display names, descriptions, tags, parents and current version of the 3 "
          "version(s) whose folders are here; the records of the 2 archived or patched "
          "version(s) whose files are here.",
          reset + "; the 1 record(s) of versions no longer here are dropped."}},
        {"folders only", true, 2, 0, 0,
         {"Kept: the display names, descriptions, tags, parents and current version of the 2 "
          "version(s) whose folders are here.",
          reset + "."}},
        {"stored only", true, 0, 1, 0,
         {"Kept: the records of the 1 archived or patched version(s) whose files are here.",
          reset + "."}},
        {"unreadable", false, 0, 0, 0, {"It cannot be read, so nothing of it is kept."}},
    };
    for (const Case& c : cases) {
        MarkProjectForm form{.folder = "/g", .name = "G", .subfolders = {"G.1"}, .exists = true};
        form.readable = c.readable;
        form.keeps_folders = c.folders;
        form.keeps_stored = c.stored;
        form.drops = c.drops;
        // The lines are compared first as the function returns them and then on screen, so a
        // failure tells wrong wording apart from lines that are not drawn.
        EXPECT_EQ(remark_lines(form), c.lines) << c.what;
        MarkHost h;
        h.form = form;
        h.ui.frame(h.draw);
        h.ui.frame(h.draw);
        for (const std::string& line : c.lines) EXPECT_TRUE(h.ui.has_text(line)) << c.what << "\n" << h.ui.dump();
    }
    // Here exists is left false, so there is nothing to overwrite and no line is given, even
    // though a keep count is set.
    EXPECT_TRUE(remark_lines(MarkProjectForm{.readable = true, .keeps_folders = 1}).empty());
}

TEST(ProjectsMessageWindow, ShowsTheMessageAndOkDismisses) {
    UiHarness ui;
    PendingAction pending;
    bool open = true;
    auto draw = [&] {
        pending.reset();
        if (ui::begin_window({.title = "Versioned projects", .min_width = 420}, &open))
            projects_message_window("write project.json: rename: Is a directory", pending);
        ui::end_window();
    };
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_TRUE(ui.has_text("write project.json: rename: Is a directory"));
    EXPECT_GE(ImGui::FindWindowByName("Versioned projects")->Size.x, 420.0f);
    ASSERT_TRUE(ui.click(draw, "OK"));
    EXPECT_TRUE(posted<act::DismissProjectMessage>(pending));
}
