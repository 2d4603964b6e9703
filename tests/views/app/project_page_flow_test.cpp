// The project page through the App, as a user meets it: open a project, tick a version and its
// parent, compare them with the parent as side A, go Up back to the project; Open and Sunburst
// scan.
#include "projects/project_json.hpp"
#include "support/app_fixture.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

using namespace twk;
using namespace twk::test;

namespace {

Node side(const fs::path& root) {
    return Node(root.string(), 5, true, 0, {Node("a.txt", 5, false, 0)});
}

} // namespace

TEST(ProjectPageFlow, CompareTheTickedPairAndComeBackUp) {
    TempTree t{{"MyGame.008/a.txt", 5}, {"MyGame.009/a.txt", 9}, {"MyGame.009 (2)/a.txt", 5}};
    // Just after a Save: the working copy keeps its folder, the saved copy is its parent.
    const Project p{.schema = 1,
                    .name = "MyGame",
                    .versions = {{.dir_name = "MyGame.008", .mtime = 100, .size = 5, .files = 1},
                                 {.dir_name = "MyGame.009", .mtime = 300, .size = 9, .files = 1,
                                  .parent = "MyGame.009 (2)", .is_current = true},
                                 {.dir_name = "MyGame.009 (2)", .mtime = 200, .size = 5,
                                  .files = 1, .parent = "MyGame.008"}}};
    ASSERT_TRUE(write_project_json(t.root, p));
    AppFixture f;
    f.app->handle_action(act::OpenProject{t.root});
    f.ui.run(*f.app);
    for (const char* t_ : {"MyGame", "MyGame.009", "MyGame.009 (2)", "current", "origin",
                           "node 1 lane 0", "node 0 lane 0", "tick two versions to compare"})
        EXPECT_TRUE(f.ui.has_text(t_)) << t_ << "\n" << f.ui.dump();

    ASSERT_TRUE(f.ui.click(*f.app, "##tick1"));
    ASSERT_TRUE(f.ui.click(*f.app, "##tick2"));
    f.ui.run(*f.app); // a click's action runs after its frame is drawn
    EXPECT_EQ(std::get<page::ProjectPage>(f.app->page).ticked, (std::vector<std::size_t>{1, 2}));
    EXPECT_TRUE(f.ui.has_text("comparing the two ticked versions")) << f.ui.dump();
    ASSERT_TRUE(f.ui.click(*f.app, "Compare selected"));
    ASSERT_EQ(f.feed->compares.size(), 1u);
    EXPECT_EQ(f.feed->compares[0].a, t.path("MyGame.009 (2)"));
    EXPECT_EQ(f.feed->compares[0].b, t.path("MyGame.009"));
    f.finish_compare(side(t.path("MyGame.009 (2)")), side(t.path("MyGame.009")));
    auto* v = std::get_if<page::CompareView>(&f.app->page);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->origin, t.root);

    f.app->handle_action(act::GoUp{});
    f.ui.run(*f.app);
    auto* back = std::get_if<page::ProjectPage>(&f.app->page);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path, t.root);
    EXPECT_TRUE(back->ticked.empty());

    // The list shows the details; Open scans the version, Sunburst the project folder.
    ASSERT_TRUE(f.ui.click(*f.app, "List"));
    EXPECT_FALSE(f.app->project_view);
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("parent MyGame.009 (2):  +4 B")) << f.ui.dump();
    EXPECT_TRUE(f.ui.has_text("first version (no parent)"));
    ASSERT_TRUE(f.ui.click(*f.app, "Open"));
    ASSERT_FALSE(f.feed->scans.empty());
    EXPECT_EQ(f.feed->scans.back().path, t.path("MyGame.009"));
    f.app->handle_action(act::OpenProject{t.root});
    f.ui.run(*f.app);
    ASSERT_TRUE(f.ui.click(*f.app, "Sunburst"));
    EXPECT_EQ(f.feed->scans.back().path, t.root);
}
