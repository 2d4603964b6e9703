// The project-job frame: one message per job, whatever the worker does.
#include "projects/project_job.hpp"

#include "projects/project_json.hpp"
#include "projects/project_lock.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;

TEST(ProjectJob, AVersionsScanSendsItsProjectOnceAndSetsDone) {
    // The two files hold 5 and 7 bytes, which is where the 12 bytes of progress expected further
    // down come from.
    TempTree t{{"v1/a.bin", 5}, {"v2/b.bin", 7}};
    ProjectJob job = spawn_project_job({.kind = ProjectJobKind::ScanVersions,
                                        .folder = t.root,
                                        .project = {.name = "Mine"},
                                        .new_project = true});
    EXPECT_EQ(job.label, "Scanning versions");
    EXPECT_EQ(job.folder, t.root);
    EXPECT_TRUE(job.return_home);
    EXPECT_EQ(job.expected_bytes, std::nullopt);
    // recv waits for the worker's message, and done is looked at after it. The expectation on done
    // therefore holds reliably only if the worker sets the flag before it sends.
    Recv<ProjectJobMsg> got = job.rx.recv();
    ASSERT_EQ(got.status, RecvStatus::Message);
    EXPECT_TRUE(job.progress->done.load());
    // A failed job sends a string in the same variant. The assertion stops the test there, since
    // std::get on the wrong alternative would throw.
    ASSERT_TRUE(std::holds_alternative<SavedProject>(*got.value));
    const SavedProject& saved = std::get<SavedProject>(*got.value);
    const Project& p = saved.project;
    EXPECT_EQ(p.name, "Mine");
    EXPECT_EQ(p.versions.size(), 2u);
    EXPECT_EQ(job.progress->bytes.load(), 12u);
    // The project in the message has to equal what is on disk, so a receiver can show it without
    // reading the file again.
    std::optional<ReadProject> read = read_project_json_stamped(t.root);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->project, p);
    // The stamp of the very file the job wrote.
    EXPECT_TRUE(saved.stamp);
    EXPECT_EQ(read->stamp, saved.stamp);
    // A second recv gives Closed instead of another message: the sending side is gone once the job
    // has reported.
    EXPECT_EQ(job.rx.recv().status, RecvStatus::Closed);
}

TEST(ProjectJob, AWorkersFailureAndExceptionAreItsMessage) {
    // The folder cannot be opened, so the job ends with an error text, which arrives as an
    // ordinary message. new_project is not set, and return_home stays false accordingly.
    ProjectJob failed = spawn_project_job({.folder = "/nonexistent/project"});
    Recv<ProjectJobMsg> got = failed.rx.recv();
    ASSERT_EQ(got.status, RecvStatus::Message);
    EXPECT_EQ(std::get<std::string>(*got.value),
              "open project folder: No such file or directory");
    EXPECT_FALSE(failed.return_home);

    // spawn_project_worker takes the body directly, which lets the test put in one that throws.
    // The exception has to be caught on the worker's side and its what() text sent, or recv below
    // would have no message to give.
    ProjectJob threw =
        spawn_project_worker("Saving version", "/p", 42, false, [](JobProgress&) -> ProjectJobMsg {
            throw std::runtime_error("disk on fire");
        });
    EXPECT_EQ(threw.label, "Saving version");
    EXPECT_EQ(threw.expected_bytes, 42u);
    got = threw.rx.recv();
    ASSERT_EQ(got.status, RecvStatus::Message);
    EXPECT_EQ(std::get<std::string>(*got.value), "disk on fire");
    EXPECT_TRUE(threw.progress->done.load());
    EXPECT_EQ(threw.rx.recv().status, RecvStatus::Closed);
}

TEST(ProjectJob, AJobOfOneVersionCountsAgainstItsSize) {
    const Project p{.schema = 1, .versions = {{.dir_name = "a", .size = 300}}};
    struct Case {
        std::optional<std::size_t> version;
        std::optional<u64> total;
    };
    // The project has one version, so index 0 gives its size of 300. Index 1 is past the end and
    // the last case names no version; both leave the total unknown instead of failing the spawn.
    for (const Case& c : {Case{0, 300}, Case{1, std::nullopt}, Case{std::nullopt, std::nullopt}}) {
        // The folder does not exist, so each job fails. expected_bytes is filled in all the same,
        // because it comes from the project passed in and not from the disk.
        ProjectJob job =
            spawn_project_job({.folder = "/nonexistent", .project = p, .version = c.version});
        EXPECT_EQ(job.expected_bytes, c.total);
        (void)job.rx.recv();
    }
}

