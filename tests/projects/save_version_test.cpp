// Saving and branching a version: the names, labels and parents of the new records, the copy
// with its engine's skip list, the stored order, what is written, and the failures.
#include "projects/save_version.hpp"

#include "core/paths.hpp"
#include "projects/copy_folder.hpp"
#include "projects/project_json.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;

namespace {

// The pointer goes into p.versions, so it holds while that project lives and its list is
// unchanged; it is null when no record has the folder name. Tests look records up by name because
// saving and branching can shift positions in the list.
const Version* find_version(const Project& p, std::string_view dir_name) {
    for (const Version& v : p.versions)
        if (v.dir_name == dir_name) return &v;
    return nullptr;
}

// Keeps the order of the records, so a comparison with it also checks where a new record was
// placed. folders() sorts instead and says nothing about order.
std::vector<std::string> dir_names(const Project& p) {
    std::vector<std::string> out;
    for (const Version& v : p.versions) out.push_back(v.dir_name);
    return out;
}

// The sub-folders of the project folder, sorted.
std::vector<std::string> folders(const fs::path& root) {
    // is_directory() follows links, so a dangling link is not listed, nor is a plain file.
    std::vector<std::string> out;
    for (const fs::directory_entry& e : fs::directory_iterator(root))
        if (e.is_directory()) out.push_back(e.path().filename().string());
    // Directory iteration has no set order; without the sort the comparisons would depend on the
    // file system.
    std::sort(out.begin(), out.end());
    return out;
}

// For tests that don't look at the job's counters or cancel it: the progress object is dropped on
// return. The project is taken by value, so the caller's own copy stays as the state to compare
// with.
Result<Project> save(const fs::path& folder, Project p, std::size_t i) {
    JobProgress progress;
    return save_current_version(folder, std::move(p), i, progress);
}

// The same shortcut for branch_version, again with a progress object of its own for each call.
Result<Project> branch(const fs::path& folder, Project p, std::size_t i) {
    JobProgress progress;
    return branch_version(folder, std::move(p), i, progress);
}

// The copy hook is a plain function that is given just an entry name, so the test hands it the job
// to cancel through this global. Null means there is no job to cancel.
std::atomic<JobProgress*> g_progress{nullptr};

// Raises the cancel flag when the copy reaches b.txt, whatever the order of the entries. The hook
// stops nothing itself: the copy has to notice the flag.
void cancel_on_second_file(std::string_view name) {
    if (JobProgress* p = g_progress.load(); p && name == "b.txt") p->cancel.store(true);
}

} // namespace

