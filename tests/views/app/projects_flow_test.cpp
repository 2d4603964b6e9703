// The project list through the App: found projects join it after a scan, the panel's rows are
// read on a job thread while the panel is shown, and "×" takes a project out of the list.
#include "projects/project_json.hpp"
#include "projects/project_list.hpp"
#include "support/app_fixture.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace twk;
using namespace twk::test;

namespace {

void deliver_post_scan(AppFixture& f, std::vector<MarkedProject> found) {
    auto [tx, rx] = make_channel<PostScanMsg>();
    f.app->post_scan_job = PostScanJob{std::move(rx), "/root", 0};
    tx.send(PostScanMsg{.tree = sample_tree(), .projects = std::move(found)});
    f.ui.run(*f.app);
}

} // namespace

TEST(ProjectsFlow, AScanAddsTheReadableProjectsItFoundWhateverTheSetting) {
    for (bool enabled : {false, true}) {
        AppFixture f;
        f.app->settings.enable_projects = enabled;
        save_project_list({"/p/old"});
        deliver_post_scan(f, {{"/p/a", true}, {"/p/broken", false}, {"/p/old", true},
                              {fs::path("/p/\xff"), true}, {"/p/A", true}});
        EXPECT_EQ(load_project_list(),
                  (std::vector<std::string>{"/p/old", "/p/a", "/p/A"}))
            << enabled;
        EXPECT_FALSE(f.app->post_scan_job);
    }
}

TEST(ProjectsFlow, RowsAreReadWhileThePanelIsShownAndAtOnceAfterAChange) {
    TempTree t;
    ASSERT_TRUE(write_project_json(t.path("one"), {.schema = 1, .name = "One"}));
    save_project_list({t.path("one")});

    AppFixture f;
    // Hidden or disabled: the list is not read for the rows.
    f.ui.run(*f.app, 3);
    EXPECT_FALSE(f.app->project_rows_reader.busy());
    EXPECT_TRUE(f.app->project_rows.empty());
    EXPECT_EQ(f.app->project_rows_at, 0.0);

    f.app->settings.enable_projects = true;
    f.app->show_projects = true;
    f.ui.run(*f.app);
    EXPECT_GT(f.app->project_rows_at, 0.0);
    f.run_until([&] { return !f.app->project_rows.empty(); });
    ASSERT_EQ(f.app->project_rows.size(), 1u);
    EXPECT_EQ(f.app->project_rows[0].name, "One");
    EXPECT_TRUE(f.ui.has_text("One")) << f.ui.dump();

    // A change on disk shows once the rows are read again, which a change of the list asks for.
    ASSERT_TRUE(write_project_json(t.path("one"), {.schema = 1, .name = "Renamed"}));
    f.ui.run(*f.app);
    EXPECT_FALSE(f.app->project_rows_reader.busy());
    EXPECT_EQ(f.app->project_rows[0].name, "One");
    ASSERT_TRUE(f.ui.click(*f.app, "\u00d7"));
    f.run_until([&] { return f.app->project_rows.empty(); });
    EXPECT_EQ(load_project_list(), std::vector<std::string>{});
    EXPECT_TRUE(f.ui.has_text("No projects tracked yet.")) << f.ui.dump();
    EXPECT_TRUE(fs::exists(t.path("one/.twk/project.json"))); // the files stay
}

TEST(ProjectsFlow, TheFrameHandsTheListFileToTheReaderAndReadsNoFile) {
    AppFixture f;
    std::mutex m;
    std::vector<std::pair<fs::path, std::thread::id>> reads;
    f.app->project_rows_reader = ProjectRowsReader([&](const fs::path& file) {
        std::lock_guard lock(m);
        reads.emplace_back(file, std::this_thread::get_id());
        return std::vector<ProjectListRow>{{.folder = "/p/a", .name = "Read there"}};
    });
    f.app->settings.enable_projects = true;
    f.app->show_projects = true;
    f.run_until([&] { return !f.app->project_rows.empty(); });
    EXPECT_TRUE(f.ui.has_text("Read there")) << f.ui.dump();
    std::lock_guard lock(m);
    ASSERT_FALSE(reads.empty());
    for (const auto& [file, thread] : reads) {
        EXPECT_EQ(file, *app_data_dir() / "projects.bin");
        EXPECT_NE(thread, std::this_thread::get_id());
    }
}

