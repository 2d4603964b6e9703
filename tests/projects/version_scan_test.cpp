// Version folders of a project, one version's scan, parent inference and the versions scan.
#include "projects/version_scan.hpp"

#include "platform/fs.hpp"
#include "projects/project_json.hpp"
#include "projects/project_lock.hpp"
#include "scan/scan.hpp"
#include "support/mount_namespace.hpp"
#include "support/run_command.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;

namespace {

// The pointer leads into `p.versions`, so it is good only while that project lives and its list is
// unchanged. A name that is not there gives null, which callers assert on before they read a
// field.
const Version* find_version(const Project& p, std::string_view dir_name) {
    for (const Version& v : p.versions)
        if (v.dir_name == dir_name) return &v;
    return nullptr;
}

// The names come out in the order the project holds them, so comparing this list checks the
// sorting as well as which versions are there.
std::vector<std::string> dir_names(const Project& p) {
    std::vector<std::string> out;
    for (const Version& v : p.versions) out.push_back(v.dir_name);
    return out;
}

// Runs one folder's scan with counters of its own, which are dropped afterwards. A null `previous`
// stands for a folder seen for the first time, and that differs from passing a record whose fields
// are blank.
ScannedVersion scan_one(const fs::path& folder, const std::string& name,
                        const Version* previous = nullptr) {
    JobProgress progress;
    return scan_version_folder(folder, name, previous, progress);
}

// A version's files: names of size 1, so fingerprints share exactly what the names share.
Node files_named(const std::string& prefix, int from, int to, const std::string& other = "",
                 int others = 0) {
    Node root("v", 0, true, 0);
    // The range is half open: `files_named("c", 0, 18, "a", 2)` gives c0 to c17 plus a0 and a1, 20
    // files in all, of which 18 are also in `files_named("c", 0, 20)`.
    for (int i = from; i < to; ++i)
        root.children.emplace_back(prefix + std::to_string(i), 1, false, 0);
    for (int i = 0; i < others; ++i)
        root.children.emplace_back(other + std::to_string(i), 1, false, 0);
    return root;
}

// [SECTION] cancelling during a folder's walk, deterministically

std::atomic<JobProgress*> g_cancel_progress{nullptr};
// Plain, not atomic: it is written before the pointer above is stored and read only after that
// pointer is seen to be set, so a walking thread finds the finished string.
std::string g_cancel_name;

// Compares the bare entry name, not its path, so a test has to give the file it waits for a name
// found in one folder only. While no progress is set it does nothing.
void cancel_on_name(std::string_view name) {
    if (JobProgress* p = g_cancel_progress.load(); p && name == g_cancel_name)
        p->cancel.store(true);
}

// Keeps the hook in place for one scope. The name, the progress and the hook are global, so only
// one of these may exist at a time, and the `JobProgress` has to outlive it.
struct CancelOnName {
    CancelOnName(JobProgress& p, std::string name) {
        // The name goes in first, then the pointer, and the hook last, so that the hook cannot run
        // against a half-made setup.
        g_cancel_name = std::move(name);
        g_cancel_progress.store(&p);
        set_scan_entry_hook(&cancel_on_name);
    }
    ~CancelOnName() {
        // The reverse order of the constructor: the hook is taken away before the pointer it reads
        // is cleared.
        set_scan_entry_hook(nullptr);
        g_cancel_progress.store(nullptr);
    }
};

} // namespace

