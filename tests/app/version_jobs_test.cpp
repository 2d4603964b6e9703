// Saving, branching and the naming convention through the App: the jobs started from the
// project page, the Enforce naming window, and the renames on disk.
#include "projects/project_json.hpp"
#include "support/app_fixture.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;

namespace {

// Index 0 is a finished version with a recorded size. Index 1, "Work", is its child and the
// current version. The tests below save index 1 and branch index 0, so the order of the two
// matters.
Project two_versions() {
    return {.schema = 1,
            .name = "Game",
            .versions = {{.dir_name = "Game.1", .version = "1", .mtime = 1, .size = 300},
                         {.dir_name = "Work",
                          .version = "2",
                          .mtime = 2,
                          .parent = "Game.1",
                          .is_current = true}}};
}

// The reference points into app.page, so it lasts only until the page is replaced. On any other
// kind of page std::get throws.
const Project& shown_project(const App& app) {
    return std::get<page::ProjectPage>(app.page).project;
}

} // namespace

TEST(VersionJobs, SaveAndBranchStartTheirJobsFromTheProjectPageOnly) {
    AppFixture f;
    // The app does not start on a project page, so even a plausible index starts nothing.
    f.app->handle_action(act::SaveVersion{0});
    EXPECT_TRUE(f.feed->project_jobs.empty());
    f.app->page = page::ProjectPage{.path = "/games/G", .project = two_versions()};
    // With two versions the valid indexes are 0 and 1; 2 is the first one past the end.
    f.app->handle_action(act::SaveVersion{2});
    EXPECT_TRUE(f.feed->project_jobs.empty());

    f.app->handle_action(act::SaveVersion{1});
    ASSERT_EQ(f.feed->project_jobs.size(), 1u);
    EXPECT_EQ(f.feed->project_jobs[0].start.kind, ProjectJobKind::SaveVersion);
    EXPECT_EQ(f.feed->project_jobs[0].start.version, std::optional<std::size_t>(1));
    EXPECT_EQ(f.feed->project_jobs[0].start.folder, "/games/G");
    EXPECT_EQ(f.feed->project_jobs[0].start.project, two_versions());
    EXPECT_EQ(f.app->project_job->label, "Saving version");
    // The save is answered with an unchanged project and the app run, so that the branch below is
    // asked for with the first job already over.
    f.feed->project_jobs[0].tx.send(SavedProject{.project = two_versions()});
    f.ui.run(*f.app);

    f.app->handle_action(act::BranchVersion{0});
    ASSERT_EQ(f.feed->project_jobs.size(), 2u);
    EXPECT_EQ(f.feed->project_jobs[1].start.kind, ProjectJobKind::BranchVersion);
    EXPECT_EQ(f.feed->project_jobs[1].start.version, std::optional<std::size_t>(0));
    EXPECT_EQ(f.app->project_job->label, "Branching");

    // The result replaces the page's project.
    Project result = two_versions();
    // One field is made to differ from what the page holds; otherwise the last comparison would
    // pass even if the result were dropped.
    result.versions[0].version = "changed";
    f.feed->project_jobs[1].tx.send(SavedProject{.project = result});
    f.ui.run(*f.app);
    EXPECT_FALSE(f.app->project_job);
    EXPECT_EQ(shown_project(*f.app), result);
}

TEST(VersionJobs, TheJobFrameCountsAgainstTheVersionsSize) {
    TempTree t{{"Game.1/a", 10}, {"Game.1/b", 20}, {"Work/c", 5}};
    ProjectJob job = spawn_project_job({.kind = ProjectJobKind::BranchVersion,
                                        .folder = t.root,
                                        .project = two_versions(),
                                        .version = 0});
    // The total comes from the size recorded in the project, 300, not from the disk, where Game.1
    // holds only 10 + 20 bytes.
    EXPECT_EQ(job.expected_bytes, std::optional<u64>(300));
    EXPECT_EQ(job.label, "Branching");
    Recv<ProjectJobMsg> msg = job.rx.recv();
    ASSERT_TRUE(msg.value);
    ASSERT_TRUE(std::holds_alternative<SavedProject>(*msg.value)) << std::get<std::string>(*msg.value);
    EXPECT_TRUE(job.progress->done.load());
    // The 30 bytes are the two files of Game.1; the 5 of Work are no part of this branch.
    EXPECT_EQ(job.progress->bytes.load(), 30u);
    EXPECT_TRUE(fs::is_regular_file(t.path("Game.1.1/b")));
    ProjectJob none = spawn_project_job({.kind = ProjectJobKind::SaveVersion,
                                         .folder = t.root,
                                         .project = two_versions(),
                                         .version = 7});
    // Index 7 has no version to take a size from, yet a job is still returned, and the failure
    // arrives through its channel like any other result.
    EXPECT_FALSE(none.expected_bytes);
    Recv<ProjectJobMsg> failed = none.rx.recv();
    ASSERT_TRUE(failed.value);
    EXPECT_EQ(std::get<std::string>(*failed.value), "version not found");
}

