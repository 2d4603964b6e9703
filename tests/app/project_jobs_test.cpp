// The project handlers and the project-job poll through the App: marking, opening, rescanning,
// repairing and cancelling, with the job's one message delivered by the test.
#include "projects/project_json.hpp"
#include "projects/project_list.hpp"
#include "support/app_fixture.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <stdexcept>

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;

namespace {

// Throws std::bad_variant_access when another page is shown, so it doubles as a check that the
// project page is up. The reference points into app.page and dangles once a handler or a poll
// replaces the page.
const Project& shown_project(const App& app) {
    return std::get<page::ProjectPage>(app.page).project;
}

} // namespace

// Follows a mark from the form to the started job. The page appears at once with the form's data,
// while the versions stay empty until the job answers, which never happens in this test.
TEST(ProjectJobs, MarkingShowsTheProjectPageAndScansANewProject) {
    AppFixture f;
    FakeClock::now = 50;
    // Both windows are open beforehand, so the check below can see that marking closes them.
    f.app->mark_project_dialog = MarkProjectForm{.folder = "/games/MyGame"};
    f.app->edit_version_dialog = EditVersionForm{};
    f.app->handle_action(act::MarkProject{{.folder = "/games/MyGame",
                                           .name = "  My Game ",
                                           .engine = " Godot",
                                           .naming = "{name}.{version}  ",
                                           .subfolders = {"a"}}});
    // Blanks at both ends of each field are trimmed while the one inside "My Game" stays. The
    // form's subfolder "a" does not become a version here: versions is left empty for the scan to
    // fill.
    const Project expected{
        .schema = 1, .name = "My Game", .engine = "Godot", .naming = "{name}.{version}"};
    auto* p = std::get_if<page::ProjectPage>(&f.app->page);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->path, "/games/MyGame");
    EXPECT_EQ(p->project, expected);
    EXPECT_FALSE(f.app->mark_project_dialog || f.app->edit_version_dialog);
    ASSERT_EQ(f.feed->project_jobs.size(), 1u);
    const ProjectJobStart& start = f.feed->project_jobs[0].start;
    EXPECT_EQ(start.kind, ProjectJobKind::ScanVersions);
    EXPECT_EQ(start.folder, "/games/MyGame");
    EXPECT_EQ(start.project, expected);
    // This flag sets a first scan apart from a rescan: on failure or cancel the app returns to
    // Home, and on success the folder joins the project list.
    EXPECT_TRUE(start.new_project);
    ASSERT_TRUE(f.app->project_job);
    EXPECT_EQ(f.app->project_job->started, 50);
    EXPECT_EQ(f.app->project_job->label, "Scanning versions");
    EXPECT_TRUE(f.app->back_stack.empty());
}

TEST(ProjectJobs, OpeningReadsTheProjectOrSaysWhyNot) {
    TempTree t;
    AppFixture f;
    f.app->page = page::ScanView{.path = "/root", .tree = share_tree(sample_tree())};
    // The folder does not exist, so reading its project.json fails. The handler then leaves a
    // message and keeps the current page.
    f.app->handle_action(act::OpenProject{t.path("none")});
    EXPECT_EQ(f.app->project_message,
              "Could not open " + t.path("none").string() +
                  ": its .twk/project.json is missing or broken. Use Repair to rebuild it.");
    EXPECT_TRUE(std::holds_alternative<page::ScanView>(f.app->page));

    const Project p{.schema = 1, .name = "One", .versions = {{.dir_name = "v1"}}};
    ASSERT_TRUE(write_project_json(t.path("one"), p));
    // Naming state left from before must not carry over to the project about to open, so it is set
    // here and expected to be gone afterwards.
    f.app->enforce_naming = EnforceNamingState{};
    f.app->handle_action(act::OpenProject{t.path("one")});
    auto* page = std::get_if<page::ProjectPage>(&f.app->page);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->path, t.path("one"));
    EXPECT_EQ(page->project, p);
    EXPECT_FALSE(f.app->enforce_naming);
    // One entry after two attempts: the failed open recorded nothing, and the successful one
    // recorded the scan view it left.
    ASSERT_EQ(f.app->back_stack.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<hist::Scan>(f.app->back_stack[0].value));
    // Opening only reads project.json. No versions are scanned until a rescan is asked for.
    EXPECT_TRUE(f.feed->project_jobs.empty());
}