// Saves index 1, MyGame.009. Its label gives the copy the name MyGame.009, which the working
// folder already holds, so the copy becomes "MyGame.009 (2)". The working version keeps its folder
// and gets the next label.
TEST(SaveVersion, ASavedCopyTakesTheLabelAndTheParentAndTheWorkingVersionMovesOn) {
    TempTree t{{"MyGame.008/a.txt", 5},
               {"MyGame.009/a.txt", 10},
               {"MyGame.009/sub/b.bin", 20},
               {"Other/x", 1}};
    // The inferred parent puts 009 in one lineage with 008, while Other is detached and forms its
    // own. The stored size of 999 is wrong on purpose: the real files add up to 10 + 20 = 30.
    const Project before{
        .schema = 1,
        .name = "MyGame",
        .versions = {{.dir_name = "MyGame.008", .version = "008", .is_current = true},
                     {.dir_name = "MyGame.009",
                      .version = "009",
                      .display_name = "",
                      .size = 999,
                      .parent_inferred = "MyGame.008",
                      .is_current = true,
                      .tag = "wip"},
                     {.dir_name = "Other", .version = "1", .detached = true, .is_current = true}}};
    JobProgress progress;
    Result<Project> r = save_current_version(t.root, before, 1, progress);
    ASSERT_TRUE(r) << r.error().text;
    const Project& p = r.value();
    // The new record stands directly after the version it was copied from and before Other, not at
    // the end of the list.
    EXPECT_EQ(dir_names(p),
              (std::vector<std::string>{"MyGame.008", "MyGame.009", "MyGame.009 (2)", "Other"}));
    const Version& saved = *find_version(p, "MyGame.009 (2)");
    const Version& working = *find_version(p, "MyGame.009");
    EXPECT_EQ(saved.version, "009");
    EXPECT_EQ(saved.parent, "MyGame.008"); // the inferred parent made explicit
    EXPECT_FALSE(saved.is_current);
    // Measured from the copied files, 10 + 20, rather than taken over from the stored 999.
    EXPECT_EQ(saved.size, 30u);
    EXPECT_EQ(saved.files, 2u);
    EXPECT_TRUE(saved.tag.empty());
    // Counting up keeps the width of the number: 009 becomes 010, not 10.
    EXPECT_EQ(working.version, "010");
    // The copy is put between the two old versions: 008, then "009 (2)", then 009. The inferred
    // parent is emptied below, as it would still point past the copy to 008.
    EXPECT_EQ(working.parent, "MyGame.009 (2)");
    EXPECT_TRUE(working.parent_inferred.empty());
    EXPECT_TRUE(working.is_current);
    // The tag belongs to the working version and is not handed to the copy, whose tag was checked
    // to be empty above.
    EXPECT_EQ(working.tag, "wip");
    // Nothing was skipped in this copy, so both folders hold the same files and the working record
    // takes the same scan figures.
    EXPECT_EQ(working.size, saved.size);
    EXPECT_EQ(working.files, saved.files);
    EXPECT_EQ(working.mtime, saved.mtime);
    EXPECT_EQ(working.scanned, saved.scanned);
    // One current version per lineage; another lineage keeps its own.
    EXPECT_FALSE(find_version(p, "MyGame.008")->is_current);
    EXPECT_TRUE(find_version(p, "Other")->is_current);
    EXPECT_GT(p.last_scanned, 0u);
    // The job's counters hold the copy alone, not the scan of the new folder.
    EXPECT_EQ(progress.files.load(), 2u);
    EXPECT_EQ(progress.bytes.load(), 30u);
    // The returned project must equal what was written, so a caller can go on with it without
    // reading the file again.
    EXPECT_EQ(read_project_json(t.root), p);
    EXPECT_EQ(folders(t.root), (std::vector<std::string>{".twk", "MyGame.008", "MyGame.009",
                                                         "MyGame.009 (2)", "Other"}));
}

// Each case starts from a single version in a folder named Game and checks both the folder name of
// the copy and the label the working version moves on to.
TEST(SaveVersion, NamesWithoutALabelComeFromTheLineageAndStayPlainNames) {
    struct Case {
        std::string dir_name, display_name, label, saved, next;
    };
    // A blank label, spaces included, gives "(saved)" and then starts at 1. Slashes in a display
    // name turn into dashes, so "../../x" becomes the single name "..-..-x" and cannot lead out of
    // the project. Only the last number counts up, as a number and with its suffix kept: v1.9-beta
    // becomes v1.10-beta.
    const Case cases[] = {
        {"Game", "", "", "Game (saved)", "1"},
        {"Game", "a/b", "", "a-b (saved)", "1"},
        {"Game", "../../x", "  ", "..-..-x (saved)", "1"},
        {"Game", "", "v1.9-beta", "Game.v1.9-beta", "v1.10-beta"},
        {"Game", "", "1.2", "Game.1.2", "1.3"},
    };
    for (const Case& c : cases) {
        TempTree t{{c.dir_name + "/f", 3}};
        const Project before{
            .schema = 1,
            .versions = {
                {.dir_name = c.dir_name, .version = c.label, .display_name = c.display_name}}};
        Result<Project> r = save(t.root, before, 0);
        ASSERT_TRUE(r) << c.display_name << ": " << r.error().text;
        const Version* saved = find_version(r.value(), c.saved);
        ASSERT_TRUE(saved) << c.saved;
        // The record keeps the display name as it was typed, slashes included; the replacement
        // applies to the folder name alone.
        EXPECT_EQ(saved->display_name, c.display_name);
        EXPECT_EQ(find_version(r.value(), c.dir_name)->version, c.next);
        std::vector<std::string> expected{".twk", c.dir_name, c.saved};
        // The place of the copy changes with its name: "..-..-x (saved)" sorts before ".twk", but
        // "a-b (saved)" sorts after "Game". The expected list therefore needs the same sort as
        // folders().
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folders(t.root), expected);
    }
}