TEST(EnforceNaming, OpensOnTheProjectPageWithThePreview) {
    AppFixture f;
    f.app->handle_action(act::OpenEnforceNaming{});
    EXPECT_FALSE(f.app->enforce_naming);
    f.app->page = page::ProjectPage{.path = "/games/G", .project = two_versions()};
    f.app->handle_action(act::OpenEnforceNaming{});
    ASSERT_TRUE(f.app->enforce_naming);
    // Game.1 already has the name the convention gives it, so its row shows the same name twice.
    // The current version is listed as kept instead of getting a row.
    EXPECT_EQ(*f.app->enforce_naming,
              (EnforceNamingState{.rows = {{"Game.1", 0, "Game.1"}}, .kept = {"Work (current)"}}));
    // A window that fits its content is measured in its first frame and placed in the next.
    f.ui.run(*f.app, 3);
    EXPECT_TRUE(f.ui.has_text("Enforce naming convention"));
    EXPECT_TRUE(f.ui.has_text("already follows the convention"));
    ASSERT_TRUE(f.ui.click(*f.app, "Cancel"));
    EXPECT_FALSE(f.app->enforce_naming);
}

TEST(EnforceNaming, RenameFoldersRenamesOnDiskAndShowsTheRenamedProject) {
    TempTree t{{"old-one/f", 1}, {"Work/f", 1}};
    AppFixture f;
    Project p = two_versions();
    p.versions[0].dir_name = "old-one";
    // The parent link refers to a folder by name, so it has to change together with the folder it
    // points to.
    p.versions[1].parent = "old-one";
    p.versions[0].display_name = p.versions[1].display_name = "Game";
    f.app->page = page::ProjectPage{.path = t.root, .project = p, .ticked = {0}};
    // A nonzero position, like the ticked row above, makes the reset after the rename visible.
    f.app->project_rows_at = 5;
    f.app->handle_action(act::OpenEnforceNaming{});
    f.ui.run(*f.app, 3);
    ASSERT_TRUE(f.ui.has_text("Rename folders")) << f.ui.dump();
    ASSERT_TRUE(f.ui.click(*f.app, "Rename folders"));
    EXPECT_FALSE(f.app->enforce_naming);
    // A job, under the project's lock.
    ASSERT_EQ(f.feed->project_jobs.size(), 1u);
    EXPECT_EQ(f.feed->project_jobs[0].start.kind, ProjectJobKind::ApplyNaming);
    // The click only queues the job; the folders and the page change once it is finished here.
    f.finish_project_job();
    EXPECT_FALSE(f.app->project_message) << *f.app->project_message;
    EXPECT_TRUE(fs::is_directory(t.path("Game.1")));
    EXPECT_FALSE(fs::exists(t.path("old-one")));
    const auto& page = std::get<page::ProjectPage>(f.app->page);
    EXPECT_EQ(page.project.versions[0].dir_name, "Game.1");
    EXPECT_EQ(page.project.versions[1].parent, "Game.1");
    EXPECT_TRUE(page.ticked.empty());
    EXPECT_EQ(f.app->project_rows_at, 0);
    // The renamed project must also be what is stored in the folder, or the next read would look
    // for old-one.
    EXPECT_EQ(read_project_json(t.root), page.project);
}

TEST(EnforceNaming, AFailureShowsItsTextAndKeepsTheProject) {
    // The entry Game.1 occupies the very name that old-one is due to get, which makes the rename
    // fail.
    TempTree t{{"old-one/f", 1}, {"Work/f", 1}, {"Game.1/", 0}};
    AppFixture f;
    Project p = two_versions();
    p.versions[0].dir_name = "old-one";
    p.versions[1].parent = "old-one";
    p.versions[0].display_name = "Game";
    f.app->page = page::ProjectPage{.path = t.root, .project = p};
    // The window is opened with no rows, yet the failure below still names Game.1, so the new
    // names do not depend on what the window lists.
    f.app->enforce_naming = EnforceNamingState{};
    f.app->handle_action(act::ApplyNamingConvention{});
    EXPECT_FALSE(f.app->enforce_naming);
    f.finish_project_job();
    EXPECT_EQ(f.app->project_message, "\"Game.1\" already exists; rename or remove it first");
    EXPECT_EQ(shown_project(*f.app), p);
}