// Covers where a rescan gets the project it starts with: the page if it already shows that folder,
// else the file, else an empty Project.
TEST(ProjectJobs, RescanningWorksFromAnyPageWithoutHistory) {
    TempTree t;
    const Project stored{.schema = 1, .name = "Stored", .versions = {{.dir_name = "v1"}}};
    ASSERT_TRUE(write_project_json(t.path("p"), stored));
    struct Case {
        const char* what;
        bool on_its_page;
        fs::path folder;
        Project expected; // what the job starts with
    };
    // Differs from the stored project in name and versions, so the first case proves that the
    // page's own copy is used even though a readable file lies in the same folder.
    const Project shown{.schema = 1, .name = "Shown"};
    const Case cases[] = {
        {"its own page", true, t.path("p"), shown},
        {"another page, a readable project", false, t.path("p"), stored},
        {"another page, nothing readable", false, t.path("none"), Project{}},
    };
    for (const Case& c : cases) {
        AppFixture f;
        // The tick on version 1 is there to be kept when the page already shows this folder. From
        // the scan view a new project page is made, which starts with no ticks.
        if (c.on_its_page)
            f.app->page = page::ProjectPage{.path = c.folder, .project = shown, .ticked = {1}};
        else
            f.app->page = page::ScanView{.path = "/root", .tree = share_tree(sample_tree())};
        f.app->handle_action(act::RescanVersions{c.folder});
        ASSERT_EQ(f.feed->project_jobs.size(), 1u) << c.what;
        EXPECT_EQ(f.feed->project_jobs[0].start.project, c.expected) << c.what;
        EXPECT_EQ(f.feed->project_jobs[0].start.folder, c.folder) << c.what;
        EXPECT_FALSE(f.feed->project_jobs[0].start.new_project) << c.what;
        auto* p = std::get_if<page::ProjectPage>(&f.app->page);
        ASSERT_TRUE(p) << c.what;
        EXPECT_EQ(p->project, c.expected) << c.what;
        EXPECT_EQ(p->ticked,
                  c.on_its_page ? std::vector<std::size_t>{1} : std::vector<std::size_t>{})
            << c.what;
        // Holds for the scan view cases too, where the page does change: unlike OpenProject, a
        // rescan adds no Back entry.
        EXPECT_TRUE(f.app->back_stack.empty()) << c.what;
    }
}

// Both windows were filled from the project before the job. Left open, they could apply old values
// to what the job brings back.
TEST(ProjectJobs, StartingAJobClosesTheWindowsThatShowTheProjectAsItWas) {
    AppFixture f;
    f.app->page = page::ProjectPage{.path = "/p", .project = {.schema = 1}};
    f.app->edit_version_dialog = EditVersionForm{};
    f.app->enforce_naming = EnforceNamingState{};
    f.app->handle_action(act::RescanVersions{"/p"});
    EXPECT_FALSE(f.app->edit_version_dialog);
    EXPECT_FALSE(f.app->enforce_naming);
}