TEST(ProjectsFlow, RemovingGoesHomeOnlyFromThatProjectsPage) {
    struct Case {
        const char* what;
        std::optional<fs::path> page_folder; // a project page of this folder, else a scan view
        bool home;
    };
    const Case cases[] = {
        {"its own project page", "/p/a", true},
        {"another project's page", "/p/b", false},
        {"a scan view", std::nullopt, false},
    };
    for (const Case& c : cases) {
        AppFixture f;
        save_project_list({"/p/a", "/p/b"});
        if (c.page_folder)
            f.app->page = page::ProjectPage{.path = *c.page_folder, .project = {.schema = 1}};
        else
            f.app->page = page::ScanView{.path = "/root", .tree = share_tree(sample_tree())};
        f.app->project_rows_at = 5;
        f.app->handle_action(act::RemoveProject{"/p/a"});
        EXPECT_EQ(load_project_list(), std::vector<std::string>{"/p/b"}) << c.what;
        EXPECT_EQ(f.app->project_rows_at, 0.0) << c.what;
        EXPECT_EQ(std::holds_alternative<page::Home>(f.app->page), c.home) << c.what;
    }
}

// A new user's road: the panel's button, the picker, the Mark window with the detected engine
// and folders, "Create & scan", the progress screen, then the project page and its listing; a
// failed scan shows its text in "Versioned projects".
TEST(ProjectsFlow, MarkingAFolderOfCopiesFromThePanel) {
    TempTree t{{"MyGame/MyGame.001/project.godot", 0},
               {"MyGame/MyGame.002/project.godot", 0},
               {"MyGame/MyGame.002/extra.txt", 5}};
    const fs::path folder = t.path("MyGame");
    AppFixture f;
    f.app->settings.enable_projects = true;
    f.app->show_projects = true;
    f.app->services.pick_folder = [&] { return std::optional<fs::path>(folder); };
    f.ui.run(*f.app);
    ASSERT_TRUE(f.ui.click(*f.app, "\u2795  Mark a folder as a versioned project..."))
        << f.ui.dump();
    ASSERT_TRUE(f.app->mark_project_dialog);
    f.ui.run(*f.app, 3); // the window settles at its size and place
    ASSERT_TRUE(f.app->mark_project_dialog);
    EXPECT_EQ(f.app->mark_project_dialog->engine, "Godot");
    for (const char* text : {"2 version folder(s) detected:", "   MyGame.001", "   MyGame.002"})
        EXPECT_TRUE(f.ui.has_text(text)) << text << "\n" << f.ui.dump();
    ASSERT_TRUE(f.ui.click(*f.app, "Create & scan")) << f.ui.dump();
    ASSERT_EQ(f.feed->project_jobs.size(), 1u) << f.ui.dump();
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("Scanning versions...")) << f.ui.dump();
    EXPECT_TRUE(f.ui.has_text("Cancel"));

    ScanFeed::ProjectJobStarted& job = f.feed->project_jobs[0];
    job.tx.send(run_project_job(job.start, *job.progress));
    f.ui.run(*f.app);
    auto* p = std::get_if<page::ProjectPage>(&f.app->page);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->project.engine, "Godot");
    EXPECT_EQ(p->project.versions.size(), 2u);
    EXPECT_TRUE(fs::is_regular_file(folder / ".twk" / "project.json"));
    EXPECT_EQ(load_project_list(), std::vector<std::string>{folder.string()});

    f.app->handle_action(act::RescanVersions{folder});
    f.feed->project_jobs.back().tx.send(std::string("write project.json: Read-only file system"));
    f.ui.run(*f.app, 2);
    EXPECT_TRUE(f.ui.has_text("Versioned projects")) << f.ui.dump();
    EXPECT_TRUE(f.ui.has_text("write project.json: Read-only file system")) << f.ui.dump();
}
