// The naming preview and the renames to the convention: shifts, swaps, refusals, and every
// folder back under its old name after a failure at any step.
#include "projects/naming.hpp"

#include "platform/fs.hpp"
#include "projects/project_json.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;

namespace {

// The folders of the project folder with the content of their "id" file.
std::map<std::string, std::string> folders(const fs::path& root) {
    // Keyed by name, so a comparison does not depend on the order in which the directory is
    // listed.
    std::map<std::string, std::string> out;
    for (const fs::directory_entry& e : fs::directory_iterator(root)) {
        // ".twk" is left out because a successful rename writes project.json into it. Folders
        // under temporary names are not filtered, so one left behind by a failed undo shows up in
        // the comparison.
        if (!e.is_directory() || e.path().filename() == ".twk") continue;
        std::ifstream in(e.path() / "id");
        // The content tells which folder this was before the renames, since the name alone cannot.
        // A folder without an "id" file reads as an empty string.
        out[e.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return out;
}

void make_folders(const fs::path& root, const std::map<std::string, std::string>& ids) {
    for (const auto& [name, id] : ids) {
        fs::create_directories(root / name);
        // The temporary stream closes at the end of this statement, so the content is written out
        // before a test renames or reads the folder.
        std::ofstream(root / name / "id") << id;
    }
}

// The display name is "Game" for all of these, so under the default pattern the wanted folder name
// is "Game." plus the label, whatever the folder is called now. The mtime sets the place of the
// row, and a current version is kept as it is.
Version v(std::string dir, std::string label, u64 mtime, std::string parent = "",
          bool current = false) {
    return {.dir_name = std::move(dir),
            .version = std::move(label),
            .display_name = "Game",
            .mtime = mtime,
            .parent = std::move(parent),
            .is_current = current};
}

// Game.1 -> Game.2 -> Game.3 (a shift), the head "Work", and a patch against Game.1.
Project shift_project() {
    // A patched version has no folder on disk, so it gets no rename of its own. Its parent and
    // patch_base still name "Game.1" and have to follow that folder.
    Version patched{.dir_name = "Old",
                    .version = "0",
                    .display_name = "Game",
                    .mtime = 0,
                    .parent = "Game.1",
                    .patched = true,
                    .patch = "Old.patch.zip",
                    .patch_base = "Game.1"};
    // The labels are one ahead of the folder names: "Game.1" has to become "Game.2" while another
    // folder still holds that name. The empty naming field leaves the default pattern in effect.
    return {.schema = 1,
            .name = "Game",
            .versions = {v("Game.1", "2", 1), v("Game.2", "3", 2, "Game.1"), std::move(patched),
                         v("Work", "9", 3, "Game.2", true)}};
}

// Fails the rename calls listed, counting from 0.
std::vector<int> g_fail_calls;
// Counts each rename that passes the hook, the undo renames included, so a test can also pick a
// step of the undo.
int g_calls = 0;
// The hook returns an errno value: 0 lets the rename go ahead, EACCES makes it fail as "Permission
// denied". It is a plain function pointer and cannot carry state, hence the globals.
int failing_rename(const fs::path&, const fs::path&) {
    const int n = g_calls++;
    return std::find(g_fail_calls.begin(), g_fail_calls.end(), n) != g_fail_calls.end() ? EACCES
                                                                                        : 0;
}

// Arms the hook for one scope and removes it on every way out, so later tests rename normally. Two
// of these must not live at once, since they share the globals and the destructor clears the hook
// for both.
struct FailRenames {
    explicit FailRenames(std::vector<int> calls) {
        g_fail_calls = std::move(calls);
        g_calls = 0;
        platform::set_rename_hook(&failing_rename);
    }
    ~FailRenames() { platform::set_rename_hook(nullptr); }
};

// Gives "ok" or the error text, so one comparison checks both the outcome and the message. The
// project is passed by reference because a success changes its records.
std::string apply_error(const fs::path& root, Project& p) {
    Result<void> r = apply_naming_convention(root, p);
    return r ? std::string("ok") : r.error().text;
}

} // namespace

TEST(NamingPreview, RowsInTimeOrderWithHeadsAndUnlabelledVersionsAsNotes) {
    Project p{.schema = 1,
              .name = "Game",
              .naming = "  ",
              .versions = {
                  {.dir_name = "b-late", .version = "2", .mtime = 20, .parent = "a-first"},
                  {.dir_name = "a-first", .version = "1", .mtime = 10},
                  {.dir_name = "c-blank", .version = "  ", .mtime = 30, .parent = "b-late"},
                  {.dir_name = "d-head", .version = "4", .mtime = 40, .parent = "c-blank"},
                  {.dir_name = "e-zip",
                   .version = "5",
                   .mtime = 5,
                   .parent = "a-first",
                   .archived = true},
                  {.dir_name = "Quill.7",
                   .version = "7",
                   .display_name = "Quillhaven",
                   .mtime = 1,
                   .parent = "a-first"},
              }};
    const RenamePlan plan = naming_preview(p);
    // The number in a row is the index into p.versions, not the place in the plan: "Quill.7" has
    // the earliest mtime and comes first with index 5. "b-late" has no display name, so it takes
    // "a-first" from its root.
    EXPECT_EQ(plan.rows, (std::vector<RenamePlanRow>{{"Quill.7", 5, "Quillhaven.7"},
                                                     {"a-first", 1, "a-first.1"},
                                                     {"b-late", 0, "a-first.2"}}));
    // No version is marked current here. "d-head" is kept because it is the newest of its lineage.
    // The archived "e-zip" gives neither a row nor a note, having no folder to rename.
    EXPECT_EQ(plan.kept,
              (std::vector<std::string>{"c-blank (no version number)", "d-head (current)"}));
    EXPECT_EQ(renamed_count(plan.rows), 3u);
    // Parents are held by folder name, so the children have to be changed along with it, or they
    // would point at no version and leave the lineage. "a-first.1" now has the right name, and the
    // count drops from 3 to 2.
    p.versions[1].dir_name = "a-first.1";
    p.versions[0].parent = "a-first.1";
    p.versions[5].parent = "a-first.1";
    EXPECT_EQ(renamed_count(naming_preview(p).rows), 2u);
}

TEST(ApplyNaming, AShiftMovesEveryFolderAndFollowsParentsAndPatchBases) {
    TempTree t;
    make_folders(t.root, {{"Game.1", "one"}, {"Game.2", "two"}, {"Work", "w"}});
    Project p = shift_project();
    ASSERT_EQ(apply_error(t.root, p), "ok");
    // The contents show that the folders moved: "one" is in "Game.2" and "two" went on to
    // "Game.3", with nothing overwritten on the way.
    EXPECT_EQ(folders(t.root), (std::map<std::string, std::string>{
                                   {"Game.2", "one"}, {"Game.3", "two"}, {"Work", "w"}}));
    std::vector<std::string> names;
    for (const Version& x : p.versions) names.push_back(x.dir_name);
    EXPECT_EQ(names, (std::vector<std::string>{"Game.2", "Game.3", "Old", "Work"}));
    // The old names must be mapped to the new ones in one step. Applying the renames one after the
    // other would carry this parent from "Game.1" to "Game.2" and on to "Game.3", making the
    // version its own parent.
    EXPECT_EQ(p.versions[1].parent, "Game.2");
    EXPECT_EQ(p.versions[2].patch_base, "Game.2");
    EXPECT_EQ(p.versions[2].parent, "Game.2");
    // This names the stored patch file, which is not renamed, so it stays while patch_base
    // changes.
    EXPECT_EQ(p.versions[2].patch, "Old.patch.zip");
    EXPECT_EQ(p.versions[3].parent, "Game.3");
    EXPECT_EQ(read_project_json(t.root), p);
}

TEST(ApplyNaming, ASwapPassesThroughTemporaryNames) {
    TempTree t;
    make_folders(t.root, {{"A", "was A"}, {"B", "was B"}, {"H", "h"}});
    // With the pattern "{version}" the label is the whole folder name, so A wants B and B wants A.
    // No order of direct renames can do that, as each target is occupied. H is current and stays.
    Project p{.schema = 1,
              .naming = "{version}",
              .versions = {v("A", "B", 1), v("B", "A", 2, "A"), v("H", "1", 3, "B", true)}};
    ASSERT_EQ(apply_error(t.root, p), "ok");
    EXPECT_EQ(folders(t.root),
              (std::map<std::string, std::string>{{"A", "was B"}, {"B", "was A"}, {"H", "h"}}));
    // Index 0 now holds the record that was B: its label "A" became its folder name.
    EXPECT_EQ(p.versions[0].dir_name, "A");
    EXPECT_EQ(p.versions[0].parent, "B"); // the old B still descends from the old A
    EXPECT_EQ(p.versions[2].parent, "A");
}

TEST(ApplyNaming, RefusalsComeBeforeAnyRename) {
    TempTree t;
    make_folders(t.root, {{"x1", "1"}, {"x2", "2"}, {"Game.5", "taken"}, {"H", "h"}});
    // The label " 5" is trimmed, so both rows want "Game.5". A folder of that name exists too, but
    // the clash between the two versions is the one reported.
    Project dup{.schema = 1,
                .versions = {v("x1", "5", 1), v("x2", " 5", 2, "x1"), v("H", "9", 3, "x2", true)}};
    EXPECT_EQ(apply_error(t.root, dup),
              "two versions would both be named \"Game.5\"; give them different version numbers");
    // The only row is blocked by a folder that no record names. With nothing left to rename, the
    // clash becomes the error of the whole call.
    Project exists{.schema = 1, .versions = {v("x1", "5", 1), v("H", "9", 3, "x1", true)}};
    EXPECT_EQ(apply_error(t.root, exists), "\"Game.5\" already exists; rename or remove it first");
    EXPECT_EQ(folders(t.root), (std::map<std::string, std::string>{
                                   {"Game.5", "taken"}, {"H", "h"}, {"x1", "1"}, {"x2", "2"}}));
    EXPECT_FALSE(fs::exists(t.path(".twk")));
    // Every name already right: nothing is written.
    Project right{.schema = 1, .versions = {v("Game.5", "5", 1), v("H", "9", 3, "Game.5", true)}};
    // The target "Game.5" exists on disk, but it is the version's own folder, so it is no clash.
    const Project before = right;
    EXPECT_EQ(apply_error(t.root, right), "ok");
    EXPECT_EQ(right, before);
    EXPECT_FALSE(fs::exists(t.path(".twk")));
}

TEST(ApplyNaming, AFailureAtAnyRenameOrTheWriteBringsEveryFolderBack) {
    const std::map<std::string, std::string> start{
        {"Game.1", "one"}, {"Game.2", "two"}, {"Work", "w"}};
    // Two rows take two renames each: calls 0 and 1 move the folders to temporary names, calls 2
    // and 3 give them their final ones. Later calls belong to the undo, which the hook lets
    // through here.
    for (int k = 0; k < 4; ++k) {
        TempTree t;
        make_folders(t.root, start);
        Project p = shift_project();
        const Project before = p;
        std::string error;
        {
            FailRenames fail({k});
            error = apply_error(t.root, p);
        }
        // A failure in the first phase names the folder's old name, one in the second phase the
        // name it was to get.
        const char* expected[] = {"could not rename \"Game.1\": Permission denied",
                                  "could not rename \"Game.2\": Permission denied",
                                  "could not rename to \"Game.2\": Permission denied",
                                  "could not rename to \"Game.3\": Permission denied"};
        EXPECT_EQ(error, expected[k]) << k;
        EXPECT_EQ(folders(t.root), start) << k;
        EXPECT_EQ(p, before) << k;
        // project.json is written only after the last rename, so a failed rename must leave no
        // ".twk" behind.
        EXPECT_FALSE(fs::exists(t.path(".twk"))) << k;
    }
    TempTree t;
    make_folders(t.root, start);
    // A directory in the place of project.json makes the write fail after all the renames went
    // through, so the undo starts from the final names.
    fs::create_directories(t.path(".twk/project.json"));
    Project p = shift_project();
    const Project before = p;
    const std::string error = apply_error(t.root, p);
    EXPECT_TRUE(error.starts_with("write project.json: ")) << error;
    // This phrase appears for a folder that the undo could not bring back, so its absence means
    // that each undo rename worked.
    EXPECT_EQ(error.find(" is left at "), std::string::npos) << error;
    EXPECT_EQ(folders(t.root), start);
    EXPECT_EQ(p, before);
}

TEST(ApplyNaming, ASwapFailingLateStillComesBackWhole) {
    // At k = 3 the folder "was A" already sits at "B" while "was B" waits under its temporary
    // name. The undo has to free "B" before "was B" can return to it.
    for (int k = 0; k < 4; ++k) {
        TempTree t;
        const std::map<std::string, std::string> start{{"A", "was A"}, {"B", "was B"}, {"H", "h"}};
        make_folders(t.root, start);
        Project p{.schema = 1,
                  .naming = "{version}",
                  .versions = {v("A", "B", 1), v("B", "A", 2, "A"), v("H", "1", 3, "B", true)}};
        {
            FailRenames fail({k});
            EXPECT_NE(apply_error(t.root, p), "ok") << k;
        }
        EXPECT_EQ(folders(t.root), start) << k;
    }
}

TEST(ApplyNaming, AnUndoRenameThatFailsIsNamed) {
    TempTree t;
    make_folders(t.root, {{"Game.1", "one"}, {"Game.2", "two"}, {"Work", "w"}});
    Project p = shift_project();
    std::string error;
    {
        // Phase 2 of the second row fails, then the undo of the first row's phase 2: that folder
        // keeps the second row's old name, which the second row then cannot take back.
        FailRenames fail({3, 4});
        // Calls 0 to 2 succeed, call 3 is the second row's final rename and call 4 the first
        // rename of the undo.
        error = apply_error(t.root, p);
    }
    // The message lists each folder that did not get back, old name first. The hook refused only
    // the first of them; the second is stuck because "Game.2" still holds the other folder.
    EXPECT_EQ(error, "could not rename to \"Game.3\": Permission denied; \"Game.1\" is left at "
                     "\"Game.2\"; \"Game.2\" is left at \".twk_rename_tmp_1\"");
    EXPECT_EQ(folders(t.root),
              (std::map<std::string, std::string>{
                  {".twk_rename_tmp_1", "two"}, {"Game.2", "one"}, {"Work", "w"}}));
}

TEST(ApplyNaming, AFolderNameNoPathMayTakeFailsItsRename) {
    TempTree t;
    make_folders(t.root, {{"Game.1", "one"}, {"Work", "w"}});
    Project p{.schema = 1,
              .versions = {v("Game.1", "2", 1), v("../Game.3", "3", 2, "Game.1"),
                           v("Work", "9", 3, "../Game.3", true)}};
    // "Game.1" is the earlier row, so it has already left its place when this one fails, and the
    // check below shows that it came back.
    EXPECT_EQ(apply_error(t.root, p), "could not rename \"../Game.3\": Invalid argument");
    EXPECT_EQ(folders(t.root),
              (std::map<std::string, std::string>{{"Game.1", "one"}, {"Work", "w"}}));
}

// Every record's name is taken, folder or not: a live folder renamed onto an archived version's
// name would make two records of it, and the next scan would drop the archive's. Such a row is
// marked in the preview and held back; the other rows are still renamed.
TEST(ApplyNaming, ARecordsNameIsTakenAndHeldBackRowsLeaveTheOthersRenamed) {
    struct Case {
        const char* what;
        Project project;
        std::map<std::string, std::string> folders;
        std::vector<std::string> clashes;            // of the preview's rows, in order
        std::map<std::string, std::string> after;    // the folders after the renames
    };
    // The archived version has no folder in the case that uses it, so a look at the disk alone
    // would find "Game.5" free.
    Version zip = v("Game.5", "5", 0, "", false);
    zip.archived = true;
    zip.archive = "Game.5.zip";
    const Case cases[] = {
        {"onto an archived version's name",
         {.schema = 1,
          .versions = {zip, v("x5", "5", 1), v("x3", "3", 2, "x5"), v("H", "9", 3, "x3", true)}},
         {{"x5", "five"}, {"x3", "three"}, {"H", "h"}},
         {"\"Game.5\" already exists; rename or remove it first", ""},
         {{"x5", "five"}, {"Game.3", "three"}, {"H", "h"}}},
        // After one Save: the saved copy of Game.005 is "Game.005 (2)" with label 005, and the
        // working folder "Game.005" went on to 006.
        {"after a Save",
         {.schema = 1,
          .versions = {v("old", "003", 1), v("Game.005 (2)", "005", 2, "old"),
                       v("Game.005", "006", 3, "Game.005 (2)", true)}},
         {{"old", "o"}, {"Game.005 (2)", "copy"}, {"Game.005", "work"}},
         {"", "\"Game.005\" already exists; rename or remove it first"},
         {{"Game.003", "o"}, {"Game.005 (2)", "copy"}, {"Game.005", "work"}}},
        // A chain among the project's own folders passes, a name another entry holds does not.
        {"a chain, and a stray folder",
         {.schema = 1,
          .versions = {v("Game.1", "2", 1), v("Game.2", "3", 2, "Game.1"), v("y", "7", 3, "Game.2"),
                       v("H", "9", 4, "y", true)}},
         {{"Game.1", "one"}, {"Game.2", "two"}, {"y", "seven"}, {"Game.7", "stray"}, {"H", "h"}},
         {"", "", "\"Game.7\" already exists; rename or remove it first"},
         {{"Game.2", "one"}, {"Game.3", "two"}, {"y", "seven"}, {"Game.7", "stray"}, {"H", "h"}}},
    };
    for (const Case& c : cases) {
        TempTree t;
        make_folders(t.root, c.folders);
        Project p = c.project;
        for (Version& x : p.versions) x.display_name = "Game";
        // With the project folder given, the preview also checks the disk and fills in the clash
        // of each row. An empty clash means that the row will be renamed.
        const RenamePlan plan = naming_preview(p, t.root);
        std::vector<std::string> clashes;
        for (const RenamePlanRow& r : plan.rows) clashes.push_back(r.clash);
        EXPECT_EQ(clashes, c.clashes) << c.what;
        std::vector<std::string> notes;
        Result<void> r = apply_naming_convention(t.root, p, &notes);
        // A row held back is no failure as long as another one can be renamed. It is reported
        // through the notes instead, one for the single blocked row of each case.
        ASSERT_TRUE(r) << c.what << ": " << r.error().text;
        EXPECT_EQ(folders(t.root), c.after) << c.what;
        EXPECT_EQ(notes.size(), 1u) << c.what;
        // Every record names a folder or stored file of its own, and project.json says so.
        std::set<std::string> names;
        // insert reports false for a name already in the set, so two records sharing a folder name
        // fail here.
        for (const Version& x : p.versions) EXPECT_TRUE(names.insert(x.dir_name).second) << c.what;
        EXPECT_EQ(read_project_json(t.root), p) << c.what;
    }
}

// A case-only difference is the same name to a record, as name_taken takes it.
TEST(NamingPreview, ANameTakenWithOtherCaseOrByAnEntryIsAClash) {
    // The entry "game.4" is a file in lower case, yet it blocks "Game.4" for the folder "b".
    TempTree t{{"game.4", 1}};
    make_folders(t.root, {{"a", "a"}, {"b", "b"}, {"H", "h"}});
    Project p{.schema = 1,
              .versions = {v("a", "3", 1), v("GAME.3", "1", 2, "a"), v("b", "4", 3, "GAME.3"),
                           v("H", "9", 4, "b", true)}};
    // Archived, "GAME.3" gets no row, but its record still takes the name "Game.3" that "a" wants.
    p.versions[1].archived = true;
    const RenamePlan plan = naming_preview(p, t.root);
    ASSERT_EQ(plan.rows.size(), 2u);
    EXPECT_EQ(plan.rows[0].clash, "\"Game.3\" already exists; rename or remove it first");
    EXPECT_EQ(plan.rows[1].clash, "\"Game.4\" already exists; rename or remove it first");
    // Rows with a clash stay in the plan for display but do not count as renames.
    EXPECT_EQ(renamed_count(plan.rows), 0u);
    // Nothing but clashes: the first is the answer and nothing moves.
    EXPECT_EQ(apply_error(t.root, p), "\"Game.3\" already exists; rename or remove it first");
    EXPECT_EQ(folders(t.root),
              (std::map<std::string, std::string>{{"H", "h"}, {"a", "a"}, {"b", "b"}}));
}
