// The history a project keeps through its jobs: a Save and a Rescan leave one line with one
// current version; a version stored and brought back keeps its time, place and flags; marking a
// folder again keeps what was stored and what the user wrote.
#include "archive/version_archive.hpp"
#include "archive/version_patch.hpp"
#include "projects/lineage.hpp"
#include "projects/mark_project.hpp"
#include "projects/project_job.hpp"
#include "projects/project_json.hpp"
#include "projects/project_page.hpp"
#include "projects/save_version.hpp"
#include "projects/version_scan.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;

namespace {

void write_text(const fs::path& p, const std::string& text, u64 mtime) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    const timespec times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The newest modification time of the files below `folder`.
u64 newest_file_time(const fs::path& folder) {
    u64 newest = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        if (e.is_regular_file() && lstat(e.path().c_str(), &st) == 0)
            newest = std::max(newest, static_cast<u64>(st.st_mtime));
    }
    return newest;
}

const Version& named(const Project& p, const std::string& dir) {
    for (const Version& v : p.versions)
        if (v.dir_name == dir) return v;
    ADD_FAILURE() << "no version " << dir;
    return p.versions.front();
}

std::size_t index_of(const Project& p, const std::string& dir) {
    for (std::size_t i = 0; i < p.versions.size(); ++i)
        if (p.versions[i].dir_name == dir) return i;
    ADD_FAILURE() << "no version " << dir;
    return 0;
}

Result<Project> rescan(const fs::path& folder, Project previous) {
    JobProgress progress;
    return scan_versions(folder, std::move(previous), progress);
}

// What the page shows: the heads (its "current" chips), the versions the file marks current,
// and the Save target.
struct Shown {
    std::vector<std::string> heads, current;
    std::optional<std::string> save_target;
    bool operator==(const Shown&) const = default;
};
Shown shown(const Project& p) {
    const ProjectPageModel m = project_page_model(p);
    Shown s;
    for (std::size_t i : m.rel.heads) s.heads.push_back(p.versions[i].dir_name);
    for (const Version& v : p.versions)
        if (v.is_current) s.current.push_back(v.dir_name);
    if (m.save_target) s.save_target = p.versions[*m.save_target].dir_name;
    return s;
}

const TrashFunction removing_trash = [](const TrashTarget& t) {
    return platform::remove_tree_in(t.folder, t.name, t.path.string());
};

} // namespace