// The copy leaves the engine's Library out; the working version keeps it, and its record says so.
TEST(SaveVersion, AUnityCopyLeavesLibraryOutAndTheWorkingVersionKeepsItsOwnFigures) {
    // Two entries are called Library: the folder at the top of the version, which the copy skips,
    // and a plain file inside Assets, which it must keep. A skip by name alone would lose the
    // second.
    TempTree t{{"Game.1/ProjectSettings/ProjectVersion.txt", 30},
               {"Game.1/Assets/a.cs", 10},
               {"Game.1/Library/big.bin", 5000},
               {"Game.1/Assets/Library", 7}};
    // Replaces the 30 filler bytes with a real version line of 28 bytes, so the folder reads as a
    // Unity project. The temporary stream closes at the end of the statement, before the save
    // looks at the file.
    std::ofstream(t.path("Game.1/ProjectSettings/ProjectVersion.txt"))
        << "m_EditorVersion: 2022.3.1f1\n";
    const Project before{.schema = 1,
                         .versions = {{.dir_name = "Game.1", .version = "1", .size = 6000}}};
    Result<Project> r = save(t.root, before, 0);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_FALSE(fs::exists(t.path("Game.1 (2)/Library")));
    EXPECT_TRUE(fs::is_regular_file(t.path("Game.1 (2)/Assets/Library")));
    const Version& working = *find_version(r.value(), "Game.1");
    const Version& saved = *find_version(r.value(), "Game.1 (2)");
    // The copy holds 28 + 10 + 7 = 45 bytes in three files; with Library it would be over 5000.
    EXPECT_LT(saved.size, 100u);
    // The skipped part is added back for the working version: 45 + 5000 = 5045 bytes and one file
    // more. The stored 6000 is replaced.
    EXPECT_EQ(working.size, saved.size + 5000);
    EXPECT_EQ(working.files, saved.files + 1);
}

// The records fail in different ways: no folder on disk, a plain file in its place, a name that
// climbs out of the project and an archived version without a folder.
TEST(SaveVersion, FailuresLeaveTheProjectFileAsItWas) {
    TempTree t{{"v1/f", 1}, {"file", 1}};
    const Project before{.schema = 1,
                         .versions = {{.dir_name = "v1", .version = "1"},
                                      {.dir_name = "gone", .version = "2"},
                                      {.dir_name = "file"},
                                      {.dir_name = "../v1"},
                                      {.dir_name = "z", .archived = true}}};
    // Every call starts from the same unchanged project, so the order of the checks below does not
    // matter.
    auto error_of = [&](std::size_t i) {
        Result<Project> r = save(t.root, before, i);
        return r ? std::string("ok") : r.error().text;
    };
    // The list has five records, so index 9 is past its end and is refused before any folder is
    // looked for.
    EXPECT_EQ(error_of(9), "version not found");
    EXPECT_EQ(error_of(1), "the current folder is missing: " + path_text(t.path("gone")));
    EXPECT_EQ(error_of(2), "the current folder is missing: " + path_text(t.path("file")));
    // The folder v1 does exist, but "../v1" is not a plain child name. The message shows the path
    // as joined, with the dots left in.
    EXPECT_EQ(error_of(3), "the current folder is missing: " + path_text(t.root) + "/../v1");
    EXPECT_EQ(error_of(4), "the current folder is missing: " + path_text(t.path("z")));
    // The tree began without .twk, so its absence shows that no project file was written by any of
    // the five calls.
    EXPECT_FALSE(fs::exists(t.path(".twk")));
}

