// The project-job frame: one message per job, whatever the worker does.
#include "projects/project_job.hpp"

#include "projects/project_json.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;

TEST(ProjectJob, AVersionsScanSendsItsProjectOnceAndSetsDone) {
    TempTree t{{"v1/a.bin", 5}, {"v2/b.bin", 7}};
    ProjectJob job = spawn_project_job({.kind = ProjectJobKind::ScanVersions,
                                        .folder = t.root,
                                        .project = {.name = "Mine"},
                                        .new_project = true});
    EXPECT_EQ(job.label, "Scanning versions");
    EXPECT_EQ(job.folder, t.root);
    EXPECT_TRUE(job.return_home);
    EXPECT_EQ(job.expected_bytes, std::nullopt);
    Recv<ProjectJobMsg> got = job.rx.recv();
    ASSERT_EQ(got.status, RecvStatus::Message);
    EXPECT_TRUE(job.progress->done.load());
    ASSERT_TRUE(std::holds_alternative<Project>(*got.value));
    const Project& p = std::get<Project>(*got.value);
    EXPECT_EQ(p.name, "Mine");
    EXPECT_EQ(p.versions.size(), 2u);
    EXPECT_EQ(job.progress->bytes.load(), 12u);
    EXPECT_EQ(read_project_json(t.root), p);
    EXPECT_EQ(job.rx.recv().status, RecvStatus::Closed);
}

TEST(ProjectJob, AWorkersFailureAndExceptionAreItsMessage) {
    ProjectJob failed = spawn_project_job({.folder = "/nonexistent/project"});
    Recv<ProjectJobMsg> got = failed.rx.recv();
    ASSERT_EQ(got.status, RecvStatus::Message);
    EXPECT_EQ(std::get<std::string>(*got.value), "read folder: No such file or directory");
    EXPECT_FALSE(failed.return_home);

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
    for (const Case& c : {Case{0, 300}, Case{1, std::nullopt}, Case{std::nullopt, std::nullopt}}) {
        ProjectJob job =
            spawn_project_job({.folder = "/nonexistent", .project = p, .version = c.version});
        EXPECT_EQ(job.expected_bytes, c.total);
        (void)job.rx.recv();
    }
}
