// Ticking and comparing versions on the project page, and the stored sizes the page reads once
// when it is set.
#include "projects/project_json.hpp"
#include "support/app_fixture.hpp"
#include "support/temp_tree.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace twk;
using namespace twk::test;

namespace {

// std::get throws std::bad_variant_access when the app is on another page, so calling this also
// checks that the project page is showing. The reference points into app.page; fetch it again
// after an action that may replace the page.
page::ProjectPage& project_page(App& app) {
    return std::get<page::ProjectPage>(app.page);
}

// Version i is named "G.i", so a tick's index can be read straight off the compared path: index 2
// is "/p/G.2". No version gets a parent, which leaves them unrelated for the ordering rule.
Project numbered(std::size_t n) {
    Project p{.schema = 1, .name = "G"};
    for (std::size_t i = 0; i < n; ++i) p.versions.push_back({.dir_name = fmt::format("G.{}", i)});
    return p;
}

} // namespace

TEST(ProjectPageHandlers, TicksKeepTheTwoLatestAndUntickAgain) {
    AppFixture f;
    f.app->handle_action(act::ToggleVersionTick{1}); // not on the project page: nothing
    EXPECT_TRUE(std::holds_alternative<page::Home>(f.app->page));

    f.app->show_project_page("/p", numbered(6));
    using Ticks = std::vector<std::size_t>;
    struct Step {
        std::size_t tick;
        Ticks after;
    };
    // Order in the list is order of ticking. With {3, 1} ticked, ticking 5 pushes out 3, the
    // oldest, and leaves {1, 5}; ticking 5 again removes it. Index 9 is past the six versions and
    // is still recorded, so the toggle does no range check.
    const Step steps[] = {{3, {3}}, {1, {3, 1}}, {5, {1, 5}}, {5, {1}}, {1, {}}, {9, {9}}};
    for (const Step& s : steps) {
        f.app->handle_action(act::ToggleVersionTick{s.tick});
        EXPECT_EQ(project_page(*f.app).ticked, s.after) << s.tick;
    }
}

TEST(ProjectPageHandlers, CompareSelectedNeedsTwoTicksAndPutsTheLowerFirstWhenUnrelated) {
    AppFixture f;
    f.app->show_project_page("/p", numbered(6));
    // The higher index is ticked first, so sides taken in ticking order would give G.5 as side A
    // and fail below. With this one tick, the compare action must start nothing.
    f.app->handle_action(act::ToggleVersionTick{5});
    f.app->handle_action(act::CompareTickedVersions{});
    EXPECT_TRUE(f.feed->compares.empty());
    f.app->handle_action(act::ToggleVersionTick{2});
    f.app->handle_action(act::CompareTickedVersions{});
    ASSERT_EQ(f.feed->compares.size(), 1u);
    EXPECT_EQ(f.feed->compares[0].a, fs::path("/p/G.2"));
    EXPECT_EQ(f.feed->compares[0].b, fs::path("/p/G.5"));
    auto* c = std::get_if<page::Comparing>(&f.app->page);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->origin, fs::path("/p"));
    // Once the comparison has started, the folder to return to is held by the Comparing page, and
    // the app's own compare_origin is empty again.
    EXPECT_FALSE(f.app->compare_origin);
}

TEST(ProjectPageHandlers, AfterASaveTheSavedCopyIsSideA) {
    // The working copy keeps its folder and sorts before the saved copy, its new parent.
    Project p{.schema = 1,
              .name = "MyGame",
              .versions = {{.dir_name = "MyGame.008"},
                           {.dir_name = "MyGame.009", .parent = "MyGame.009 (2)", .is_current = true},
                           {.dir_name = "MyGame.009 (2)", .parent = "MyGame.008"}}};
    // Both routes must give the same sides. Index 1 is the working copy and index 2 its parent, so
    // putting the lower index first would make "MyGame.009" side A; the parent link has to
    // override that.
    for (bool ticks_first : {true, false}) {
        AppFixture f;
        f.app->show_project_page("/games/MyGame", p);
        if (ticks_first) {
            f.app->handle_action(act::ToggleVersionTick{1});
            f.app->handle_action(act::ToggleVersionTick{2});
            f.app->handle_action(act::CompareTickedVersions{});
        } else {
            // What the working copy's "Compare" posts: its parent, then itself.
            f.app->handle_action(act::CompareVersionWithParent{2, 1});
        }
        ASSERT_EQ(f.feed->compares.size(), 1u);
        EXPECT_EQ(f.feed->compares[0].a, fs::path("/games/MyGame/MyGame.009 (2)"));
        EXPECT_EQ(f.feed->compares[0].b, fs::path("/games/MyGame/MyGame.009"));
    }
}

TEST(ProjectPageHandlers, CompareRefusesBadIndicesAndNamesOutsideTheFolder) {
    AppFixture f;
    Project p = numbered(2);
    p.versions.push_back({.dir_name = ".."});
    p.versions.push_back({.dir_name = "a/b"});
    f.app->show_project_page("/p", p);
    // Four versions exist, so 7 is out of range. Index 2 is "..", which would leave the folder,
    // and index 3 is "a/b", which is more than a single folder name. The bad index stands on
    // either side of the pair, so both sides need the check.
    for (act::CompareVersionWithParent a : {act::CompareVersionWithParent{0, 7},
                                            act::CompareVersionWithParent{0, 2},
                                            act::CompareVersionWithParent{3, 1}}) {
        f.app->handle_action(a);
        EXPECT_TRUE(f.feed->compares.empty());
        EXPECT_TRUE(std::holds_alternative<page::ProjectPage>(f.app->page));
        EXPECT_FALSE(f.app->compare_origin);
    }
    // A good pair on the same page still starts a comparison, which shows that the refusals came
    // from the indices and not from the setup.
    f.app->handle_action(act::CompareVersionWithParent{0, 1});
    EXPECT_EQ(f.feed->compares.size(), 1u);
}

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
    // An archived or patched version shows its zip's size on disk: 700 instead of the recorded
    // 5000, and 1234 instead of 6000. G.4's archive does not exist, so its recorded 7000 stands.
    const std::vector<u64> expected = {10, 700, 1234, 7000};
    EXPECT_EQ(project_page(*f.app).stored_sizes, expected);

    // A job's result sets the page again, reading the sizes again.
    write_pattern_file(t.path("G.2.zip"), 100);
    f.app->handle_action(act::RescanVersions{t.root});
    ASSERT_EQ(f.feed->project_jobs.size(), 1u);
    // Put in by hand so that the check at the end can see the ticks being cleared when the page is
    // set again.
    project_page(*f.app).ticked = {1};
    // The test plays the job's part: it sends the result on the job's channel, and poll_jobs then
    // applies it. The project sent is unchanged, so the new 100 for G.2 can come only from the
    // disk.
    f.feed->project_jobs[0].tx.send(ProjectJobMsg{SavedProject{.project = p}});
    f.app->poll_jobs();
    EXPECT_EQ(project_page(*f.app).stored_sizes, (std::vector<u64>{10, 100, 1234, 7000}));
    EXPECT_TRUE(project_page(*f.app).ticked.empty());
}
