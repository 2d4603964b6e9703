// The stored sizes the project page reads once when it is set.
#include "projects/project_json.hpp"
#include "support/app_fixture.hpp"
#include "support/temp_tree.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace twk;
using namespace twk::test;

namespace {

page::ProjectPage& project_page(App& app) {
    return std::get<page::ProjectPage>(app.page);
}

} // namespace

TEST(ProjectPageHandlers, StoredSizesAreReadWhenThePageIsSet) {
    TempTree t{{"G.1/a.bin", 10}, {"G.2.zip", 700}, {"G.3.patch.zip", 1234}};
    const Project p{.schema = 1,
                    .name = "G",
                    .versions = {{.dir_name = "G.1", .size = 10},
                                 {.dir_name = "G.2", .size = 5000, .archived = true, .archive = "G.2.zip"},
                                 {.dir_name = "G.3", .size = 6000, .patched = true, .patch = "G.3.patch.zip"},
                                 {.dir_name = "G.4", .size = 7000, .archived = true, .archive = "gone.zip"}}};
    ASSERT_TRUE(write_project_json(t.root, p));
    AppFixture f;
    f.app->handle_action(act::OpenProject{t.root});
    const std::vector<u64> expected = {10, 700, 1234, 7000};
    EXPECT_EQ(project_page(*f.app).stored_sizes, expected);

    // A job's result sets the page again, reading the sizes again.
    write_pattern_file(t.path("G.2.zip"), 100);
    f.app->handle_action(act::RescanVersions{t.root});
    ASSERT_EQ(f.feed->project_jobs.size(), 1u);
    project_page(*f.app).ticked = {1};
    f.feed->project_jobs[0].tx.send(ProjectJobMsg{p});
    f.app->poll_jobs();
    EXPECT_EQ(project_page(*f.app).stored_sizes, (std::vector<u64>{10, 100, 1234, 7000}));
    EXPECT_TRUE(project_page(*f.app).ticked.empty());
}