// A hidden name ending in `.part` or `.restore.tmp` is left out, but `.part` alone and `x.part`
// count as versions. `.twk` is left out by its exact spelling, so `.TWK` stays.
TEST(ListSubfolders, WhatCountsAsAVersionAndInWhichOrder) {
    TempTree t{{"B/", 0},        {"a/", 0},       {".twk/", 0},           {".TWK/", 0},
               {"file.txt", 3},  {".x.part/", 0}, {".x.restore.tmp/", 0}, {"MyGame.010/", 0},
               {"MyGame.9/", 0}, {".part/", 0},   {"x.part/", 0},         {"real/", 0}};
    fs::create_directory_symlink(t.path("real"), t.path("link"));
    // The byte 0xff cannot occur in UTF-8, and a folder named with it is missing from the expected
    // list, as is the link to a folder.
    fs::create_directory(t.root / "bad\xff");
    Result<std::vector<std::string>> r = list_subfolders(t.root);
    ASSERT_TRUE(r);
    // Plain byte order, with no sense of numbers or case: `MyGame.010` comes before `MyGame.9`
    // because '0' is less than '9', and capitals come before small letters.
    EXPECT_EQ(r.value(), (std::vector<std::string>{".TWK", ".part", "B", "MyGame.010", "MyGame.9",
                                                   "a", "real", "x.part"}));

    // A folder that cannot be read is an error with the system's reason, not an empty list.
    Result<std::vector<std::string>> missing = list_subfolders(t.path("nope"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "read folder: No such file or directory");
}

TEST(ScanVersionFolder, MeasuresTheFolderAndCountsIntoTheJob) {
    TempTree t{{"v/a.bin", 300},
               {"v/sub/b.bin", 5},
               {"v/sub/deeper/", 0},
               {"empty/", 0},
               {"hollow/x/y/", 0}};
    set_mtime(t.path("v/a.bin"), 1'600'000'000);
    set_mtime(t.path("v/sub/b.bin"), 1'700'000'000);
    JobProgress progress;
    progress.files = 10; // counters run on across the versions of one scan
    ScannedVersion s = scan_version_folder(t.root, "v", nullptr, progress);
    EXPECT_EQ(s.version.dir_name, "v");
    EXPECT_EQ(s.version.size, 305u);
    EXPECT_EQ(s.version.files, 2u);
    // The version's time is that of its newest file: b.bin at 1'700'000'000 wins over a.bin at
    // 1'600'000'000, although it lies deeper. The folders were made just now, and their own later
    // times do not count.
    EXPECT_EQ(s.version.mtime, 1'700'000'000u);
    EXPECT_GT(s.version.scanned, 1'700'000'000u);
    EXPECT_EQ(s.version.created, platform::birth_time(t.path("v")));
    EXPECT_EQ(s.engine, EngineKind::None);
    EXPECT_EQ(s.fingerprint.total, 2u);
    // The job's counter started at 10 and the folder has 2 files, so it ends at 12, while the
    // version's own count above stays 2.
    EXPECT_EQ(progress.files.load(), 12u);
    EXPECT_EQ(progress.bytes.load(), 305u);

    // Folders alone add nothing, not even a time: `hollow` holds new sub-folders and still gets 0.
    // A folder that does not exist gives the same zeros, since this function has no error to
    // return.
    for (const char* name : {"empty", "hollow", "missing"}) {
        ScannedVersion e = scan_one(t.root, name);
        EXPECT_EQ(e.version.size, 0u) << name;
        EXPECT_EQ(e.version.files, 0u) << name;
        EXPECT_EQ(e.version.mtime, 0u) << name;
    }
}

TEST(ScanVersionFolder, VersionLabelsAndTheVersionIniFallback) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::optional<std::string> previous_label;
        std::string version, project_version, version_source;
    };
    const std::string unity = "ProjectSettings/ProjectVersion.txt";
    const std::string asset = "ProjectSettings/ProjectSettings.asset";
    // `version` is the label shown to the user and `project_version` is what the files say. They
    // part only where the user gave a label: with "Alpha" recorded and 1.5 in the file, the
    // results are "Alpha" and "1.5".
    const Case cases[] = {
        {"first scan, version.ini",
         {{"version.ini", "# build\nversion = 1.4\n"}},
         std::nullopt,
         "1.4",
         "1.4",
         "version.ini"},
        {"quoted value",
         {{"version.ini", "version = \"2.0\"\n"}},
         std::nullopt,
         "2.0",
         "2.0",
         "version.ini"},
        {"the user's label stays",
         {{"version.ini", "version = 1.5\n"}},
         "Alpha",
         "Alpha",
         "1.5",
         "version.ini"},
        {"a blank label takes the detected",
         {{"version.ini", "version = 1.5\n"}},
         "  ",
         "1.5",
         "1.5",
         "version.ini"},
        {"another case of the key", {{"version.ini", "VERSION = 2\n"}}, std::nullopt, "", "", ""},
        {"a byte-order mark hides the first line",
         {{"version.ini", "\xEF\xBB\xBFversion = 1\nversion = 3\n"}},
         std::nullopt,
         "3",
         "3",
         "version.ini"},
        {"an empty value", {{"version.ini", "version =\n"}}, std::nullopt, "", "", ""},
        {"engine files win over version.ini",
         {{unity, "m_EditorVersion: 2022.1\n"},
          {asset, "  bundleVersion: 0.9\n"},
          {"version.ini", "version = 7\n"}},
         std::nullopt,
         "0.9",
         "0.9",
         asset},
        {"an engine without a project version",
         {{unity, "m_EditorVersion: 2022.1\n"}, {"version.ini", "version = 7\n"}},
         std::nullopt,
         "7",
         "7",
         "version.ini"},
    };
    for (const Case& c : cases) {
        TempTree t;
        fs::create_directories(t.path("v"));
        for (const auto& [rel, text] : c.files) put(t.path("v/" + rel), text);
        Version prev{.dir_name = "v"};
        if (c.previous_label) prev.version = *c.previous_label;
        // The pointer is null only for cases without a previous label. The blank label "  "
        // therefore goes in as a real earlier record, which tests that blanks are treated as no
        // label.
        ScannedVersion s = scan_one(t.root, "v", c.previous_label ? &prev : nullptr);
        EXPECT_EQ(s.version.version, c.version) << c.what;
        EXPECT_EQ(s.version.project_version, c.project_version) << c.what;
        EXPECT_EQ(s.version.version_source, c.version_source) << c.what;
    }
}

TEST(ScanVersionFolder, KeepsTheUsersFieldsAndClearsTheStoredState) {
    TempTree t{{"v/a.bin", 10}};
    // The fields have values unlike their defaults, so a scan that loses one of them, or fails to
    // clear one, shows up in the single comparison at the end.
    const Version prev{.dir_name = "v",
                       .version = "009",
                       .display_name = "Shown",
                       .description = "Notes",
                       .created = 1234,
                       .scanned = 1,
                       .mtime = 2,
                       .size = 3,
                       .files = 4,
                       .engine_version = "old",
                       .project_version = "old",
                       .version_source = "old",
                       .parent = "p",
                       .parent_inferred = "q",
                       .detached = true,
                       .inferred_detached = true,
                       .is_current = true,
                       .tag = "wip",
                       .archived = true,
                       .archive = "v.zip",
                       .patched = true,
                       .patch = "v.patch.zip",
                       .patch_base = "base"};
    ScannedVersion s = scan_one(t.root, "v", &prev);
    // Starts from the earlier record and changes only what a scan may change. What is not touched
    // below must come through as it was, such as `created`, `parent_inferred`, `is_current` and
    // `patch_base`.
    Version expected = prev;
    // The two times depend on when the test runs, so they are taken from the result and not
    // checked here.
    expected.scanned = s.version.scanned;
    expected.mtime = s.version.mtime;
    expected.size = 10;
    expected.files = 1;
    // The folder holds only a.bin, so nothing is detected, and the old detected texts must be
    // emptied rather than carried along.
    expected.engine_version = expected.project_version = expected.version_source = "";
    expected.inferred_detached = expected.archived = expected.patched = false;
    // The folder is there, so the version is no longer a stored one and the names of its zip files
    // go. `patch_base` is not among the fields cleared.
    expected.archive = expected.patch = "";
    EXPECT_EQ(s.version, expected);

    // A first-seen creation time of 0 is not kept: the folder's own is taken.
    Version unknown = prev;
    unknown.created = 0;
    EXPECT_EQ(scan_one(t.root, "v", &unknown).version.created, platform::birth_time(t.path("v")));
}

TEST(InferParents, ThePreviousVersionUnlessAnEarlierIsClearlyMoreAlike) {
    // C's files are c0..c19; A shares 18 of them (0.9), B 17 (0.85) or 10 (0.5).
    struct Case {
        const char* what;
        int b_shares;
        const char* c_parent;
    };
    // B comes right before C in time, so A has to beat it by a clear margin. A lead of 0.05 (0.9
    // against 0.85) leaves B as the parent, while a lead of 0.4 (0.9 against 0.5) moves it to A.
    const Case cases[] = {{"0.9 against 0.85", 17, "B"}, {"0.9 against 0.5", 10, "A"}};
    for (const Case& c : cases) {
        // Listed out of time order on purpose: inference has to go by `mtime` (A, B, C), not by
        // position. The fingerprints below are matched to the versions by index, so both lists
        // must keep the same order.
        std::vector<Version> versions = {{.dir_name = "C", .mtime = 30},
                                         {.dir_name = "A", .mtime = 10},
                                         {.dir_name = "B", .mtime = 20}};
        const std::vector<Fingerprint> fps = {
            fingerprint_of(files_named("c", 0, 20)),
            fingerprint_of(files_named("c", 0, 18, "a", 2)),
            fingerprint_of(files_named("c", 0, c.b_shares, "b", 20 - c.b_shares))};
        infer_parents(versions, fps);
        EXPECT_EQ(versions[0].parent_inferred, c.c_parent) << c.what;
        EXPECT_FALSE(versions[0].inferred_detached) << c.what;
        // B shares 17 or 10 of its 20 files with A, which is the only version before it, and both
        // are enough to make A its parent.
        EXPECT_EQ(versions[2].parent_inferred, "A") << c.what;
        EXPECT_EQ(versions[1].parent_inferred, "") << c.what; // the oldest is left as it is
    }
}

TEST(InferParents, DetachedExplicitAndSingleVersions) {
    // A fingerprint with no files in it, as an empty folder would have.
    const Fingerprint none;
    const Fingerprint some = fingerprint_of(files_named("f", 0, 10));
    const Fingerprint other = fingerprint_of(files_named("g", 0, 10));
    {
        // Folders without files are alike in nothing.
        std::vector<Version> v = {{.dir_name = "a", .mtime = 1}, {.dir_name = "b", .mtime = 2}};
        infer_parents(v, {none, none});
        EXPECT_TRUE(v[1].inferred_detached);
        EXPECT_EQ(v[1].parent_inferred, "");
    }
    {
        // Below 0.3 nothing earlier counts; a stale inference is dropped.
        std::vector<Version> v = {{.dir_name = "a", .mtime = 1},
                                  {.dir_name = "b", .mtime = 2, .parent_inferred = "a"}};
        // `some` and `other` have no file name in common, so "b" is set apart and its old inferred
        // parent "a" is emptied.
        infer_parents(v, {some, other});
        EXPECT_TRUE(v[1].inferred_detached);
        EXPECT_EQ(v[1].parent_inferred, "");
    }
    {
        // An explicit parent wins and keeps what inference left before; blanks are no parent.
        std::vector<Version> v = {
            {.dir_name = "a", .mtime = 1},
            {.dir_name = "b", .mtime = 2, .parent = "x", .parent_inferred = "old"},
            {.dir_name = "c", .mtime = 3, .parent = "  "}};
        // "x" is not in the list and still counts as an explicit parent, so inference leaves "b"
        // alone. For "c" the three fingerprints are equal, and the tie goes to the version just
        // before it, "b".
        infer_parents(v, {some, some, some});
        EXPECT_EQ(v[1].parent_inferred, "old");
        EXPECT_EQ(v[2].parent_inferred, "b");
    }
    {
        std::vector<Version> v = {{.dir_name = "only", .parent_inferred = "kept"}};
        // With a single version there is nothing earlier to compare, so the inferred fields stay
        // as they were, even an old value.
        infer_parents(v, {some});
        EXPECT_EQ(v[0].parent_inferred, "kept");
        EXPECT_FALSE(v[0].inferred_detached);
    }
    {
        // A tie keeps the previous version; the order is by time, then by name.
        std::vector<Version> v = {{.dir_name = "b", .mtime = 1},
                                  {.dir_name = "a", .mtime = 1},
                                  {.dir_name = "c", .mtime = 2}};
        // "a" and "b" have the same time, so the name decides and the order is a, b, c. That makes
        // "a" the parent of "b", although "b" is first in the list.
        infer_parents(v, {some, some, some});
        EXPECT_EQ(v[0].parent_inferred, "a");
        EXPECT_EQ(v[2].parent_inferred, "b");
    }
}

TEST(ScanVersions, NoVersionFolders) {
    // Neither entry can be a version: `.twk` is the project's own folder and the other is a file.
    TempTree t{{".twk/x", 1}, {"notes.txt", 4}};
    JobProgress progress;
    Result<Project> r = scan_versions(t.root, {}, progress);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "this folder has no sub-folders to treat as versions");
    // The failed scan leaves the project folder as it was, without a `project.json`.
    EXPECT_FALSE(fs::exists(t.path(".twk/project.json")));
    Result<Project> missing = scan_versions(t.path("nope"), {}, progress);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "read folder: No such file or directory");
}

TEST(ScanVersions, WritesTheVersionsInByteOrderWithTheProjectsFields) {
    TempTree t{{"p/MyGame.9/a.bin", 5},        {"p/MyGame.010/a.bin", 5},
               {"p/mygame.011/a.bin", 5},      {"p/.TWK/b.bin", 7},
               {"p/.x.part/a.bin", 5},         {"p/real/", 0},
               {"p/MyGame.9/project.godot", 0}};
    const fs::path p = t.path("p");
    fs::create_directory_symlink(t.path("p/real"), t.path("p/link"));
    fs::create_directory(p / "bad\xff");
    // The link made above now points to nothing. It has to stay out of the versions like a link
    // whose target exists.
    fs::remove(t.path("p/real"));
    JobProgress progress;
    // Blank texts are filled in: the name from the folder, the engine from what the scan finds
    // (`project.godot` in one version), and the naming from the default pattern.
    Result<Project> r = scan_versions(p, {.name = "  ", .engine = "", .naming = " "}, progress);
    ASSERT_TRUE(r) << r.error().text;
    const Project& got = r.value();
    EXPECT_EQ(dir_names(got),
              (std::vector<std::string>{".TWK", "MyGame.010", "MyGame.9", "mygame.011"}));
    EXPECT_EQ(got.schema, 1u);
    EXPECT_EQ(got.name, "p");
    EXPECT_EQ(got.engine, "Godot");
    EXPECT_EQ(got.naming, "{name}.{version}");
    EXPECT_GT(got.last_scanned, 0u);
    // Two files in `MyGame.9`, counting the empty `project.godot`, and one each in `.TWK`,
    // `MyGame.010` and `mygame.011`. The file in `.x.part` is not counted, because that folder is
    // not walked.
    EXPECT_EQ(progress.files.load(), 5u);
    // What the scan returns and what it wrote to disk have to be the same project.
    EXPECT_EQ(read_project_json(p), got);

    // A rescan keeps a project's own texts, a blank engine among them.
    Result<Project> again = scan_versions(
        p, {.name = " Mine ", .engine = " ", .naming = "{name} v{version}"}, progress);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value().name, " Mine ");
    // An engine of one space is kept, whereas the empty one in the first scan was filled in. For
    // the name and the naming, blanks alone did count as missing.
    EXPECT_EQ(again.value().engine, " ");
    EXPECT_EQ(again.value().naming, "{name} v{version}");
}