// One job at a time: a second start while one runs is refused with a message and never takes
// the slot, so the first job's result is the one shown. The rescan started during a Save, which
// once took the slot and let a stale page overwrite the Save's record, is the case here.
TEST(ProjectJobs, ASecondStartWhileAJobRunsIsRefused) {
    const Project shown{.schema = 1,
                        .name = "G",
                        .versions = {{.dir_name = "G.1", .version = "1", .is_current = true}}};
    // Mixes rescans of the same and of another folder, jobs on the shown version, a naming run, an
    // edit and a new project, since each reaches the job slot through its own handler.
    const Action seconds[] = {
        act::RescanVersions{"/p"},
        act::RescanVersions{"/other"},
        act::SaveVersion{0},
        act::BranchVersion{0},
        act::ArchiveVersion{0},
        act::ApplyNamingConvention{},
        act::SaveVersionEdits{{.root = "/p", .version = "2", .index = 0}},
        act::MarkProject{{.folder = "/q", .name = "Q"}},
    };
    for (const Action& second : seconds) {
        AppFixture f;
        f.app->page = page::ProjectPage{.path = "/p", .project = shown};
        f.app->handle_action(act::SaveVersion{0});
        ASSERT_EQ(f.feed->project_jobs.size(), 1u);
        // Shares ownership of the first job's progress, so its cancel flag can still be read
        // whatever the second action does to the slot.
        std::shared_ptr<JobProgress> first = f.feed->project_jobs[0].progress;
        f.app->handle_action(Action(second));
        // The number printed on failure is the position of the action's type within the Action
        // variant, not its place in the array above. Both rescans therefore print the same number.
        EXPECT_EQ(f.feed->project_jobs.size(), 1u) << second.index();
        EXPECT_FALSE(first->cancel.load());
        EXPECT_EQ(f.app->project_message, std::string(project_job_running_text)) << second.index();
        ASSERT_TRUE(f.app->project_job);
        // The label still names the Save, which shows that the slot was not refilled by a job of
        // another kind.
        EXPECT_EQ(f.app->project_job->label, "Saving version");
        EXPECT_TRUE(std::holds_alternative<page::ProjectPage>(f.app->page));
        // Matters most for the rescan of /other and the mark of /q: a refusal has to come before
        // the handler switches the page.
        EXPECT_EQ(std::get<page::ProjectPage>(f.app->page).path, "/p");

        // The Save's result, saved copy and all, is what the page shows.
        Project saved = shown;
        saved.versions.push_back({.dir_name = "G.1 (saved)", .version = "1"});
        f.app->project_message.reset();
        // Sent through the first job's own channel. Had the second start replaced the slot, nobody
        // would be listening here and the page would keep its single version.
        f.feed->project_jobs[0].tx.send(SavedProject{.project = saved});
        f.ui.run(*f.app);
        EXPECT_FALSE(f.app->project_job);
        EXPECT_EQ(shown_project(*f.app), saved);
    }
}

// Both ways into the form are tried: picking a folder and repairing a known one. Neither needs a
// project.json, and the temporary folder has none.
TEST(ProjectJobs, ChoosingAndRepairingOpenTheMarkForm) {
    TempTree t{{"Game/v1/", 0}, {"Game/v2/", 0}};
    AppFixture f;
    // An empty optional stands for a picker closed without a choice, which must not open the form.
    f.app->services.pick_folder = [] { return std::optional<fs::path>(); };
    f.app->handle_action(act::ChooseProjectFolder{});
    EXPECT_FALSE(f.app->mark_project_dialog);
    // The lambda holds t by reference. This works because t is declared before the fixture and so
    // outlives the services that keep the lambda.
    f.app->services.pick_folder = [&] { return std::optional<fs::path>(t.path("Game")); };
    f.app->handle_action(act::ChooseProjectFolder{});
    ASSERT_TRUE(f.app->mark_project_dialog);
    // The form is filled from the disk: the subfolders found in the chosen folder, and the
    // folder's last path component as the proposed name.
    EXPECT_EQ(f.app->mark_project_dialog->subfolders, (std::vector<std::string>{"v1", "v2"}));
    EXPECT_EQ(f.app->mark_project_dialog->name, "Game");

    // Emptied so that the form seen next can only come from RepairProject.
    f.app->mark_project_dialog.reset();
    f.app->handle_action(act::RepairProject{t.path("Game")});
    ASSERT_TRUE(f.app->mark_project_dialog);
    EXPECT_EQ(f.app->mark_project_dialog->folder, t.path("Game"));
}

