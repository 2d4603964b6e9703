// Archive and Patch through the App on real project folders: with nothing their stored form
// drops the job starts at once; otherwise the window asks first, and Cancel (or Escape) leaves
// everything, while "... anyway" starts the job as before. A count that takes a while shows its
// window late and stops on Cancel; the answer only ever goes to the version it was asked about.
#include "projects/project_json.hpp"
#include "support/app_fixture.hpp"
#include "support/temp_tree.hpp"
#include "ui/keys.hpp"

#include <gtest/gtest.h>

#include <memory>

using namespace twk;
using namespace twk::test;

namespace {

// A project "p" with "v1" and "v2" (whose parent is "v1"), both plain files only.
struct ProjectOnDisk {
    TempTree t;
    fs::path folder = t.root / "p";
    Project project{.schema = 1,
                    .name = "Game",
                    .versions = {{.dir_name = "v1", .size = 4},
                                 {.dir_name = "v2", .size = 8, .parent = "v1"}}};
    ProjectOnDisk() {
        put(folder / "v1/a.txt", "v1 a");
        put(folder / "v2/a.txt", "v2 a, edited");
        EXPECT_TRUE(write_project_json(folder, project).ok());
    }
    // What a new user would store in a version: a Git repository, a file its ".gitignore" leaves
    // out, and a link.
    void add_what_is_dropped() const {
        put(folder / "v2/.git/HEAD", "ref: refs/heads/main\n");
        put(folder / "v2/.gitignore", "notes.txt\n");
        put(folder / "v2/notes.txt", "my notes\n");
        fs::create_symlink("a.txt", folder / "v2/link");
    }
};

// Counts that the test answers by hand.
struct HeldCounts {
    struct Started {
        StoredForm form;
        std::size_t index;
        Sender<Result<StoredFormLosses>> tx;
        std::shared_ptr<JobProgress> progress;
    };
    std::vector<Started> started;
};

void hold_counts(AppFixture& f, const std::shared_ptr<HeldCounts>& held) {
    f.app->services.spawn_stored_form_check = [held](fs::path, Project, std::size_t index,
                                                     StoredForm form) {
        auto progress = std::make_shared<JobProgress>();
        auto [tx, rx] = make_channel<Result<StoredFormLosses>>();
        held->started.push_back({form, index, tx, progress});
        return StoredFormCheck{std::move(rx), progress};
    };
}

const StoredFormLosses a_link{.links = {1, {"link"}}};

} // namespace

TEST(StoreVersionFlow, NothingDroppedStartsTheJobAtOnce) {
    const std::pair<Action, ProjectJobKind> rows[] = {
        {act::ArchiveVersion{1}, ProjectJobKind::ArchiveVersion},
        {act::PatchVersion{1}, ProjectJobKind::CreatePatch},
    };
    for (const auto& [action, kind] : rows) {
        ProjectOnDisk d;
        AppFixture f;
        f.app->page = page::ProjectPage{.path = d.folder, .project = d.project};
        f.app->handle_action(Action(action));
        ASSERT_EQ(f.feed->project_jobs.size(), 1u);
        EXPECT_EQ(f.feed->project_jobs[0].start.kind, kind);
        EXPECT_EQ(f.feed->project_jobs[0].start.version, std::optional<std::size_t>(1));
        EXPECT_EQ(f.feed->project_jobs[0].start.project, d.project);
        EXPECT_FALSE(f.app->store_version_ask);
        f.ui.run(*f.app, 2);
        EXPECT_FALSE(f.ui.has_text("Archive version"));
        EXPECT_FALSE(f.ui.has_text("Patch version"));
    }
}