TEST(ScanVersions, StoredVersionsWhoseFoldersAreGone) {
    TempTree t{{"p/live/a.bin", 3},
               {"p/back/a.bin", 4},
               {"p/Old Build/a.bin", 100},
               {"p/Old Build/sub/b.bin", 50},
               {"elsewhere/x/c.bin", 9}};
    const fs::path p = t.path("p");
    // Made by the zip program: folder entries beside the files.
    std::optional<CommandOutput> z =
        run_command({"/bin/sh", "-c",
                     "cd \"$0\" && zip -q -r 'Old Build.zip' 'Old Build' && cd ../elsewhere && "
                     "zip -q -r x.zip x",
                     p.string()});
    // The test needs a shell and the zip program, and fails here without them.
    ASSERT_TRUE(z && z->exit_code == 0);
    // Removed only after zipping, so that the zip file is all that is left of this version.
    fs::remove_all(t.path("p/Old Build"));

    Project previous{.schema = 1, .name = "P"};
    // One record for each way a version can lack its folder, plus "back", whose folder exists
    // again. The sizes and counts are made up, so a record that was measured again can be told
    // from one that was copied.
    previous.versions = {
        {.dir_name = "archived",
         .size = 1,
         .files = 1,
         .is_current = true,
         .archived = true,
         .archive = "Old Build.zip"},
        {.dir_name = "no zip", .size = 2, .files = 2, .archived = true},
        {.dir_name = "outside",
         .size = 3,
         .files = 3,
         .archived = true,
         .archive = "../elsewhere/x.zip"},
        {.dir_name = "patched",
         .size = 4,
         .archived = true,
         .patched = true,
         .patch = "patched.patch.zip",
         .patch_base = "live"},
        {.dir_name = "back",
         .display_name = "Back again",
         .archived = true,
         .archive = "back.zip",
         .patched = true,
         .patch_base = "live"},
        {.dir_name = "gone", .size = 5},
    };
    JobProgress progress;
    Result<Project> r = scan_versions(p, previous, progress);
    ASSERT_TRUE(r) << r.error().text;
    const Project& got = r.value();
    // The record named "archived" comes back as "Old Build", the name of the folder inside its
    // zip. "gone" was neither archived nor patched and has no folder, so it is dropped, and "live"
    // is new.
    EXPECT_EQ(dir_names(got), (std::vector<std::string>{"Old Build", "back", "live", "no zip",
                                                        "outside", "patched"}));

    const Version* zipped = find_version(got, "Old Build");
    ASSERT_TRUE(zipped);
    // Read from the zip itself: 100 + 50 bytes in two files, in place of the recorded size 1 and
    // count 1. The zip's folder entries are not counted as files.
    EXPECT_EQ(zipped->size, 150u);
    EXPECT_EQ(zipped->files, 2u);
    EXPECT_TRUE(zipped->archived);
    EXPECT_EQ(zipped->archive, "Old Build.zip");
    // The earlier record was marked current, but a version that is only in its archive does not
    // keep that mark.
    EXPECT_FALSE(zipped->is_current);
    EXPECT_GT(zipped->scanned, 0u);

    // Kept records are copied as they were; inference then finds nothing like them (they have
    // no files to compare), which only its own two fields tell.
    auto as_kept = [](Version v, const Version& got_v) {
        // Takes over just the two fields inference writes, so the comparisons below still check
        // the rest of the record.
        v.parent_inferred = got_v.parent_inferred;
        v.inferred_detached = got_v.inferred_detached;
        return v;
    };
    const Version* missing = find_version(got, "no zip");
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, as_kept(previous.versions[1], *missing));
    // A name that leaves the project folder is never opened: the record stays as it was.
    const Version* outside = find_version(got, "outside");
    ASSERT_TRUE(outside);
    // The zip it names does exist and holds 9 bytes, so opening it would have changed the recorded
    // size of 3.
    EXPECT_EQ(*outside, as_kept(previous.versions[2], *outside));

    const Version* patched = find_version(got, "patched");
    ASSERT_TRUE(patched);
    Version expected = as_kept(previous.versions[3], *patched);
    // A patched version gets a new scan time and is otherwise left alone, even though this record
    // also says it is archived.
    expected.scanned = patched->scanned;
    EXPECT_GT(patched->scanned, 0u);
    EXPECT_EQ(*patched, expected);

    // A stored version whose folder is back is a live version again, with the user's fields.
    const Version* back = find_version(got, "back");
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->archived || back->patched);
    EXPECT_EQ(back->archive, "");
    EXPECT_EQ(back->display_name, "Back again");
    // The base of the old patch is kept, while the stored flags and the archive name are cleared.
    EXPECT_EQ(back->patch_base, "live");
    EXPECT_EQ(back->size, 4u);
}