namespace {

// get_if gives null when the message holds a project, and the placeholder then stands in for the
// text. An unexpected success thus shows up as a readable mismatch, where std::get would throw.
std::string error_of(const ProjectJobMsg& msg) {
    const std::string* text = std::get_if<std::string>(&msg);
    return text ? *text : std::string("(a project)");
}

void write_file(const fs::path& p, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes are in the file when the function returns.
    std::ofstream(p, std::ios::binary) << bytes;
}

} // namespace

// A job started from a page checks that project.json is the one the page read: another window
// that saved meanwhile makes it refuse, and nothing is written over that window's records.
TEST(ProjectJob, AJobRefusesWhenProjectJsonChangedSinceThePageReadIt) {
    TempTree t{{"G.1/a", 3}};
    const Project shown{.schema = 1, .name = "G", .versions = {{.dir_name = "G.1", .version = "1"}}};
    ASSERT_TRUE(write_project_json(t.root, shown));
    // This is the state the page has seen. The stamp has to be present, because an empty one means
    // that the page saw no project.json, the case tried at the end of this test.
    std::optional<ReadProject> read = read_project_json_stamped(t.root);
    ASSERT_TRUE(read && read->stamp);
    // Another window adds a record.
    Project theirs = shown;
    theirs.versions.push_back({.dir_name = "G.1 (saved)", .version = "1"});
    ASSERT_TRUE(write_project_json(t.root, theirs));
    // Each of the four kinds gets the same outdated stamp. The file is compared after every one,
    // so a kind that wrote before checking would be caught in its own turn.
    for (ProjectJobKind kind : {ProjectJobKind::SaveVersion, ProjectJobKind::SaveEdits,
                                ProjectJobKind::ApplyNaming, ProjectJobKind::BranchVersion}) {
        JobProgress progress;
        ProjectJobMsg msg = run_project_job({.kind = kind,
                                             .folder = t.root,
                                             .project = read->project,
                                             .version = 0,
                                             .expected = read->stamp,
                                             .edit = EditVersionForm{.root = t.root, .index = 0}},
                                            progress);
        EXPECT_EQ(error_of(msg), project_changed_text) << project_job_label(kind);
        EXPECT_EQ(read_project_json(t.root), theirs);
    }
    // The records alone would not show a folder made before the refusal, so the disk is checked as
    // well.
    EXPECT_FALSE(fs::exists(t.path("G.1.1")));
    // With the stamp of the file as it is, the job runs.
    std::optional<ReadProject> now = read_project_json_stamped(t.root);
    JobProgress progress;
    ProjectJobMsg msg = run_project_job({.kind = ProjectJobKind::BranchVersion,
                                         .folder = t.root,
                                         .project = now->project,
                                         .version = 0,
                                         .expected = now->stamp},
                                        progress);
    ASSERT_TRUE(std::holds_alternative<SavedProject>(msg)) << error_of(msg);
    // The file held two records, the shown one and the one the other window added. The branch adds
    // its own: 2 + 1 = 3.
    EXPECT_EQ(std::get<SavedProject>(msg).project.versions.size(), 3u);
    // The stamp in the message is that of the file just written, so it can serve as the expected
    // stamp of a following job.
    EXPECT_EQ(std::get<SavedProject>(msg).stamp, read_project_json_stamped(t.root)->stamp);
    // A page of a project without project.json expects none; one appearing is a change too.
    TempTree bare{{"v/a", 1}};
    write_file(bare.path("other"), "x");
    // The file written here has the same content as the project passed to the job. The refusal
    // thus depends on the file being there at all, not on a difference in its records.
    ASSERT_TRUE(write_project_json(bare.root, shown));
    msg = run_project_job({.kind = ProjectJobKind::SaveEdits,
                           .folder = bare.root,
                           .project = shown,
                           .expected = ProjectStamp{},
                           .edit = EditVersionForm{.root = bare.root, .index = 0}},
                          progress);
    EXPECT_EQ(error_of(msg), project_changed_text);
}