TEST(SaveVersion, CancelDuringTheCopyLeavesNoFolder) {
    TempTree t{{"v1/a.txt", 1}, {"v1/b.txt", 2}, {"v1/c.txt", 3}};
    const Project before{.schema = 1, .versions = {{.dir_name = "v1", .version = "1"}}};
    JobProgress progress;
    // The pointer is set before the hook is installed, so the hook finds the job from its first
    // call on.
    g_progress.store(&progress);
    set_copy_entry_hook(&cancel_on_second_file);
    Result<Project> r = save_current_version(t.root, before, 0, progress);
    // The hook and the pointer outlive this test, while progress is a local. Both are cleared
    // before the first ASSERT, which could return early and leave a later copy with a dangling
    // pointer.
    set_copy_entry_hook(nullptr);
    g_progress.store(nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "cancelled");
    // Neither a half-made version folder nor .twk is there: the cancelled job removed its partial
    // copy and wrote no project file.
    EXPECT_EQ(folders(t.root), (std::vector<std::string>{"v1"}));
    EXPECT_FALSE(fs::exists(t.path(".twk-copy.part")));
}

// A branch adds a level to the label. From 1.2 the first candidate is 1.2.1, which another record
// has, so the new version becomes 1.2.2.
TEST(BranchVersion, LabelsAreMadeUniqueAndTheSourceStaysAsItWas) {
    TempTree t{{"Game.1.2/f", 4}, {"Game.1.2.1/f", 4}};
    const Project before{
        .schema = 1,
        .naming = "",
        .versions = {
            {.dir_name = "Game.1.2", .version = "1.2", .display_name = "Game", .is_current = true},
            {.dir_name = "Game.1.2.1", .version = "1.2.1", .parent = "Game.1.2"}}};
    JobProgress progress;
    Result<Project> r = branch_version(t.root, before, 0, progress);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(dir_names(r.value()),
              (std::vector<std::string>{"Game.1.2", "Game.1.2.1", "Game.1.2.2"}));
    const Version& added = *find_version(r.value(), "Game.1.2.2");
    EXPECT_EQ(added.version, "1.2.2");
    EXPECT_EQ(added.parent, "Game.1.2");
    EXPECT_FALSE(added.is_current);
    EXPECT_EQ(added.size, 4u);
    // Compares the whole record: unlike a save, a branch leaves the source's label, parent and
    // current flag alone, and the new version is not made current.
    EXPECT_EQ(*find_version(r.value(), "Game.1.2"), before.versions[0]);
    EXPECT_EQ(progress.bytes.load(), 4u);
    EXPECT_EQ(read_project_json(t.root), r.value());
}

// The source has no label to extend, so the word "branch" stands in for it. Later branches of the
// same source count up from there: branch, branch.1, branch.2.
TEST(BranchVersion, ABlankLabelBranchesAsBranchThenCountsUp) {
    TempTree t{{"Game/f", 1}};
    Project p{.schema = 1, .versions = {{.dir_name = "Game", .display_name = "Quest"}}};
    const std::pair<const char*, const char*> expected[] = {
        {"branch", "Quest.branch"}, {"branch.1", "Quest.branch.1"}, {"branch.2", "Quest.branch.2"}};
    for (const auto& [label, folder] : expected) {
        // The source is looked up again in each round, as adding a record may have moved it within
        // the list.
        const auto source = std::find_if(p.versions.begin(), p.versions.end(),
                                         [](const Version& v) { return v.dir_name == "Game"; });
        Result<Project> r =
            branch(t.root, p, static_cast<std::size_t>(source - p.versions.begin()));
        ASSERT_TRUE(r) << r.error().text;
        // The next round must start from the project with the new branch in it, or its label would
        // be free again.
        p = std::move(r).value();
        const Version* added = find_version(p, folder);
        ASSERT_TRUE(added) << folder;
        EXPECT_EQ(added->version, label);
        EXPECT_EQ(added->display_name, "Quest");
        EXPECT_EQ(added->parent, "Game");
    }
}