TEST(ScanVersions, FoldersWalkedTogetherGiveEachVersionItsOwnRecordAndTheFirstEngineInOrder) {
    // More folders than are walked at once; the engines differ, so only the first in name order
    // may name the project's.
    TempTree t;
    const std::vector<std::string> names{"a", "b", "c", "d", "e", "f", "g", "h", "i"};
    // Folder number k, counted from 0, gets k + 1 files of 10 * (k + 1) bytes each. No two folders
    // have the same count or size, so a result put in the wrong record is noticed.
    for (std::size_t k = 0; k < names.size(); ++k)
        for (std::size_t f = 0; f <= k; ++f)
            put(t.path(names[k] + "/f" + std::to_string(f) + ".bin"),
                std::string(10 * (k + 1), 'x'));
    put(t.path("b/ProjectSettings/ProjectVersion.txt"), "m_EditorVersion: 2022.3.1f1\n");
    for (const char* godot : {"c", "d", "e", "f", "g", "h", "i"})
        put(t.path(std::string(godot) + "/project.godot"), "");
    Project previous{.schema = 1, .name = "P"};
    previous.versions = {{.dir_name = "h", .display_name = "Eighth", .created = 7}};
    JobProgress progress;
    Result<Project> r = scan_versions(t.root, previous, progress);
    ASSERT_TRUE(r) << r.error().text;
    // "a" has no engine, "b" is Unity and the later ones are Godot. The first engine in name order
    // wins, whichever walk ends first.
    EXPECT_EQ(r.value().engine, "Unity");
    ASSERT_EQ(dir_names(r.value()), names);
    for (std::size_t k = 0; k < names.size(); ++k) {
        const Version& v = r.value().versions[k];
        // For "c" (k = 2) this is 3 + 1 = 4 files and 3 * 10 * 3 = 90 bytes, as its
        // `project.godot` is empty. For "b" (k = 1) it is 2 + 1 = 3 files and 2 * 10 * 2 + 28 = 68
        // bytes, where 28 is the length of its Unity file.
        const u64 files = k + 1 + (k == 1 ? 1 : 0) + (k >= 2 ? 1 : 0);
        EXPECT_EQ(v.files, files) << names[k];
        EXPECT_EQ(v.size, (k + 1) * 10 * (k + 1) + (k == 1 ? 28 : 0)) << names[k];
        EXPECT_EQ(v.display_name, names[k] == "h" ? "Eighth" : "") << names[k];
        // Compares two truths, so it checks both sides: "h" keeps its recorded 7, and no other
        // version picks it up.
        EXPECT_EQ(v.created == 7, names[k] == "h") << names[k];
    }
}

