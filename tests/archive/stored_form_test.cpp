// What archiving or patching a version will not bring back, counted on real trees: each count is
// held against the real round trip (archive then extract, patch then restore) of the same tree,
// so what it names is what goes missing and nothing else; then the lines the window shows, the
// walk's failures and the count's own thread.
#include "archive/stored_form.hpp"

#include "archive/version_archive.hpp"
#include "archive/version_patch.hpp"
#include "projects/project_json.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace twk {

// GoogleTest finds these PrintTo overloads by argument-dependent lookup, so they must stand in the
// namespace of the types they print. The count is printed apart from the names because the list
// may hold fewer names than were counted: six links can come with three names.
void PrintTo(const LostItems& items, std::ostream* os) {
    *os << items.count << " {";
    for (const std::string& rel : items.first) *os << " \"" << rel << "\"";
    *os << " }";
}

void PrintTo(const StoredFormLosses& l, std::ostream* os) {
    // The table holds pointers, so printing copies no list of paths. A kind missing from it could
    // make a comparison fail without its difference showing in the message.
    const std::pair<const char*, const LostItems*> kinds[] = {
        {"repository", &l.repository}, {"ignored", &l.ignored}, {"links", &l.links},
        {"empty_folders", &l.empty_folders}, {"executables", &l.executables}};
    for (const auto& [name, items] : kinds) {
        *os << "\n  " << name << ": ";
        PrintTo(*items, os);
    }
}

void PrintTo(const LossLine& line, std::ostream* os) {
    *os << "\"" << line.text << "\" " << ::testing::PrintToString(line.paths) << " +" << line.more;
}

} // namespace twk

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;

namespace {

// One entry below a version folder: a file's bytes and executable bits, a link's target, or a
// folder.
struct Entry {
    char kind = 'f'; // 'f', 'l', 'd'
    std::string bytes;
    // Holds the three executable bits alone, so a change of the read or write bits does not count
    // as a difference.
    u32 exec = 0;
    // Comparing all three fields lets two whole maps be compared with ==, which is how the first
    // test shows that counting leaves the version as it was.
    bool operator==(const Entry&) const = default;
};

// Keys are paths relative to the root with forward slashes, sorted by the map. The iterator does
// not descend into links to folders by default, so such a link gives one entry and nothing from
// behind it.
std::map<std::string, Entry> entries_below(const fs::path& root) {
    std::map<std::string, Entry> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string rel = it->path().lexically_relative(root).generic_string();
        // The link check has to come first: is_directory follows links, so a link to a folder
        // would otherwise be recorded as a folder and its loss counted under the wrong kind.
        if (it->is_symlink()) {
            out[rel] = {.kind = 'l', .bytes = fs::read_symlink(it->path()).string()};
        } else if (it->is_directory()) {
            out[rel] = {.kind = 'd'};
        } else {
            struct stat st {};
            EXPECT_EQ(::lstat(it->path().c_str(), &st), 0);
            // The mask 0111 keeps the executable bits of owner, group and others: mode 0755 gives
            // 0111, and mode 0644 gives 0.
            out[rel] = {.kind = 'f', .bytes = bytes_of(it->path()), .exec = st.st_mode & 0111u};
        }
    }
    return out;
}

bool has_meta(const std::string& rel) {
    // The added slashes make the search match whole path components. ".git/HEAD" becomes
    // "/.git/HEAD/" and matches, while ".gitignore" becomes "/.gitignore/" and does not.
    const std::string p = "/" + rel + "/";
    return p.find("/.git/") != std::string::npos || p.find("/.twk/") != std::string::npos;
}