// The first Save of a root version, then a Rescan: the saved copy's folder is as old as the
// working folder or newer, so inference would make it the working version's child while the
// working version records the copy as its parent. Whatever name the copy gets, and wherever it
// sorts, the line stays one line with the working folder as its one current version, and the
// next Save copies the working folder.
TEST(VersionHistory, SaveThenRescanKeepsOneLineWithTheWorkingFolderCurrent) {
    struct Case {
        const char* what;
        std::string naming, display_name, copy;
    };
    const Case cases[] = {
        {"a display name that sorts first", "{name}.{version}", "A Game", "A Game.4"},
        {"the version first", "{version} - {name}", "", "4 - Game"},
    };
    for (const Case& c : cases) {
        TempTree t;
        write_text(t.path("Game/main.txt"), "first", 1'700'000'000);
        write_text(t.path("Game/art/a.png"), "png", 1'700'000'000);
        Result<Project> first = rescan(t.root, Project{.schema = 1, .name = "Game", .naming = c.naming});
        ASSERT_TRUE(first) << first.error().text;
        Project p = first.value();
        p.versions[0].version = "4";
        p.versions[0].display_name = c.display_name;
        // Marked long ago: the copy is made later than the working version was first seen.
        p.versions[0].created = 1'600'000'000;

        JobProgress progress;
        Result<Project> saved = save_current_version(t.root, p, 0, progress);
        ASSERT_TRUE(saved) << c.what << ": " << saved.error().text;
        EXPECT_EQ(read_text(t.path(c.copy + "/main.txt")), "first") << c.what;

        // At once: the copy's files have the working folder's times, and the copy was made later.
        Result<Project> again = rescan(t.root, saved.value());
        ASSERT_TRUE(again) << c.what << ": " << again.error().text;
        const Project& now = again.value();
        EXPECT_EQ(shown(now), (Shown{{"Game"}, {"Game"}, "Game"})) << c.what;
        EXPECT_EQ(named(now, "Game").parent, c.copy) << c.what;
        const VersionRelations rel = version_relations(now);
        EXPECT_FALSE(rel.parent[index_of(now, c.copy)]) << c.what << ": the copy is the root";
        EXPECT_EQ(named(now, "Game").version, "5") << c.what;

        // Work goes on in the working folder; the next Save copies it, under the next label.
        write_text(t.path("Game/main.txt"), "second", 1'700'000'500);
        Result<Project> next =
            save_current_version(t.root, now, *project_page_model(now).save_target, progress);
        ASSERT_TRUE(next) << c.what << ": " << next.error().text;
        ASSERT_EQ(next.value().versions.size(), 3u) << c.what;
        std::string second;
        for (const Version& v : next.value().versions)
            if (v.dir_name != "Game" && v.dir_name != c.copy) second = v.dir_name;
        EXPECT_EQ(read_text(t.path(second + "/main.txt")), "second") << c.what << ": " << second;
        EXPECT_EQ(named(next.value(), second).version, "5") << c.what;
        EXPECT_EQ(named(next.value(), second).parent, c.copy) << c.what;
        EXPECT_EQ(named(next.value(), "Game").version, "6") << c.what;
        EXPECT_EQ(shown(next.value()).heads, std::vector<std::string>{"Game"}) << c.what;
    }
}

// An old version archived or stored as a patch, then brought back: its files carry its own
// time, not the time they were written, so a Rescan keeps it where it was in time, keeps the
// current version current, and Save still copies that one.
TEST(VersionHistory, ExtractAndRestoreKeepTheVersionsTimeAndPlace) {
    enum class Store { Archive, Patch };
    for (Store store : {Store::Archive, Store::Patch}) {
        const char* what = store == Store::Archive ? "archive" : "patch";
        TempTree t;
        write_text(t.path("G.1/a.txt"), "one\n", 1'600'000'000);
        write_text(t.path("G.2/a.txt"), "one\ntwo\n", 1'600'100'000);
        write_text(t.path("G.2/sub/b.txt"), "bee\n", 1'600'050'000);
        write_text(t.path("G.3/a.txt"), "one\ntwo\nthree\n", 1'600'200'000);
        Result<Project> scanned = rescan(t.root, Project{.schema = 1, .name = "G"});
        ASSERT_TRUE(scanned) << scanned.error().text;
        Project p = scanned.value();
        p.versions[index_of(p, "G.2")].parent = "G.1";
        p.versions[index_of(p, "G.3")].parent = "G.2";
        p.versions[index_of(p, "G.3")].is_current = true;
        ASSERT_TRUE(write_project_json(t.root, p));
        const Version before = named(p, "G.2");
        const std::vector<std::size_t> order_before = project_page_model(p).order;

        VersionArchiveSetup setup;
        setup.trash = removing_trash;
        JobProgress progress;
        Result<Project> stored = store == Store::Archive
                                     ? archive_version(t.root, p, index_of(p, "G.2"), progress, setup)
                                     : create_patch(t.root, p, index_of(p, "G.2"), progress, setup);
        ASSERT_TRUE(stored) << what << ": " << stored.error().text;
        ASSERT_FALSE(fs::exists(t.path("G.2"))) << what;
        Project s = stored.value();
        Result<Project> back = store == Store::Archive
                                   ? extract_version(t.root, s, index_of(s, "G.2"), progress, setup)
                                   : restore_patch(t.root, s, index_of(s, "G.2"), progress, setup);
        ASSERT_TRUE(back) << what << ": " << back.error().text;
        EXPECT_EQ(read_text(t.path("G.2/sub/b.txt")), "bee\n") << what;
        EXPECT_EQ(newest_file_time(t.path("G.2")), before.mtime) << what;

        Result<Project> again = rescan(t.root, back.value());
        ASSERT_TRUE(again) << what << ": " << again.error().text;
        const Project& now = again.value();
        const Version& after = named(now, "G.2");
        EXPECT_EQ(after.mtime, before.mtime) << what;
        EXPECT_EQ(after.parent, "G.1") << what;
        EXPECT_FALSE(after.is_current) << what;
        EXPECT_FALSE(after.archived || after.patched) << what;
        EXPECT_EQ(project_page_model(now).order, order_before) << what;
        EXPECT_EQ(shown(now), (Shown{{"G.3"}, {"G.3"}, "G.3"})) << what;
    }
}

// "Overwrite & scan" over a project.json: the records of stored versions whose files are there
// stay (their folders are gone, so the scan alone would not find them), and so does what the
// user gave the versions whose folders remain; a record whose folder and file are both gone
// goes.
TEST(VersionHistory, MarkingAgainKeepsStoredVersionsAndTheUsersFields) {
    TempTree t;
    write_text(t.path("G.1/a.txt"), "one\n", 1'600'000'000);
    write_text(t.path("G.3/a.txt"), "three\n", 1'600'200'000);
    write_text(t.path("G.2.zip"), "not read here", 1'600'100'000);
    write_text(t.path("G.4.patch.zip"), "not read here", 1'600'300'000);
    const Project existing{
        .schema = 1,
        .name = "Old name",
        .naming = "{name}.{version}",
        .versions = {
            {.dir_name = "G.1", .version = "1", .display_name = "First", .description = "the start",
             .tag = "alpha"},
            {.dir_name = "G.2", .version = "2", .mtime = 1'600'100'000, .size = 77, .files = 3,
             .parent = "G.1", .archived = true, .archive = "G.2.zip"},
            {.dir_name = "G.3", .version = "3", .parent = "G.2", .is_current = true, .tag = "beta"},
            {.dir_name = "G.4", .version = "4", .mtime = 1'600'300'000, .parent = "G.3",
             .patched = true, .patch = "G.4.patch.zip", .patch_base = "G.3"},
            {.dir_name = "G.5", .version = "5", .parent = "G.3", .archived = true},
        }};
    ASSERT_TRUE(write_project_json(t.root, existing));

    const MarkProjectForm form = prepare_mark_project(t.root);
    EXPECT_TRUE(form.exists);
    EXPECT_TRUE(form.readable);
    EXPECT_EQ(form.keeps_folders, 2u);
    EXPECT_EQ(form.keeps_stored, 2u);
    EXPECT_EQ(form.drops, 1u);

    JobProgress progress;
    ProjectJobMsg msg = run_project_job({.kind = ProjectJobKind::ScanVersions,
                                         .folder = t.root,
                                         .project = {.schema = 1, .name = "New name"},
                                         .new_project = true},
                                        progress);
    ASSERT_TRUE(std::holds_alternative<SavedProject>(msg)) << std::get<std::string>(msg);
    const Project& p = std::get<SavedProject>(msg).project;
    EXPECT_EQ(p.name, "New name");
    std::vector<std::string> names;
    for (const Version& v : p.versions) names.push_back(v.dir_name);
    EXPECT_EQ(names, (std::vector<std::string>{"G.1", "G.2", "G.3", "G.4"}));
    const Version& g1 = named(p, "G.1");
    EXPECT_EQ(g1.display_name, "First");
    EXPECT_EQ(g1.description, "the start");
    EXPECT_EQ(g1.tag, "alpha");
    EXPECT_EQ(g1.version, "1");
    const Version& g3 = named(p, "G.3");
    EXPECT_EQ(g3.parent, "G.2");
    EXPECT_EQ(g3.tag, "beta");
    EXPECT_TRUE(g3.is_current);
    EXPECT_GT(g3.size, 0u);
    const Version& g2 = named(p, "G.2");
    EXPECT_TRUE(g2.archived);
    EXPECT_EQ(g2.archive, "G.2.zip");
    EXPECT_EQ(g2.parent, "G.1");
    const Version& g4 = named(p, "G.4");
    EXPECT_TRUE(g4.patched);
    EXPECT_EQ(g4.patch, "G.4.patch.zip");
    EXPECT_EQ(g4.patch_base, "G.3");
    EXPECT_EQ(read_project_json(t.root), p);
    EXPECT_EQ(shown(p).heads, std::vector<std::string>{"G.3"});
}