TEST(ScanVersions, ACancelBeforeAnyFolderOrDuringAnyWalkWritesNothing) {
    const int folders = 3;
    // Round -1 cancels before the scan starts. Rounds 0 to 2 cancel when the walk meets that
    // folder's one file, whose name occurs nowhere else.
    for (int k = -1; k < folders; ++k) {
        TempTree t;
        for (int i = 0; i < folders; ++i)
            write_pattern_file(t.path("v" + std::to_string(i) + "/f" + std::to_string(i) + ".bin"),
                               10);
        JobProgress progress;
        // Empty in round -1, where no hook is wanted. It is declared after `progress` so that it
        // goes first, even if the test leaves early.
        std::optional<CancelOnName> gate;
        if (k < 0)
            progress.cancel = true;
        else
            gate.emplace(progress, "f" + std::to_string(k) + ".bin");
        Result<Project> r = scan_versions(t.root, {}, progress);
        gate.reset();
        ASSERT_FALSE(r) << k;
        EXPECT_EQ(r.error().text, "cancelled") << k;
        // Not even the `.twk` folder is made, so a cancelled scan leaves no trace in the project.
        EXPECT_FALSE(fs::exists(t.path(".twk"))) << k;
    }
}

TEST(ScanVersions, AWriteFailureIsTheResult) {
    // The versions are scanned without trouble and only the saving fails. The caller must then get
    // that error, not a project that was never written.
    TempTree t{{"v/a.bin", 1}, {".twk", 3}}; // a file where the folder should be
    JobProgress progress;
    Result<Project> r = scan_versions(t.root, {}, progress);
    ASSERT_FALSE(r);
    // Only the start is compared, because the rest of the message is the reason for the failure.
    EXPECT_TRUE(r.error().text.starts_with("create .twk folder: ")) << r.error().text;
}