// What a round trip lost, from the entries before and after it, in the count's terms: files
// gone or changed (".git" ones apart), links gone, the outermost of the folders without a file
// that are gone, and files back with other executable bits. The paths are sorted.
StoredFormLosses lost_between(const std::map<std::string, Entry>& before,
                              const std::map<std::string, Entry>& after) {
    StoredFormLosses out;
    // Unlike the count under test, this lists the path of every item. The two agree only while a
    // kind has no more items than the count names, so the trees compared here must keep each kind
    // to three or fewer.
    auto add = [](LostItems& items, const std::string& rel) {
        ++items.count;
        items.first.push_back(rel);
    };
    // Links do not count as files, so a folder holding just a link is fileless. The slash after
    // the name keeps "e1" from taking in the contents of a sibling such as "e10".
    auto fileless = [&](const std::string& dir) {
        return std::none_of(before.begin(), before.end(), [&](const auto& e) {
            return e.second.kind == 'f' && e.first.starts_with(dir + "/");
        });
    };
    auto gone_dir = [&](const std::string& rel) {
        auto it = after.find(rel);
        return it == after.end() || it->second.kind != 'd';
    };
    // The walk goes over the entries from before, so something that appears only after the round
    // trip is not reported here.
    for (const auto& [rel, e] : before) {
        auto it = after.find(rel);
        const bool same_kind = it != after.end() && it->second.kind == e.kind;
        if (e.kind == 'l') {
            // A link that came back with another target counts as lost too.
            if (!same_kind || it->second.bytes != e.bytes) add(out.links, rel);
        } else if (e.kind == 'd') {
            const std::size_t slash = rel.rfind('/');
            // Keeps nested folders to one item. For "e1/e2/e3", "e1" has no parent and is added;
            // "e1/e2" and "e1/e2/e3" each have a parent that is gone and fileless, so they are
            // passed over. The parent must be fileless as well, since a gone folder that held
            // files is not listed itself and would leave its child unnamed.
            const bool parent_gone = slash != std::string::npos && gone_dir(rel.substr(0, slash)) &&
                                     fileless(rel.substr(0, slash));
            // A gone folder that held a file is left out, because its files are already counted as
            // lost.
            if (gone_dir(rel) && fileless(rel) && !parent_gone) add(out.empty_folders, rel);
        } else if (!same_kind || it->second.bytes != e.bytes) {
            add(has_meta(rel) ? out.repository : out.ignored, rel);
        } else if (it->second.exec != e.exec) {
            add(out.executables, rel);
        }
    }
    return out;
}

// The count lists names in the order of its walk, while the expected lists are sorted. Working on
// a copy leaves the caller's result in its own order, and the counts are not touched.
StoredFormLosses sorted(StoredFormLosses l) {
    for (LostItems* items : {&l.repository, &l.ignored, &l.links, &l.empty_folders, &l.executables})
        std::sort(items->first.begin(), items->first.end());
    return l;
}

void make_exec(const fs::path& p, bool exec = true) {
    // Adding or removing leaves the other permission bits alone. Without an option the call would
    // replace the whole mode, and the file would no longer be readable by its owner.
    fs::permissions(p, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    exec ? fs::perm_options::add : fs::perm_options::remove);
}

// A project folder "proj" with versions "ref" and "ver", "ref" the parent of "ver".
struct ProjectFixture {
    // Must stay the first member: members are initialised in the order of their declaration, and
    // the folder below is built from this tree's root.
    TempTree t;
    fs::path folder = t.root / "proj";
    // Index 1 is "ver", the version the tests pass to the jobs, and index 0 is its reference,
    // which has no parent of its own. The sizes are plain record values and do not match the files
    // on disk.
    Project project{.schema = 1,
                    .name = "Game",
                    .versions = {{.dir_name = "ref", .size = 5},
                                 {.dir_name = "ver", .size = 10, .parent = "ref"}}};
    ProjectFixture() {
        fs::create_directories(folder / "ref");
        fs::create_directories(folder / "ver");
        EXPECT_TRUE(write_project_json(folder, project).ok());
    }
    fs::path path(const std::string& rel) const { return folder / rel; }
};

// The version "ver" for the archive: a link, nested folders without a file, a folder holding
// only a link, executable and plain files.
void archive_tree(const ProjectFixture& f) {
    put(f.path("ver/a.txt"), "alpha\n");
    put(f.path("ver/run.sh"), "#!/bin/sh\necho run\n");
    make_exec(f.path("ver/run.sh"));
    put(f.path("ver/sub/tool"), "tool");
    make_exec(f.path("ver/sub/tool"));
    put(f.path("ver/sub/plain.txt"), "plain");
    fs::create_symlink("a.txt", f.path("ver/link"));
    // Three nested folders without a file are one loss, named by the outermost, "e1". The hollow
    // folder below is named by its full path instead, because its parent "sub" holds files and
    // comes back.
    fs::create_directories(f.path("ver/e1/e2/e3"));
    fs::create_directories(f.path("ver/sub/hollow"));
    fs::create_directories(f.path("ver/only"));
    // Gives two losses: the link itself, and the folder "only", which has no regular file to bring
    // it back.
    fs::create_symlink("../a.txt", f.path("ver/only/l"));
}