TEST(StoreVersionFlow, TheWindowNamesWhatIsDroppedAndCancelLeavesEverything) {
    struct Row {
        Action action;
        const char* title;
        const char* anyway;
        ProjectJobKind kind;
        std::vector<std::string> lines; // besides the paths
    };
    const Row rows[] = {
        {act::PatchVersion{1}, "Patch version", "Patch anyway", ProjectJobKind::CreatePatch,
         {"1 file(s) in .git folders that differ from the reference's", ".git/HEAD",
          "1 ignored file(s) that differ from the reference's", "notes.txt", "1 symbolic link(s)",
          "link"}},
        {act::ArchiveVersion{1}, "Archive version", "Archive anyway",
         ProjectJobKind::ArchiveVersion, {"1 symbolic link(s)", "link"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        ProjectOnDisk d;
        d.add_what_is_dropped();
        const auto before = tree_snapshot(d.folder);
        AppFixture f;
        f.app->page = page::ProjectPage{.path = d.folder, .project = d.project};

        // Cancel, then Escape: nothing starts and nothing changes.
        for (int way = 0; way < 2; ++way) {
            f.app->handle_action(Action(row.action));
            EXPECT_TRUE(f.feed->project_jobs.empty());
            f.ui.run(*f.app, 3);
            EXPECT_TRUE(f.ui.has_text(row.title)) << f.ui.dump();
            for (const std::string& text : row.lines)
                EXPECT_TRUE(f.ui.has_text(text)) << text << "\n" << f.ui.dump();
            ASSERT_TRUE(f.ui.focused());
            EXPECT_EQ(f.ui.focused()->text, "Cancel");
            if (way == 0)
                ASSERT_TRUE(f.ui.click(*f.app, "Cancel"));
            else
                f.ui.tap_key(*f.app, key_escape);
            f.ui.run(*f.app, 2);
            EXPECT_FALSE(f.app->store_version_ask);
            EXPECT_FALSE(f.ui.has_text(row.title));
            EXPECT_TRUE(f.feed->project_jobs.empty());
            EXPECT_FALSE(f.app->project_job);
            EXPECT_EQ(tree_snapshot(d.folder), before);
        }

        // "... anyway" starts the job with what the page shows.
        f.app->handle_action(Action(row.action));
        f.ui.run(*f.app, 3);
        ASSERT_TRUE(f.ui.click(*f.app, row.anyway));
        f.ui.run(*f.app);
        ASSERT_EQ(f.feed->project_jobs.size(), 1u);
        EXPECT_EQ(f.feed->project_jobs[0].start.kind, row.kind);
        EXPECT_EQ(f.feed->project_jobs[0].start.folder, d.folder);
        EXPECT_EQ(f.feed->project_jobs[0].start.version, std::optional<std::size_t>(1));
        EXPECT_FALSE(f.app->store_version_ask);
        EXPECT_FALSE(f.ui.has_text(row.title));
    }
}

TEST(StoreVersionFlow, ASlowCountShowsItsWindowLateAndCancelStopsIt) {
    ProjectOnDisk d;
    AppFixture f;
    auto held = std::make_shared<HeldCounts>();
    hold_counts(f, held);
    f.app->page = page::ProjectPage{.path = d.folder, .project = d.project};
    FakeClock::now = 10;
    f.app->handle_action(act::PatchVersion{1});
    ASSERT_EQ(held->started.size(), 1u);
    EXPECT_EQ(held->started[0].form, StoredForm::Patch);
    EXPECT_EQ(held->started[0].index, 1u);
    f.ui.run(*f.app, 2);
    EXPECT_FALSE(f.ui.has_text("Patch version")); // most counts end before it could be read
    FakeClock::now = 10.5;
    held->started[0].progress->files.store(7);
    f.ui.run(*f.app, 3);
    EXPECT_TRUE(f.ui.has_text("Patch version")) << f.ui.dump();
    EXPECT_TRUE(f.ui.has_text("Looking for what the patch would not keep..."));
    EXPECT_TRUE(f.ui.has_text("7 files looked at"));
    EXPECT_FALSE(f.ui.has_text("Patch anyway"));
    f.app->handle_action(act::StoreVersionAnyway{}); // no answer to go on with yet
    EXPECT_TRUE(f.feed->project_jobs.empty());

    // The count's answer turns the same window into the question, Cancel still focused.
    held->started[0].tx.send(a_link);
    f.ui.run(*f.app, 3);
    EXPECT_TRUE(f.ui.has_text("1 symbolic link(s)")) << f.ui.dump();
    ASSERT_TRUE(f.ui.focused());
    EXPECT_EQ(f.ui.focused()->text, "Cancel");
    ASSERT_TRUE(f.ui.click(*f.app, "Patch anyway"));
    ASSERT_EQ(f.feed->project_jobs.size(), 1u);
    EXPECT_EQ(f.feed->project_jobs[0].start.kind, ProjectJobKind::CreatePatch);

    // Cancelled while it counts: the count is told to stop, and its late answer does nothing.
    f.feed->project_jobs.clear();
    f.app->project_job.reset();
    FakeClock::now = 20;
    f.app->handle_action(act::ArchiveVersion{1});
    FakeClock::now = 21;
    f.ui.run(*f.app, 3);
    EXPECT_TRUE(f.ui.has_text("Looking for what the archive would not keep...")) << f.ui.dump();
    ASSERT_TRUE(f.ui.click(*f.app, "Cancel"));
    EXPECT_TRUE(held->started[1].progress->cancel.load());
    EXPECT_FALSE(f.app->store_version_ask);
    held->started[1].tx.send(StoredFormLosses{});
    f.ui.run(*f.app, 2);
    EXPECT_TRUE(f.feed->project_jobs.empty());
    EXPECT_FALSE(f.ui.has_text("Archive version"));
}

TEST(StoreVersionFlow, TheAnswerGoesOnlyToTheVersionAskedAbout) {
    struct Row {
        const char* what;
        Result<StoredFormLosses> answer;
        // Changes the App while the window asks (or the count runs), before the answer.
        std::function<void(App&, const ProjectOnDisk&)> meanwhile;
        bool starts;
    };
    const auto renamed = [](App& app, const ProjectOnDisk&) {
        std::get<page::ProjectPage>(app.page).project.versions[1].dir_name = "v2b";
    };
    const auto archived = [](App& app, const ProjectOnDisk&) {
        Version& v = std::get<page::ProjectPage>(app.page).project.versions[1];
        v.archived = true;
        v.archive = "v2.zip";
    };
    const auto went_home = [](App& app, const ProjectOnDisk&) { app.page = page::Home{}; };
    const auto other_project = [](App& app, const ProjectOnDisk& d) {
        std::get<page::ProjectPage>(app.page).path = d.t.root / "q";
    };
    const auto nothing = [](App&, const ProjectOnDisk&) {};
    Row rows[] = {
        {"asked and answered", a_link, nothing, true},
        {"a count that fails lets the job say why", Error{"read /x: Permission denied"}, nothing,
         true},
        {"a count that was stopped", Error{"cancelled"}, nothing, false},
        {"the version renamed meanwhile", a_link, renamed, false},
        {"the version archived meanwhile", a_link, archived, false},
        {"the page left", a_link, went_home, false},
        {"another project's page", a_link, other_project, false},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        ProjectOnDisk d;
        AppFixture f;
        auto held = std::make_shared<HeldCounts>();
        hold_counts(f, held);
        f.app->page = page::ProjectPage{.path = d.folder, .project = d.project};
        f.app->handle_action(act::PatchVersion{1});
        ASSERT_EQ(held->started.size(), 1u);
        held->started[0].tx.send(std::move(row.answer));
        f.ui.run(*f.app);
        row.meanwhile(*f.app, d);
        f.app->handle_action(act::StoreVersionAnyway{});
        f.ui.run(*f.app);
        EXPECT_EQ(f.feed->project_jobs.size(), row.starts ? 1u : 0u);
        EXPECT_FALSE(f.app->store_version_ask);
        if (row.starts) {
            EXPECT_EQ(f.feed->project_jobs[0].start.project, d.project);
        }
    }
}
