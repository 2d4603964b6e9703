// Archive, Extract, Patch and Restore through the App: started on the project page for a
// version whose state allows the move, ignored anywhere else; the job's result then shows the
// changed project.
#include "archive/version_patch.hpp"
#include "projects/project_json.hpp"
#include "support/app_fixture.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;

// Runs each case through `handle_action` and expects either exactly one recorded job or no trace
// of one. For a started job it also checks what was handed over and how the result reaches the
// page.
TEST(ArchiveHandlers, StartOnlyForAVersionWhoseStateAllowsIt) {
    // Index 0 is a live version and index 1 an archived one, so each action has one version it
    // accepts and one it refuses. Index 2 is already past the end.
    const Project project{.schema = 1,
                          .name = "Game",
                          .versions = {{.dir_name = "v1", .size = 40},
                                       {.dir_name = "v2", .archived = true, .archive = "v2.zip"}}};
    struct Case {
        Action action;
        bool on_project_page;
        // Empty means the action must be ignored.
        std::optional<ProjectJobKind> started;
    };
    const Case cases[] = {
        {act::ArchiveVersion{0}, true, ProjectJobKind::ArchiveVersion},
        {act::ArchiveVersion{1}, true, std::nullopt}, // already archived
        {act::ArchiveVersion{2}, true, std::nullopt}, // no such version
        {act::ArchiveVersion{0}, false, std::nullopt},
        {act::ExtractVersion{1}, true, ProjectJobKind::ExtractVersion},
        {act::ExtractVersion{0}, true, std::nullopt}, // live
        {act::ExtractVersion{9}, true, std::nullopt},
        {act::ExtractVersion{1}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // A new App and feed for each case, so a job left running by one case can neither be
        // counted in the next nor get in its way.
        AppFixture f;
        // Without this the App stays on its home page, where the same action has no project to act
        // on.
        if (c.on_project_page)
            f.app->page = page::ProjectPage{.path = "/games/Game", .project = project};
        f.app->handle_action(c.action);
        if (!c.started) {
            EXPECT_TRUE(f.feed->project_jobs.empty());
            // Checked beside the feed, so a refused action may not leave the App waiting for a job
            // that was never spawned.
            EXPECT_FALSE(f.app->project_job);
            continue;
        }
        ASSERT_EQ(f.feed->project_jobs.size(), 1u);
        const ProjectJobStart& start = f.feed->project_jobs[0].start;
        EXPECT_EQ(start.kind, *c.started);
        EXPECT_EQ(start.folder, "/games/Game");
        EXPECT_EQ(start.project, project);
        // The archive case that starts uses version 0 and the extract case version 1, so the kind
        // alone gives the expected index.
        EXPECT_EQ(start.version, std::optional<std::size_t>(
                                     *c.started == ProjectJobKind::ArchiveVersion ? 0 : 1));
        ASSERT_TRUE(f.app->project_job);
        EXPECT_EQ(f.app->project_job->label,
                  *c.started == ProjectJobKind::ArchiveVersion ? "Archiving" : "Extracting");

        // The job's result becomes the page's project.
        Project changed = project;
        // Flips the first version whichever job ran, simply to make the result differ from the
        // project the page already holds. The App has to take over what it is sent rather than
        // work out the change itself.
        changed.versions[0].archived = !changed.versions[0].archived;
        f.feed->project_jobs[0].tx.send(SavedProject{.project = changed});
        // The result is already waiting in the channel, so one frame is enough to end the job and
        // replace the page's project.
        f.ui.run(*f.app);
        EXPECT_FALSE(f.app->project_job);
        EXPECT_EQ(std::get<page::ProjectPage>(f.app->page).project, changed);
    }
}

// A patch needs a live version with a parent, stated or inferred, while a restore needs a patched
// one. Being archived rules out both.
TEST(ArchiveHandlers, PatchAndRestoreStartOnlyWhereTheStateAllowsIt) {
    // One version for each state: v1 has no parent, v2 is live with one, v3 is archived, v4 is
    // patched against v1, and v5 has an inferred parent alone. The case indexes count from 0, so
    // `PatchVersion{4}` means v5 and 9 is out of range.
    const Project project{
        .schema = 1,
        .name = "Game",
        .versions = {{.dir_name = "v1", .size = 40},
                     {.dir_name = "v2", .size = 50, .parent = "v1"},
                     {.dir_name = "v3", .parent = "v1", .archived = true, .archive = "v3.zip"},
                     {.dir_name = "v4", .parent = "v1", .patched = true, .patch = "v4.patch.zip",
                      .patch_base = "v1"},
                     {.dir_name = "v5", .parent_inferred = "v1"}}};
    struct Case {
        Action action;
        bool on_project_page;
        std::optional<ProjectJobKind> started;
    };
    const Case cases[] = {
        {act::PatchVersion{1}, true, ProjectJobKind::CreatePatch},
        {act::PatchVersion{4}, true, ProjectJobKind::CreatePatch}, // an inferred parent
        {act::PatchVersion{0}, true, std::nullopt},                // no parent
        {act::PatchVersion{2}, true, std::nullopt},                // archived
        {act::PatchVersion{3}, true, std::nullopt},                // patched already
        {act::PatchVersion{9}, true, std::nullopt},
        {act::PatchVersion{1}, false, std::nullopt},
        {act::RestorePatch{3}, true, ProjectJobKind::RestorePatch},
        {act::RestorePatch{1}, true, std::nullopt}, // live
        {act::RestorePatch{2}, true, std::nullopt}, // archived, not patched
        {act::RestorePatch{9}, true, std::nullopt},
        {act::RestorePatch{3}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        AppFixture f;
        if (c.on_project_page)
            f.app->page = page::ProjectPage{.path = "/games/Game", .project = project};
        f.app->handle_action(c.action);
        if (!c.started) {
            EXPECT_TRUE(f.feed->project_jobs.empty());
            EXPECT_FALSE(f.app->project_job);
            continue;
        }
        ASSERT_EQ(f.feed->project_jobs.size(), 1u);
        const ProjectJobStart& start = f.feed->project_jobs[0].start;
        EXPECT_EQ(start.kind, *c.started);
        EXPECT_EQ(start.folder, "/games/Game");
        EXPECT_EQ(start.project, project);
        // Takes the expected index from the action itself, so `PatchVersion{4}` must start a job
        // for version 4. The `requires` test lets the visitor compile for action types that have
        // no `version` member.
        EXPECT_EQ(start.version, std::visit([](const auto& a) -> std::optional<std::size_t> {
                      if constexpr (requires { a.version; }) return a.version;
                      return std::nullopt;
                  }, c.action));
        ASSERT_TRUE(f.app->project_job);
        EXPECT_EQ(f.app->project_job->label,
                  *c.started == ProjectJobKind::CreatePatch ? "Creating patch" : "Restoring patch");
    }
}

// Runs the real patch and restore jobs on files on disk, where the tests above stop at the
// recorded start.
TEST(ArchiveHandlers, PatchThenRestoreAVersionFromItsPage) {
    TempTree t{{"p/v1/a.txt", 40}, {"p/v1/same.bin", 300}, {"p/v2/same.bin", 300}};
    // Gives v2 its own text in `a.txt`, while `same.bin` is set up alike in both versions. The
    // last checks can then compare contents and not just the presence of a file.
    std::ofstream(t.path("p/v2/a.txt")) << "the version's own text\n";
    const fs::path folder = t.path("p");
    Project project{.schema = 1,
                    .name = "Game",
                    .versions = {{.dir_name = "v1", .size = 340}, {.dir_name = "v2", .parent = "v1"}}};
    // Puts the project on disk as well as on the page, so both start out equal.
    ASSERT_TRUE(write_project_json(folder, project).ok());
    AppFixture f;
    // Replaces the recording feed with the real jobs. The index is read before the folder and
    // project are moved out of `start`.
    f.app->services.spawn_project_job = [](ProjectJobStart start) {
        const std::size_t i = start.version.value_or(0);
        return start.kind == ProjectJobKind::CreatePatch
                   ? spawn_create_patch(std::move(start.folder), std::move(start.project), i)
                   : spawn_restore_patch(std::move(start.folder), std::move(start.project), i);
    };
    f.app->page = page::ProjectPage{.path = folder, .project = project};
    f.app->handle_action(act::PatchVersion{1});
    ASSERT_TRUE(f.app->project_job);
    // Frames run until the App has taken the job's result. The job also ends if it fails, so the
    // empty message after it is what shows success.
    f.run_until([&] { return !f.app->project_job; });
    EXPECT_EQ(f.app->project_message, std::nullopt);
    // A copy, because the restore replaces the project held by the page.
    const Project patched = std::get<page::ProjectPage>(f.app->page).project;
    EXPECT_TRUE(patched.versions[1].patched);
    // After patching, the version's folder is gone and the zip stands in its place.
    EXPECT_FALSE(fs::exists(folder / "v2"));
    EXPECT_TRUE(fs::is_regular_file(folder / "v2.patch.zip"));

    // Accepted because the page now holds the patched project; the same action on the project as
    // first set up would be ignored.
    f.app->handle_action(act::RestorePatch{1});
    ASSERT_TRUE(f.app->project_job);
    f.run_until([&] { return !f.app->project_job; });
    EXPECT_EQ(f.app->project_message, std::nullopt);
    const Project restored = std::get<page::ProjectPage>(f.app->page).project;
    EXPECT_FALSE(restored.versions[1].patched);
    // The saved file must agree with the page after the restore.
    EXPECT_EQ(read_project_json(folder), restored);
    // The folder was removed by the patch, so reading this text back proves that the restore
    // rebuilt the file with v2's contents and not those of its parent.
    std::ifstream in(folder / "v2" / "a.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the version's own text\n");
    EXPECT_FALSE(fs::exists(folder / "v2.patch.zip"));
}