// The version "ver" and its reference for the patch: a Git repository, files the version's
// ignore file leaves out, links, folders without a file, and executable bits against the
// reference's.
void patch_tree(const ProjectFixture& f) {
    // Both sides get the same rules, so the ignore file itself is no difference. The rules cover a
    // single file and two folders.
    const std::string rules = "notes.txt\nart/\nbuild/\n";
    put(f.path("ref/.gitignore"), rules);
    put(f.path("ver/.gitignore"), rules);
    put(f.path("ref/.git/HEAD"), "ref: main\n");
    // Comparing sizes alone would take the two for equal, so this file shows that the content is
    // compared.
    put(f.path("ver/.git/HEAD"), "ref: tops\n"); // the same size, other bytes
    put(f.path("ref/.git/config"), "[core]\n");
    put(f.path("ver/.git/config"), "[core]\n");
    put(f.path("ver/.git/objects/ab/cdef"), "an object of the version's own");
    put(f.path("ver/notes.txt"), "my notes\n");
    write_pattern_file(f.path("ver/art/hero.psd"), 100'000, 7);
    put(f.path("ref/build/out.o"), "object");
    put(f.path("ver/build/out.o"), "object"); // ignored, but the same as the reference's
    put(f.path("ref/kept.txt"), "k\n");
    put(f.path("ver/kept.txt"), "k\n");
    put(f.path("ref/edited.txt"), "before\n");
    // Differs from the reference but is not ignored, so the patch carries it and it is not among
    // the expected losses.
    put(f.path("ver/edited.txt"), "after, longer\n");
    put(f.path("ref/run.sh"), "echo ref\n");
    put(f.path("ver/run.sh"), "echo version\n"); // edited, executable in both
    put(f.path("ref/same.sh"), "echo same\n");
    put(f.path("ver/same.sh"), "echo same\n");
    put(f.path("ref/plain.sh"), "echo plain\n");
    put(f.path("ver/plain.sh"), "echo plain\n"); // executable only in the version
    put(f.path("ver/new.sh"), "echo new\n");     // the reference lacks it
    // "ref/plain.sh" is left out of this list: the same bytes with other bits on the two sides are
    // what makes "plain.sh" an expected loss.
    for (const char* rel : {"ref/run.sh", "ver/run.sh", "ref/same.sh", "ver/same.sh",
                            "ver/plain.sh", "ver/new.sh"})
        make_exec(f.path(rel));
    fs::create_symlink("kept.txt", f.path("ver/link"));
    fs::create_directories(f.path("ref/there"));
    fs::create_directories(f.path("ver/there")); // the reference has it
    fs::create_directories(f.path("ver/gone/deeper"));
    put(f.path("ref/emptied/f.txt"), "f");
    // The reference has a folder of this name, though with a file in it. That is enough for the
    // empty folder to come back, so it is not expected among the losses.
    fs::create_directories(f.path("ver/emptied"));
    // Its parent "build" holds "out.o" and comes back, so the loss is named "build/cache" and not
    // "build".
    fs::create_directories(f.path("ver/build/cache")); // ignored, and the reference lacks it
}

} // namespace

