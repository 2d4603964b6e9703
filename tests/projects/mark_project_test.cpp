// The proposals of the Mark form.
#include "projects/mark_project.hpp"

#include "projects/project_json.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;

TEST(MarkProject, ProposalsFromTheFoldersAndAnExistingProject) {
    TempTree t{{"Game/A/readme.txt", 3}, {"Game/B/project.godot", 0}, {"Game/C/x.uproject", 0}};
    const fs::path game = t.path("Game");
    // The engine comes from the first sub-folder that has one, in the list's order.
    EXPECT_EQ(prepare_mark_project(game), (MarkProjectForm{.folder = game,
                                                           .name = "Game",
                                                           .engine = "Godot",
                                                           .naming = "{name}.{version}",
                                                           .subfolders = {"A", "B", "C"},
                                                           .exists = false}));

    // A readable project gives its name and pattern, never its engine; blank ones do not count.
    ASSERT_TRUE(write_project_json(
        game, {.schema = 1, .name = " My Game ", .engine = "Unity", .naming = "{name}-{version}"}));
    MarkProjectForm again = prepare_mark_project(game);
    EXPECT_EQ(again.name, " My Game ");
    EXPECT_EQ(again.naming, "{name}-{version}");
    EXPECT_EQ(again.engine, "Godot");
    EXPECT_TRUE(again.exists);
    ASSERT_TRUE(write_project_json(game, {.schema = 1, .name = "  ", .naming = " "}));
    EXPECT_EQ(prepare_mark_project(game).name, "Game");
    EXPECT_EQ(prepare_mark_project(game).naming, "{name}.{version}");

    // A file that does not read still counts as there.
    put(game / ".twk" / "project.json", "not json");
    MarkProjectForm broken = prepare_mark_project(game);
    EXPECT_TRUE(broken.exists);
    EXPECT_EQ(broken.name, "Game");

    MarkProjectForm none = prepare_mark_project(t.path("missing"));
    EXPECT_TRUE(none.subfolders.empty());
    EXPECT_EQ(none.engine, "");
    EXPECT_EQ(none.name, "missing");
    EXPECT_FALSE(none.exists);
}