// What interrupted jobs leave goes with the next versions scan, but only those names of the kind
// the job makes, never through a link, and only by a scan that holds the project's lock.
TEST(ScanVersions, LeftoversOfInterruptedJobsGoWhenNoJobRuns) {
    TempTree t{{"G/v1/a.txt", 3},
               {"G/.v1.zip.part", 10},
               {"G/.v1.patch.zip.part", 10},
               {"G/.v2.part/copied.txt", 4},
               {"G/.v1.restore.tmp/sub/b.txt", 4},
               {"G/.v1.extract.tmp/c.txt", 4},
               // The user's, though named alike: another kind, or not a name a job makes.
               {"G/.v6.zip.part/keep", 1},
               {"G/.zip.part", 1},
               {"G/.part", 1},
               {"G/.v3.restore.tmp", 5},
               {"G/v1.zip.part", 5},
               {"outside/keep.txt", 2}};
    // Both links have names a job would use, but they lead out of the project. Neither the links
    // nor what they point to may be removed.
    fs::create_directory_symlink(t.path("outside"), t.path("G/.v4.part"));
    fs::create_symlink(t.path("outside/keep.txt"), t.path("G/.v5.zip.part"));
    const auto outside = tree_snapshot(t.path("outside"));
    // Sorted, because a directory is listed in no particular order.
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(t.path("G"))) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = listing();
    {
        // Without the project's lock another job may be writing these.
        JobProgress p;
        ASSERT_TRUE(scan_versions(t.path("G"), Project{.schema = 1}, p).ok());
        std::vector<std::string> now = listing();
        // The scan itself writes `.twk`, so it is taken out before comparing with the list made
        // earlier.
        now.erase(std::remove(now.begin(), now.end(), ".twk"), now.end());
        EXPECT_EQ(now, before);
    }
    std::optional<platform::OpenFolder> held = platform::open_folder(t.path("G").native());
    ASSERT_TRUE(held);
    Result<ProjectLock> lock = lock_project(*held, 0);
    ASSERT_TRUE(lock.ok()) << lock.error().text;
    JobProgress p;
    // The same scan, now given the lock by pointer, so `lock` has to live until the call returns.
    Result<Project> r =
        scan_versions(t.path("G"), Project{.schema = 1}, p, {.lock = &lock.value()});
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(dir_names(r.value()), std::vector<std::string>{"v1"});
    // The five leftovers of v1 and v2 are gone. `.v6.zip.part` is a folder where a job makes a
    // file, `.v3.restore.tmp` is a file where a job makes a folder, and `v1.zip.part` lacks the
    // leading dot, so these stay.
    EXPECT_EQ(listing(), (std::vector<std::string>{".part", ".twk", ".v3.restore.tmp",
                                                   ".v4.part", ".v5.zip.part", ".v6.zip.part", ".zip.part", "v1",
                                                   "v1.zip.part"}));
    EXPECT_EQ(tree_snapshot(t.path("outside")), outside);
}