TEST(StoredForm, TheCountNamesWhatTheRoundTripLosesAndNothingElse) {
    struct Row {
        StoredForm form;
        std::function<void(const ProjectFixture&)> make;
        StoredFormLosses expected; // paths sorted
        // The regular files the count should report as progress. Links and folders are left out:
        // the archive tree has "a.txt", "run.sh", "sub/tool" and "sub/plain.txt", which makes 4.
        u64 files;
    };
    const Row rows[] = {
        {StoredForm::Archive, archive_tree,
         {.links = {2, {"link", "only/l"}},
          .empty_folders = {3, {"e1", "only", "sub/hollow"}},
          .executables = {2, {"run.sh", "sub/tool"}}},
         4},
        {StoredForm::Patch, patch_tree,
         {.repository = {2, {".git/HEAD", ".git/objects/ab/cdef"}},
          .ignored = {2, {"art/hero.psd", "notes.txt"}},
          .links = {1, {"link"}},
          .empty_folders = {2, {"build/cache", "gone"}},
          .executables = {2, {"new.sh", "plain.sh"}}},
         13},
    };
    for (const Row& row : rows) {
        const bool archive = row.form == StoredForm::Archive;
        SCOPED_TRACE(archive ? "archive" : "patch");
        ProjectFixture f;
        row.make(f);
        // Has to be taken before the version is stored, because storing it removes the folder.
        const auto before = entries_below(f.path("ver"));
        JobProgress counting;
        Result<StoredFormLosses> counted =
            count_stored_form_losses(f.folder, f.project, 1, row.form, counting);
        ASSERT_TRUE(counted.ok()) << counted.error().text;
        EXPECT_EQ(sorted(counted.value()), row.expected);
        EXPECT_EQ(counting.files.load(), row.files);
        EXPECT_EQ(entries_below(f.path("ver")), before); // counting changes nothing

        JobProgress p, q;
        Result<Project> stored = archive ? archive_version(f.folder, f.project, 1, p)
                                         : create_patch(f.folder, f.project, 1, p);
        ASSERT_TRUE(stored.ok()) << stored.error().text;
        // If the folder were still there, the last comparison could read the original files and
        // find no loss at all.
        ASSERT_FALSE(fs::exists(f.path("ver")));
        // The way back needs the project returned by the first job, whose record says how the
        // version is stored. The fixture's own copy still describes it as a live folder.
        Result<Project> back = archive ? extract_version(f.folder, stored.value(), 1, q)
                                       : restore_patch(f.folder, stored.value(), 1, q);
        ASSERT_TRUE(back.ok()) << back.error().text;
        // The same expected row is held against the real outcome, so the count and the round trip
        // cannot drift apart without one of the two checks failing.
        EXPECT_EQ(lost_between(before, entries_below(f.path("ver"))), row.expected);
    }
}

TEST(StoredForm, NothingToDropForPlainFilesAndFoldersWithFiles) {
    for (StoredForm form : {StoredForm::Archive, StoredForm::Patch}) {
        ProjectFixture f;
        put(f.path("ref/a/b.txt"), "b");
        put(f.path("ver/a/b.txt"), "b, edited");
        put(f.path("ver/c/d/e.bin"), "new");
        // "app.log" matches this rule but is the same on both sides, so being ignored is not a
        // loss by itself.
        put(f.path("ver/.gitignore"), "*.log\n");
        put(f.path("ref/app.log"), "the same log");
        put(f.path("ver/app.log"), "the same log");
        JobProgress p;
        Result<StoredFormLosses> counted = count_stored_form_losses(f.folder, f.project, 1, form, p);
        ASSERT_TRUE(counted.ok()) << counted.error().text;
        EXPECT_FALSE(counted.value().any());
        EXPECT_EQ(counted.value(), StoredFormLosses{});
    }
}

TEST(StoredForm, ManyOfAKindNameTheFirstInTheWalksOrder) {
    ProjectFixture f;
    for (const char* name : {"e", "b", "d", "a", "c"})
        fs::create_symlink("x", f.path(std::string("ver/") + name));
    fs::create_symlink("x", f.path("ver/a.b")); // "a.b" sorts after "a"
    JobProgress p;
    Result<StoredFormLosses> counted =
        count_stored_form_losses(f.folder, f.project, 1, StoredForm::Archive, p);
    ASSERT_TRUE(counted.ok()) << counted.error().text;
    // Six links are counted and three are named. The result is not sorted first, as the other test
    // does, because the order of the names is what is checked.
    EXPECT_EQ(counted.value().links, (LostItems{6, {"a", "a.b", "b"}}));
}