// Another window's job holds the project: this one waits its while, then says so, and takes
// nothing away from the other's ".twk".
TEST(ProjectJob, ABusyProjectIsSaidAfterTheWaitAndAMadeTwkGoesAgain) {
    TempTree t{{"G.1/a", 3}};
    {
        // The lock is taken through the opened folder, so the handle comes first. Both live until
        // the inner block closes, which keeps the project held during the whole job; the lock,
        // declared last, is released first.
        std::optional<platform::OpenFolder> project = platform::open_folder(t.root.native());
        Result<ProjectLock> other = lock_project(*project, 0);
        ASSERT_TRUE(other);
        JobProgress progress;
        // A short busy_wait keeps the test quick. The holder does not let go meanwhile, so the job
        // has to give up by itself.
        ProjectJobMsg msg = run_project_job({.kind = ProjectJobKind::ScanVersions,
                                             .folder = t.root,
                                             .project = {.schema = 1},
                                             .busy_wait = 0.1},
                                            progress);
        EXPECT_EQ(error_of(msg), project_busy_text);
        EXPECT_TRUE(fs::is_regular_file(t.path(".twk/project.lock")));
        EXPECT_FALSE(fs::exists(t.path(".twk/project.json")));
    }
    // A failed job whose lock made ".twk" leaves none behind.
    fs::remove_all(t.path(".twk"));
    JobProgress progress;
    // The project has no versions, so index 3 is out of range. The job fails after the other lock
    // is gone and ".twk" was removed, so any ".twk" found afterwards would be its own.
    ProjectJobMsg msg = run_project_job(
        {.kind = ProjectJobKind::SaveVersion, .folder = t.root, .project = {.schema = 1}, .version = 3},
        progress);
    EXPECT_EQ(error_of(msg), "version not found");
    EXPECT_FALSE(fs::exists(t.path(".twk")));
}

// Names from project.json may hold a NUL; the text shown has "\0" instead.
TEST(ProjectJob, ANulInAnErrorTextIsShownAsBackslashZero) {
    TempTree t{{"G.1/a", 3}};
    // The length 3 is needed: built from the literal alone, the string would end at the NUL and be
    // just "G".
    const Project p{.schema = 1,
                    .versions = {{.dir_name = std::string("G\0x", 3), .version = "1"}}};
    JobProgress progress;
    ProjectJobMsg msg = run_project_job(
        {.kind = ProjectJobKind::SaveVersion, .folder = t.root, .project = p, .version = 0},
        progress);
    const std::string text = error_of(msg);
    // Searching for the character finds a NUL anywhere within the string's size. The second search
    // is for four visible characters, G, backslash, 0 and x, which proves that the name was
    // rewritten and not cut off.
    EXPECT_EQ(text.find('\0'), std::string::npos) << text;
    EXPECT_NE(text.find("G\\0x"), std::string::npos) << text;
}

// The archive and patch kinds run the worker they are given, in the same frame.
TEST(ProjectJob, AVersionWorkerRunsUnderTheLock) {
    TempTree t{{"G.1/a", 3}};
    JobProgress progress;
    bool locked = false;
    ProjectJobMsg msg = run_project_job(
        {.kind = ProjectJobKind::ArchiveVersion,
         .folder = t.root,
         .project = {.schema = 1, .versions = {{.dir_name = "G.1"}}},
         .version = 0,
         .version_worker = [&](const fs::path& folder, Project p, std::size_t index,
                               JobProgress&) -> Result<Project> {
             std::optional<platform::OpenFolder> f = platform::open_folder(folder.native());
             // The worker tries to take the lock itself, without waiting. Failure is the wanted
             // outcome, as it shows that the surrounding job holds the lock while the worker runs.
             // If it succeeded, the temporary result would release it at the end of the statement.
             locked = !lock_project(*f, 0).ok();
             p.versions[index].archived = true;
             // The worker writes project.json itself and returns the same project. The job then
             // has a file whose stamp it can add to the message, as checked below.
             if (Result<void> w = write_project_json(folder, p); !w) return w.error();
             return p;
         }},
        progress);
    ASSERT_TRUE(std::holds_alternative<SavedProject>(msg)) << error_of(msg);
    EXPECT_TRUE(locked);
    EXPECT_TRUE(std::get<SavedProject>(msg).project.versions[0].archived);
    EXPECT_TRUE(std::get<SavedProject>(msg).stamp);
    // Without a worker: refused, nothing made.
    fs::remove_all(t.path(".twk"));
    // No version_worker is given here. The refusal has to leave no ".twk" behind, so the one from
    // the first job was removed beforehand.
    msg = run_project_job({.kind = ProjectJobKind::CreatePatch,
                           .folder = t.root,
                           .project = {.schema = 1, .versions = {{.dir_name = "G.1"}}},
                           .version = 0},
                          progress);
    EXPECT_EQ(error_of(msg), "unknown project job");
    EXPECT_FALSE(fs::exists(t.path(".twk")));
}