// A version folder with something mounted on it is left out of the scan, as every walk leaves a
// mount out, and the user is told rather than seeing it vanish.
TEST(ScanVersions, AMountedVersionFolderIsNamedInTheNotes) {
    TempTree t{{"G/v1/a.txt", 3}, {"G/v2/", 0}, {"elsewhere/b.txt", 4}};
    // The outcome is packed into one string: each version followed by ";", then each note after
    // "|". No value means that the mount was refused, which skips the test instead of failing it.
    std::optional<std::string> got = in_mount_namespace([&]() -> std::optional<std::string> {
        // Has to stay in scope until the scan is done, since the scan must meet `v2` while it is
        // mounted over.
        BindMount mount(t.path("elsewhere"), t.path("G/v2"));
        if (!mount.ok()) return std::nullopt;
        JobProgress p;
        std::vector<std::string> notes;
        Result<Project> r = scan_versions(t.path("G"), Project{.schema = 1}, p, {.notes = &notes});
        // The error text takes the place of the listing, so a failed scan shows its reason in the
        // comparison below.
        if (!r) return r.error().text;
        std::string out;
        for (const Version& v : r.value().versions) out += v.dir_name + ";";
        for (const std::string& n : notes) out += "|" + n;
        return out;
    });
    if (!got) GTEST_SKIP() << "bind mounts are refused here";
    EXPECT_EQ(*got, "v1;|\"v2\" is left out: something is mounted on it, and a version folder must "
                    "lie on the project folder's own file system");
}