// Cancelling a new project drops the job slot and goes Home at once. Cancelling a rescan only asks
// the worker to stop and keeps both page and slot until its answer arrives.
TEST(ProjectJobs, CancellingLeavesANewProjectsPageOnly) {
    for (bool new_project : {false, true}) {
        AppFixture f;
        if (new_project)
            f.app->handle_action(act::MarkProject{{.folder = "/p", .name = "P"}});
        else
            f.app->handle_action(act::RescanVersions{"/p"});
        // Any nonzero value serves as a marker: a handler that wants the project rows read again
        // sets it to 0, and 7 means it was left alone.
        f.app->project_rows_at = 7;
        // Taken from the feed rather than from the app, whose slot is already empty after the
        // cancel of a new project.
        std::shared_ptr<JobProgress> progress = f.feed->project_jobs[0].progress;
        f.app->handle_action(act::CancelProjectJob{});
        EXPECT_TRUE(progress->cancel.load()) << new_project;
        // Another job is still heard until it answers.
        EXPECT_EQ(f.app->project_job.has_value(), !new_project) << new_project;
        if (!new_project) {
            EXPECT_TRUE(f.app->project_job->cancelling);
        }
        EXPECT_EQ(f.app->project_rows_at, 0.0) << new_project;
        EXPECT_EQ(std::holds_alternative<page::Home>(f.app->page), new_project) << new_project;
        // Nothing (more) to cancel: nothing changes.
        f.app->project_rows_at = 7;
        // For the new project there is no job left, and for the rescan the cancel is already under
        // way. The marker staying at 7 shows that neither repeats the first cancel's work.
        f.app->handle_action(act::CancelProjectJob{});
        EXPECT_EQ(f.app->project_rows_at, 7.0) << new_project;
        if (!new_project) {
            // The text "cancelled" ends the job like an error would, but it is not shown, since
            // the user asked for it.
            f.feed->project_jobs[0].tx.send(std::string("cancelled"));
            f.ui.run(*f.app);
            EXPECT_FALSE(f.app->project_job);
            EXPECT_FALSE(f.app->project_message);
        }
    }
}

// A Cancel that came after the job saved project.json: the job finishes, and the page shows its
// result with a word on why, so it never differs from project.json.
TEST(ProjectJobs, ALateCancelStillShowsTheSavedResult) {
    TempTree t;
    AppFixture f;
    f.app->handle_action(act::RescanVersions{t.path("p")});
    f.app->handle_action(act::CancelProjectJob{});
    // The kind of message decides the outcome, not the cancel flag: a SavedProject is shown even
    // though cancelling is set, because the file already holds it.
    f.feed->project_jobs.at(0).tx.send(SavedProject{.project = {.schema = 1, .name = "Saved"}});
    f.ui.run(*f.app);
    EXPECT_FALSE(f.app->project_job);
    EXPECT_EQ(shown_project(*f.app).name, "Saved");
    EXPECT_EQ(f.app->project_message,
              "Cancel came after the job had saved its result, so it finished: the page shows the "
              "project as it now is.");
}