namespace {

// Runs `job` in a forked child once `go` exists; the child's answer comes through the pipe.
struct Child {
    // With these defaults a failed pipe gives pid -1, the same as a failed fork, so the caller's
    // check for a pid above 0 covers both.
    pid_t pid = -1;
    int out = -1;
};

Child start_child(const fs::path& go, const std::function<std::string()>& job) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The child polls about once a millisecond, at most 10,000 times. After roughly ten
        // seconds it runs the job even without the file, so it cannot hang forever if the parent
        // stops early.
        for (int i = 0; i < 10'000 && !fs::exists(go); ++i) usleep(1000);
        const std::string text = job();
        ssize_t left = static_cast<ssize_t>(text.size());
        const char* at = text.data();
        // write may take fewer bytes than offered, so the loop moves on by what was taken until
        // nothing is left or an error ends it.
        while (left > 0) {
            const ssize_t n = write(fds[1], at, static_cast<std::size_t>(left));
            if (n <= 0) break;
            at += n;
            left -= n;
        }
        // _exit leaves without running destructors or exit handlers. The child holds copies of the
        // parent's objects, and their cleanup belongs to the parent.
        _exit(0);
    }
    // The parent's write end has to be closed, or the read in finish_child would never see the end
    // of the pipe. Doing it here also keeps the next forked child from inheriting it.
    close(fds[1]);
    return {pid, fds[0]};
}

std::string finish_child(const Child& c) {
    std::string text;
    char buf[256];
    // The pipe is read to its end before waitpid. The other way round, a child blocked on a full
    // pipe and a parent waiting for its exit would hold each other up.
    for (ssize_t n; (n = read(c.out, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(c.out);
    int status = 0;
    waitpid(c.pid, &status, 0);
    return text;
}

} // namespace

// Two processes on one project at once, as two windows: a Save and a Branch of the same version,
// each from the project.json it read before. The lock lets one write at a time, and the second
// either finds the first's file and refuses or was held off: never is a record lost, and every
// folder made has its record. A suite of its own: the children come from a process that has not
// started the worker pool.
TEST(ProjectJobTwoProcesses, ASaveAndABranchAtOnceLoseNoRecord) {
    // Which child gets the lock first is up to the scheduler, so several rounds give different
    // orders a chance.
    for (int round = 0; round < 4; ++round) {
        TempTree t{{"G.1/a.txt", 300}, {"G.1/b/c.txt", 200}};
        const Project start{.schema = 1,
                            .name = "G",
                            .versions = {{.dir_name = "G.1", .version = "1", .is_current = true}}};
        ASSERT_TRUE(write_project_json(t.root, start));
        const fs::path go = t.path("go");
        auto job = [&](ProjectJobKind kind) {
            // kind is a parameter of the outer lambda and gone when that returns, so it is copied.
            // The tree is a local of the loop body and outlives both children's start, so a
            // reference will do.
            return [&, kind] {
                std::optional<ReadProject> read = read_project_json_stamped(t.root);
                if (!read) return std::string("unreadable");
                JobProgress progress;
                ProjectJobMsg msg = run_project_job({.kind = kind,
                                                     .folder = t.root,
                                                     .project = std::move(read->project),
                                                     .version = 0,
                                                     .expected = read->stamp,
                                                     .busy_wait = 10},
                                                    progress);
                return std::string(std::holds_alternative<SavedProject>(msg)
                                       ? "ok"
                                       : std::get<std::string>(msg));
            };
        };
        const Child save = start_child(go, job(ProjectJobKind::SaveVersion));
        const Child branch = start_child(go, job(ProjectJobKind::BranchVersion));
        ASSERT_GT(save.pid, 0);
        ASSERT_GT(branch.pid, 0);
        // Creating the file is the signal, its content does not matter. Both children were forked
        // before it, so they start their reads at nearly the same time.
        std::ofstream(go) << "";
        // Both children have ended after this line, so the records and folders below are compared
        // with no write still under way.
        const std::string saved = finish_child(save), branched = finish_child(branch);
        std::optional<Project> end = read_project_json(t.root);
        ASSERT_TRUE(end);
        std::set<std::string> records, folders;
        for (const Version& v : end->versions) records.insert(v.dir_name);
        for (const fs::directory_entry& e : fs::directory_iterator(t.root))
            if (e.is_directory() && e.path().filename() != ".twk")
                folders.insert(e.path().filename().string());
        // Comparing the sets checks both directions: a folder without a record and a record
        // without a folder each make them differ. The file "go" is no directory and drops out by
        // itself.
        EXPECT_EQ(records, folders) << saved << " / " << branched;
        const std::set<std::string> refusals{std::string(project_changed_text),
                                             std::string(project_busy_text)};
        EXPECT_TRUE(saved == "ok" || refusals.count(saved)) << saved;
        EXPECT_TRUE(branched == "ok" || refusals.count(branched)) << branched;
        EXPECT_TRUE(saved == "ok" || branched == "ok") << saved << " / " << branched;
        // Each comparison counts as 0 or 1. The starting record plus one refused and one
        // successful job gives 1 + 0 + 1 = 2, and two successes give 3.
        EXPECT_EQ(records.size(), 1u + (saved == "ok") + (branched == "ok"));
    }
}