TEST(StoredForm, LinesNameEachKindFoundWithItsCountAndTheRestLeftOver) {
    const StoredFormLosses losses{.repository = {1, {".git/HEAD"}},
                                  .ignored = {1'204, {"art/a.psd", "art/b.psd", "notes.txt"}},
                                  .links = {3, {"l1", "l2", "l3"}},
                                  .executables = {5, {"a.sh", "b.sh", "c.sh"}}};
    // The last number is the count less the names shown: 1,204 - 3 = 1,201 and 5 - 3 = 2. The
    // empty folders have a count of zero in the input and therefore get no line.
    const std::vector<LossLine> expected = {
        {"1 file(s) in .git folders that differ from the reference's", {".git/HEAD"}, 0},
        {"1,204 ignored file(s) that differ from the reference's",
         {"art/a.psd", "art/b.psd", "notes.txt"},
         1'201},
        {"3 symbolic link(s)", {"l1", "l2", "l3"}, 0},
        {"5 executable file(s), back without their executable bit", {"a.sh", "b.sh", "c.sh"}, 2},
    };
    EXPECT_EQ(loss_lines(losses), expected);
    EXPECT_EQ(loss_lines(StoredFormLosses{.empty_folders = {1, {"e"}}}),
              (std::vector<LossLine>{{"1 empty folder(s)", {"e"}, 0}}));
    EXPECT_TRUE(loss_lines(StoredFormLosses{}).empty());
}

TEST(StoredForm, FailuresOfTheWalkNameWhatIsMissing) {
    struct Row {
        const char* what;
        std::function<void(ProjectFixture&)> change;
        std::size_t index;
        StoredForm form;
        std::string message; // "{proj}" stands for the project folder
    };
    const Row rows[] = {
        {"no such version", [](ProjectFixture&) {}, 2, StoredForm::Archive, "version not found"},
        {"version folder gone", [](ProjectFixture& f) { fs::remove_all(f.path("ver")); }, 1,
         StoredForm::Patch, "the version folder is missing: {proj}/ver"},
        {"no parent", [](ProjectFixture&) {}, 0, StoredForm::Patch,
         "this version has no reference (parent) to patch against"},
        {"reference gone", [](ProjectFixture& f) { fs::remove_all(f.path("ref")); }, 1,
         StoredForm::Patch, "the reference version's folder must be present (restore it first)"},
        {"a name leading out", [](ProjectFixture& f) { f.project.versions[1].dir_name = "../x"; },
         1, StoredForm::Archive, "the version folder is missing: {proj}/../x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ProjectFixture f;
        put(f.path("ver/a.txt"), "a");
        row.change(f);
        std::string want = row.message;
        // The project folder is a new temporary one for each row, so its path can be filled in
        // only here; 6 is the length of the placeholder.
        if (const std::size_t at = want.find("{proj}"); at != std::string::npos)
            want.replace(at, 6, f.folder.string());
        JobProgress p;
        Result<StoredFormLosses> r = count_stored_form_losses(f.folder, f.project, row.index, row.form, p);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text, want);
    }
}

TEST(StoredForm, ACancelledCountStops) {
    for (StoredForm form : {StoredForm::Archive, StoredForm::Patch}) {
        ProjectFixture f;
        for (int i = 0; i < 20; ++i) put(f.path("ver/f" + std::to_string(i)), "x");
        JobProgress p;
        // Set before the count begins, so with twenty files waiting the progress must still stand
        // at zero: the flag is looked at before the first file is counted.
        p.cancel.store(true);
        Result<StoredFormLosses> r = count_stored_form_losses(f.folder, f.project, 1, form, p);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text, "cancelled");
        EXPECT_EQ(p.files.load(), 0u);
    }
}

TEST(StoredForm, TheCountsThreadSendsOneResultAndEnds) {
    ProjectFixture f;
    fs::create_symlink("x", f.path("ver/l"));
    StoredFormCheck found = spawn_stored_form_check(f.folder, f.project, 1, StoredForm::Patch);
    Recv<Result<StoredFormLosses>> got = found.rx.recv();
    ASSERT_EQ(got.status, RecvStatus::Message);
    ASSERT_TRUE(got.value->ok());
    EXPECT_EQ(got.value->value().links, (LostItems{1, {"l"}}));
    // The flag is already set when the message can be received, so a reader that has the result
    // need not wait for it.
    EXPECT_TRUE(found.progress->done.load());
    // The sending end is gone after its one message, so a second receive reports a closed channel
    // instead of waiting.
    EXPECT_EQ(found.rx.recv().status, RecvStatus::Closed);

    // The project has two versions, so index 7 does not exist. The error travels as the one
    // message, just as a result would.
    StoredFormCheck failed = spawn_stored_form_check(f.folder, f.project, 7, StoredForm::Archive);
    got = failed.rx.recv();
    ASSERT_EQ(got.status, RecvStatus::Message);
    ASSERT_FALSE(got.value->ok());
    EXPECT_EQ(got.value->error().text, "version not found");
}