// Runs 4 answers by 2 kinds of start by 2 shown pages, 16 cases in all, and derives the expected
// page, message, row marker and project list for each.
TEST(ProjectJobs, ThePollTable) {
    enum class Sent { Project, Error, Cancelled, Closed };
    for (Sent sent : {Sent::Project, Sent::Error, Sent::Cancelled, Sent::Closed})
        for (bool return_home : {false, true})
            for (bool page_shown : {false, true}) {
                // Names the case in each failure text. The first number is the position in Sent,
                // so "2 home=1 shown=0" or "2 home=true shown=false" would be a cancelled job
                // whose page was left.
                const std::string what = fmt::format("{} home={} shown={}", static_cast<int>(sent),
                                                     return_home, page_shown);
                TempTree t;
                const fs::path folder = t.path("p");
                // The project list is stored outside the fixture, so it is emptied for each case.
                // Otherwise a folder added by an earlier case would still be in it.
                save_project_list({});
                AppFixture f;
                // The kind of start decides what failure does: a marked project has nothing to
                // fall back on and returns Home, while a rescan stays where it is.
                f.app->handle_action(return_home
                                         ? Action(act::MarkProject{{.folder = folder, .name = "P"}})
                                         : Action(act::RescanVersions{folder}));
                // Plays a user who moved to another project while the job ran.
                if (!page_shown) f.app->page = page::ProjectPage{.path = t.path("other")};
                f.app->project_rows_at = 7;
                ScanFeed::ProjectJobStarted& job = f.feed->project_jobs.at(0);
                const Project result{.schema = 1, .name = "Scanned"};
                switch (sent) {
                case Sent::Project:
                    job.tx.send(SavedProject{.project = result});
                    break;
                case Sent::Error:
                    job.tx.send(std::string("write project.json: No space left on device"));
                    break;
                case Sent::Cancelled:
                    job.tx.send(std::string("cancelled"));
                    break;
                case Sent::Closed:
                    // Closing without sending imitates a worker that ended with no answer. The
                    // poll must tell this from a job that is merely still running, or the slot
                    // would stay taken.
                    job.tx.close();
                    break;
                }
                f.ui.run(*f.app);
                EXPECT_FALSE(f.app->project_job) << what;

                // A job that ended without its message fails like one that said why.
                const bool failed = sent != Sent::Project;
                // Stays empty for a success and for a cancel, the two endings that need no
                // explanation.
                std::optional<std::string> message;
                if (sent == Sent::Error) message = "write project.json: No space left on device";
                // The text begins with the job's label, here "Scanning versions", since there is
                // no message of the worker's own to show.
                if (sent == Sent::Closed) message = "Scanning versions stopped without a result.";
                EXPECT_EQ(f.app->project_message, message) << what;
                // All three must hold. A failed first scan with another project on screen, for
                // example, leaves that page alone instead of pulling the user Home.
                const bool home = failed && return_home && page_shown;
                EXPECT_EQ(std::holds_alternative<page::Home>(f.app->page), home) << what;
                // Success is less reserved than failure: the result's page is shown even when
                // another project was on screen.
                if (sent == Sent::Project) {
                    auto* p = std::get_if<page::ProjectPage>(&f.app->page);
                    ASSERT_TRUE(p) << what;
                    EXPECT_EQ(p->path, folder) << what;
                    EXPECT_EQ(p->project, result) << what;
                } else if (!home) {
                    auto* p = std::get_if<page::ProjectPage>(&f.app->page);
                    ASSERT_TRUE(p) << what;
                    EXPECT_EQ(p->path, page_shown ? folder : t.path("other")) << what;
                }
                // The rows go stale when a project was saved or when Home is shown again. A
                // failure that stays on a project page leaves the marker at 7.
                const bool rows_reread = sent == Sent::Project || home;
                EXPECT_EQ(f.app->project_rows_at, rows_reread ? 0.0 : 7.0) << what;
                // Only a new project's successful scan adds its folder. A rescan never does, even
                // when it succeeds.
                EXPECT_EQ(load_project_list(), sent == Sent::Project && return_home
                                                   ? std::vector<std::string>{folder.string()}
                                                   : std::vector<std::string>{})
                    << what;
            }
}

TEST(ProjectJobs, AWorkerThatThrowsShowsItsText) {
    AppFixture f;
    // Replaces the recording fake with the real worker wrapper around a body that throws, so the
    // path from exception to message text is what is tested.
    f.app->services.spawn_project_job = [](ProjectJobStart start) {
        return spawn_project_worker(
            "Scanning versions", std::move(start.folder), std::nullopt, start.new_project,
            [](JobProgress&) -> ProjectJobMsg { throw std::runtime_error("out of disk quota"); });
    };
    f.app->page = page::ProjectPage{.path = "/p"};
    f.app->handle_action(act::RescanVersions{"/p"});
    // The real worker answers in its own time, so a single frame is not enough: frames run until
    // the slot is empty.
    f.run_until([&] { return !f.app->project_job; });
    EXPECT_EQ(f.app->project_message, "out of disk quota");
    EXPECT_TRUE(std::holds_alternative<page::ProjectPage>(f.app->page));
}

TEST(ProjectJobs, MarkingAgainAddsTheFolderOnce) {
    TempTree t{{"p/v1/a.bin", 3}};
    AppFixture f;
    // Uses the real job, which writes project.json in the temporary folder. The checks on the file
    // below depend on that.
    f.app->services.spawn_project_job = [](ProjectJobStart start) {
        return spawn_project_job(std::move(start));
    };
    // The first job must end before the second mark, which would otherwise be refused as a second
    // start.
    for (int i = 0; i < 2; ++i) {
        f.app->handle_action(act::MarkProject{{.folder = t.path("p"), .name = "P"}});
        f.run_until([&] { return !f.app->project_job; });
    }
    EXPECT_EQ(load_project_list(), std::vector<std::string>{t.path("p").string()});
    ASSERT_TRUE(std::holds_alternative<page::ProjectPage>(f.app->page));
    EXPECT_EQ(shown_project(*f.app).versions.size(), 1u);
    // Page and file must agree after the second mark too, or the next job would start from
    // something other than what is stored.
    EXPECT_EQ(read_project_json(t.path("p")), shown_project(*f.app));
}

