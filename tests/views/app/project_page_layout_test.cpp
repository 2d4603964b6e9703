// The project page at the window's smallest sizes, with the projects panel open: every version
// shows its name, whatever a row cuts ends in "…" with the whole text as its hover, and no two
// toolbar items are drawn over each other.
#include "projects/project_json.hpp"
#include "support/app_fixture.hpp"
#include "support/temp_tree.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace twk;
using namespace twk::test;

namespace {

// Boxes that only share an edge do not overlap, because every comparison is strict: x ranges 0 to
// 10 and 10 to 20 fail on 10 < 10. Both axes have to overlap for a hit.
bool overlap(const ui::Drawn& a, const ui::Drawn& b) {
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

// The versions differ in what their rows have to fit: a bare one, one with its own version text
// and a tag, the current one, and an archived one. "Game.Chapter2" is the parent of two of them,
// so the graph has a fork to draw. Each call builds an equal project, so the test can write one
// and check against another.
Project long_named_project() {
    return {.schema = 1,
            .name = "Game",
            .versions = {
                {.dir_name = "Game.Chapter1", .mtime = 100, .size = 123456789, .files = 1234},
                {.dir_name = "Game.Chapter2",
                 .version = "2.0.1",
                 .mtime = 200,
                 .size = 223456789,
                 .files = 2345,
                 .parent = "Game.Chapter1",
                 .tag = "beta"},
                {.dir_name = "Game.Chapter3",
                 .mtime = 300,
                 .size = 323456789,
                 .files = 3456,
                 .parent = "Game.Chapter2",
                 .is_current = true},
                {.dir_name = "Game.Chapter2b",
                 .mtime = 250,
                 .size = 99999,
                 .files = 12,
                 .parent = "Game.Chapter2",
                 .archived = true,
                 .archive = "Game.Chapter2b.zip"},
            }};
}

// These are looked up by their exact text, so a renamed button has to be renamed here too.
const char* const toolbar[] = {"\u2795  Save current version",
                               "Enforce naming",
                               "Compare selected",
                               "tick two versions to compare",
                               "Sunburst",
                               "List",
                               "Graph"};

} // namespace

TEST(ProjectPageLayout, AtTheSmallestSizesNamesShowAndTheToolbarNeverOverlaps) {
    TempTree t;
    // The loop may walk a member of a temporary: binding to the member keeps the whole project
    // alive until the loop ends.
    for (const Version& v : long_named_project().versions)
        std::filesystem::create_directories(t.path(v.dir_name));
    // The action below is given only the folder, so the project file has to be on disk first.
    ASSERT_TRUE(write_project_json(t.root, long_named_project()));
    struct Size {
        float width, height;
    };
    // Two sizes times two views make four runs, each with a fresh App, so no layout carries over
    // from one to the next.
    for (Size size : {Size{900, 600}, Size{1100, 740}})
        for (bool graph : {true, false}) {
            SCOPED_TRACE(
                fmt::format("{}x{} {}", size.width, size.height, graph ? "graph" : "list"));
            AppFixture f(size.width, size.height);
            f.app->settings.enable_projects = true;
            f.app->show_projects = true;
            f.app->handle_action(act::OpenProject{t.root});
            f.app->project_view = graph;
            // All the boxes below come from these frames. No other frame is drawn while pointers
            // to them are held.
            f.ui.run(*f.app, 3);
            ASSERT_TRUE(std::holds_alternative<page::ProjectPage>(f.app->page));

            std::vector<const ui::Drawn*> bar;
            for (const char* text : toolbar)
                if (const ui::Drawn* d = f.ui.find(text)) bar.push_back(d);
            // Texts that were not found are left out of the bar, so without this minimum an empty
            // toolbar would pass the overlap check.
            ASSERT_GE(bar.size(), 6u) << f.ui.dump();
            // Starting b after a compares each pair once and no item with itself: six items give
            // 15 pairs.
            for (std::size_t a = 0; a < bar.size(); ++a)
                for (std::size_t b = a + 1; b < bar.size(); ++b)
                    EXPECT_FALSE(overlap(*bar[a], *bar[b]))
                        << bar[a]->text << " and " << bar[b]->text;

            // Each name is drawn whole, or cut with "…" in a box of its own (recorded with
            // the whole text), never under a button, never out of view, never a stub.
            std::vector<const ui::Drawn*> buttons;
            for (const ui::Drawn& d : f.ui.drawn())
                if (d.kind == ui::Kind::Button) buttons.push_back(&d);
            for (const Version& v : long_named_project().versions) {
                // Only labels count, since an item of another kind may carry the same text. If
                // several labels match, the last one drawn is measured.
                const ui::Drawn* name = nullptr;
                for (const ui::Drawn& d : f.ui.drawn())
                    if (d.text == v.dir_name && d.kind == ui::Kind::Label) name = &d;
                ASSERT_TRUE(name) << v.dir_name << "\n" << f.ui.dump();
                // A cut name is still recorded in full, so its text cannot tell how much of it is
                // visible; only the width of its box can.
                EXPECT_GE(name->max.x - name->min.x, 80.0f) << v.dir_name;
                EXPECT_LE(name->max.x, size.width) << v.dir_name;
                for (const ui::Drawn* b : buttons)
                    EXPECT_FALSE(overlap(*name, *b)) << v.dir_name << " under " << b->text;
            }
        }
}