// G.009.1 exists as a folder without a record. The label 009.1 is therefore free but the folder
// name is not, and the folder alone gets the " (2)".
TEST(BranchVersion, ATakenFolderNameGetsANumberAndFailuresAreNamed) {
    TempTree t{{"G.009/f", 1}, {"G.009.1/", 0}};
    const Project before{.schema = 1,
                         .versions = {{.dir_name = "G.009", .version = "009"},
                                      {.dir_name = "gone", .version = "3", .archived = true}}};
    Result<Project> r = branch(t.root, before, 0);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_TRUE(find_version(r.value(), "G.009.1 (2)"));
    // Index 1 is archived and has no folder to copy; index 2 below is one past the end of the two
    // records.
    Result<Project> missing = branch(t.root, before, 1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "the version folder is missing: " + path_text(t.path("gone")));
    Result<Project> none = branch(t.root, before, 2);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text, "version not found");
}

// A folder stands where project.json should go, so the copy succeeds and the write after it fails.
// The label 1 branches to 1.1, which gives the folder v1.1.1; it stays, under its final name.
TEST(BranchVersion, AFailedProjectFileWriteKeepsTheCompleteCopy) {
    TempTree t{{"v1/f", 2}, {".twk/project.json/", 0}};
    const Project before{.schema = 1, .versions = {{.dir_name = "v1", .version = "1"}}};
    Result<Project> r = branch(t.root, before, 0);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text.starts_with("write project.json: ")) << r.error().text;
    EXPECT_TRUE(fs::is_regular_file(t.path("v1.1.1/f")));
    EXPECT_FALSE(fs::exists(t.path(".twk-copy.part")));
}

// A dangling link where the new folder's name falls: Save and Branch take the next name rather
// than failing on the link, and the link stays as it was.
TEST(SaveVersion, ADanglingLinkAtTheNameIsPassedOver) {
    for (bool saving : {true, false}) {
        TempTree t{{"Game.1/f", 3}};
        // The link's target is never created, so a check that follows links would report this name
        // as free although the directory entry is taken.
        fs::create_symlink(t.path("gone"), t.path(saving ? "Game.1 (2)" : "Game.1.1"));
        const Project p{.schema = 1, .versions = {{.dir_name = "Game.1", .version = "1"}}};
        Result<Project> r = saving ? save(t.root, p, 0) : branch(t.root, p, 0);
        ASSERT_TRUE(r) << saving << ": " << r.error().text;
        // The search goes on from the taken name: a save passes from (2) to (3), while a branch,
        // whose first name had no number, gets (2).
        const std::string made = saving ? "Game.1 (3)" : "Game.1.1 (2)";
        EXPECT_TRUE(find_version(r.value(), made)) << saving;
        EXPECT_TRUE(fs::is_regular_file(t.path(made + "/f"))) << saving;
        EXPECT_TRUE(fs::is_symlink(t.path(saving ? "Game.1 (2)" : "Game.1.1"))) << saving;
    }
}

// The copy is made under a short temporary name: a name as long as the file system allows
// (255 bytes) is saved as well as a short one.
TEST(SaveVersion, ANameOfTheLongestLengthIsSaved) {
    // The copy's name adds ".7", which makes 252 of the 255 bytes. A temporary name formed by
    // adding even four bytes to it would be too long for the file system.
    const std::string name(250, 'g');
    TempTree t{{name + "/f", 3}};
    const Project p{.schema = 1, .versions = {{.dir_name = name, .version = "7"}}};
    Result<Project> r = save(t.root, p, 0);
    ASSERT_TRUE(r) << r.error().text;
    const std::string copy = name + ".7";
    ASSERT_EQ(copy.size(), 252u);
    EXPECT_TRUE(find_version(r.value(), copy));
    EXPECT_TRUE(fs::is_regular_file(t.path(copy + "/f")));
    EXPECT_EQ(folders(t.root), (std::vector<std::string>{".twk", name, copy}));
}