// The road that once lost a record: a Save runs, the panel's rescan is asked for meanwhile, the
// Save ends, then an edit is saved. The rescan is refused, the Save's record is on the page and
// in project.json, and the edit keeps it.
TEST(ProjectJobs, ARescanDuringASaveIsRefusedAndTheSavedRecordStays) {
    TempTree t{{"G/G.1/a.txt", 5}};
    const fs::path folder = t.path("G");
    ASSERT_TRUE(write_project_json(
        folder, {.schema = 1,
                 .name = "G",
                 .versions = {{.dir_name = "G.1", .version = "1", .is_current = true}}}));
    AppFixture f;
    f.app->handle_action(act::OpenProject{folder});
    // The feed only records this start. The work is done in finish_project_job, which leaves a gap
    // in which the rescan can be asked for.
    f.app->handle_action(act::SaveVersion{0});
    ASSERT_EQ(f.feed->project_jobs.size(), 1u);
    f.app->handle_action(act::RescanVersions{folder});
    EXPECT_EQ(f.feed->project_jobs.size(), 1u);
    EXPECT_EQ(f.app->project_message, std::string(project_job_running_text));
    // Clears the refusal's text, so a message found after the Save can only be about the Save
    // itself.
    f.app->project_message.reset();
    f.finish_project_job();
    // The text after the assertion is evaluated only when it fails, and then the optional holds a
    // message.
    ASSERT_FALSE(f.app->project_message) << *f.app->project_message;
    const std::vector<std::string> both{"G.1", "G.1 (2)"};
    auto names = [](const Project& p) {
        std::vector<std::string> out;
        for (const Version& v : p.versions) out.push_back(v.dir_name);
        return out;
    };
    EXPECT_EQ(names(shown_project(*f.app)), both);
    EXPECT_EQ(names(*read_project_json(folder)), both);
    // The page has to take over the stamp of the file the Save just wrote, because the edit below
    // starts from this page and must be accepted.
    EXPECT_EQ(std::get<page::ProjectPage>(f.app->page).stamp,
              read_project_json_stamped(folder)->stamp);

    f.app->handle_action(act::EditVersion{0});
    ASSERT_TRUE(f.app->edit_version_dialog);
    // A copy of the form as the app filled it, so only the tag differs and the version's other
    // fields go back unchanged.
    EditVersionForm form = *f.app->edit_version_dialog;
    form.tag = "kept";
    f.app->handle_action(act::SaveVersionEdits{form});
    f.finish_project_job();
    ASSERT_FALSE(f.app->project_message) << *f.app->project_message;
    EXPECT_EQ(names(*read_project_json(folder)), both);
    EXPECT_EQ(read_project_json(folder)->versions[0].tag, "kept");
}

// Another window saved the project after this page read it: a job from the page refuses and
// says so, and the other window's file stays as it is.
TEST(ProjectJobs, AJobFromAStalePageRefusesWithAMessage) {
    TempTree t{{"G/G.1/a.txt", 5}};
    const fs::path folder = t.path("G");
    const Project mine{.schema = 1, .name = "G", .versions = {{.dir_name = "G.1", .version = "1"}}};
    ASSERT_TRUE(write_project_json(folder, mine));
    AppFixture f;
    f.app->handle_action(act::OpenProject{folder});
    Project theirs = mine;
    theirs.versions[0].description = "saved by another window";
    // Written directly to the disk, so the app is not told and its page still holds the project as
    // first read.
    ASSERT_TRUE(write_project_json(folder, theirs));
    f.app->handle_action(act::BranchVersion{0});
    f.finish_project_job();
    EXPECT_EQ(f.app->project_message, std::string(project_changed_text));
    EXPECT_EQ(read_project_json(folder), theirs);
    // The refusal comes before any copying: a branch of G.1 would have made this folder, and none
    // is left behind.
    EXPECT_FALSE(fs::exists(t.path("G/G.1.1")));
    // A rescan reads the file afresh, and the page then shows it.
    f.app->project_message.reset();
    f.app->handle_action(act::RescanVersions{folder});
    f.finish_project_job();
    ASSERT_FALSE(f.app->project_message) << *f.app->project_message;
    EXPECT_EQ(shown_project(*f.app).versions[0].description, "saved by another window");
}
