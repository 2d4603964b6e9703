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
                                                           .exists = false,
                                                           .not_a_project = false}));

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

// A ".twk" that is a link (to another project, or dangling) or a file is no project: nothing is
// read through it, and the form says so instead of offering to overwrite.
TEST(MarkProject, TwkThatIsALinkOrAFileIsNotAProject) {
    TempTree t{{"Other/A/a.txt", 1}, {"Game/A/a.txt", 1}};
    ASSERT_TRUE(write_project_json(t.path("Other"), {.schema = 1, .name = "Other", .naming = "{name}-x"}));
    const std::string other_before = bytes_of(t.path("Other/.twk/project.json"));
    for (const char* kind : {"link", "dangling", "file"}) {
        SCOPED_TRACE(kind);
        const fs::path twk = t.path("Game/.twk");
        fs::remove_all(twk);
        if (std::string(kind) == "link") fs::create_directory_symlink(t.path("Other/.twk"), twk);
        if (std::string(kind) == "dangling") fs::create_directory_symlink(t.path("nowhere"), twk);
        if (std::string(kind) == "file") put(twk, "x");
        MarkProjectForm form = prepare_mark_project(t.path("Game"));
        EXPECT_TRUE(form.not_a_project);
        EXPECT_FALSE(form.exists);
        EXPECT_EQ(form.name, "Game");
        EXPECT_EQ(form.naming, "{name}.{version}");
        EXPECT_FALSE(read_project_json(t.path("Game")));
        EXPECT_FALSE(write_project_json(t.path("Game"), {.schema = 1, .name = "Game"}));
        EXPECT_EQ(bytes_of(t.path("Other/.twk/project.json")), other_before);
    }
}
