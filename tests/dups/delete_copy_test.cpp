// Verified deletion: the job on real trees with a Trash of the test's own, the copy that stays,
// and the report after a copy is gone.
#include "dup_fixture.hpp"
#include "dups/delete_copy.hpp"
#include "dups/dup_files.hpp"
#include "dups/dup_folders.hpp"
#include "dups/name_key.hpp"
#include "platform/dirs.hpp"
#include "platform/fs.hpp"
#include "platform/trash.hpp"
#include "scan/scan.hpp"
#include "support/mount_namespace.hpp"
#include "support/swap_race.hpp"
#include "support/temp_tree.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

using namespace twk;
namespace fs = std::filesystem;

namespace {

// Trashed items land here under their own names, with a matching .trashinfo in the sibling
// Trash/info folder. The data home is dereferenced unchecked, so it has to be known when a test
// calls this.
fs::path trash_files() {
    return *platform::user_data_home() / "Trash/files";
}

// A file that cannot be opened reads as an empty string, the same as an empty file, so a
// comparison means something only when the expected bytes are known not to be empty.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Wires in the real trash_held_item, so a test using the result as it stands really moves files.
// Tests that only ask whether a move was attempted replace .trash, and some also set the hooks or
// the scanned roots.
DeleteCopyInput input(const fs::path& copy, const fs::path& kept, bool is_folder) {
    return {.copy = copy,
            .kept = kept,
            .is_folder = is_folder,
            .trash = trash_held_item};
}

} // namespace

// Covers three shapes of copy: a file with content, an empty file and a folder tree with a hidden
// subfolder. A nullopt result means the copy was moved; a string is the reason it was not.
TEST(RunDeleteCopy, IdenticalCopiesGoToTheTrashAndTheKeptCopyStays) {
    test::TempTree t{{"a/report.pdf", 5000},
                     {"b/report.pdf", 5000},
                     {"a/empty", 0},
                     {"b/empty", 0},
                     {"x/proj/src/main.c", 300},
                     {"x/proj/.git/HEAD", 20},
                     {"y/proj/src/main.c", 300},
                     {"y/proj/.git/HEAD", 20}};
    // Read before anything is deleted, so the trashed file and the surviving one are both held
    // against the same original bytes.
    const std::string kept_bytes = read_all(t.path("b/report.pdf"));

    EXPECT_EQ(run_delete_copy(input(t.path("a/report.pdf"), t.path("b/report.pdf"), false)),
              std::nullopt);
    EXPECT_EQ(run_delete_copy(input(t.path("a/empty"), t.path("b/empty"), false)), std::nullopt);
    EXPECT_EQ(run_delete_copy(input(t.path("x/proj"), t.path("y/proj"), true)), std::nullopt);

    EXPECT_FALSE(fs::exists(t.path("a/report.pdf")));
    EXPECT_FALSE(fs::exists(t.path("x/proj")));
    // The item keeps its plain name because nothing else called report.pdf is in this Trash yet.
    EXPECT_EQ(read_all(trash_files() / "report.pdf"), kept_bytes);
    EXPECT_TRUE(fs::exists(trash_files() / "empty"));
    EXPECT_EQ(fs::file_size(trash_files() / "proj/src/main.c"), 300u);
    for (const char* info : {"report.pdf", "empty", "proj"})
        EXPECT_TRUE(fs::exists(*platform::user_data_home() / "Trash/info" /
                               (std::string(info) + ".trashinfo")))
            << info;
    EXPECT_EQ(read_all(t.path("b/report.pdf")), kept_bytes);
    EXPECT_EQ(fs::file_size(t.path("y/proj/.git/HEAD")), 20u);
}

// Each case gets a tree of its own and a trash function that only records the call, so a refusal
// is shown twice over: by its text and by the move never being attempted.
TEST(RunDeleteCopy, RefusalsSayWhyAndMoveNothing) {
    struct Case {
        const char* what;
        const char* copy;
        const char* kept;
        bool is_folder;
        std::string_view text;
    } cases[] = {
        {"different bytes", "a/one", "b/one", false, not_identical_text},
        {"a missing kept copy", "a/one", "b/none", false, kept_gone_text},
        {"a copy that is gone", "a/none", "b/one", false, copy_gone_text},
        {"a folder copy that is gone", "gone", "b", true, copy_gone_text},
        {"a kept folder that is gone", "a", "gone", true, kept_gone_text},
        {"a folder with an extra file", "a", "b", true, not_identical_text},
        {"a hard link", "a/hard", "b/same", false, no_separate_copy_text},
        {"the kept copy through a linked folder", "b-link/same", "b/same", false,
         no_separate_copy_text},
        {"a folder inside the kept copy", "b/sub", "b", true, no_separate_copy_text},
    };
    for (const Case& c : cases) {
        test::TempTree t{{"a/one", 10}, {"b/same", 10}, {"b/sub/", 0}};
        // Same 10 bytes in length as a/one but another pattern, so size cannot tell them apart and
        // the bytes must be compared.
        test::write_pattern_file(t.path("b/one"), 10, 3);
        // One file under two names: removing either frees no space, and the kept "copy" would be
        // the very same file. That is why this has its own text rather than counting as identical.
        ASSERT_EQ(link(t.path("b/same").c_str(), t.path("a/hard").c_str()), 0);
        // The target is relative to the folder holding the link, so b-link leads to b, and
        // b-link/same and b/same are one file although the paths differ.
        ASSERT_EQ(symlink("b", t.path("b-link").c_str()), 0);
        bool moved = false;
        DeleteCopyInput in = input(t.path(c.copy), t.path(c.kept), c.is_folder);
        in.trash = [&](const HeldItem&, const platform::FileIdentity&) -> Result<void> {
            moved = true;
            return {};
        };
        EXPECT_EQ(run_delete_copy(in), std::string(c.text)) << c.what;
        EXPECT_FALSE(moved) << c.what;
    }
}

// The refusals here come from what the path is, not from what it holds. "/" and "/proc" differ
// from the folder b, yet the expected text is the Trash one and not the one for differing copies,
// so this check has to come before the comparison.
TEST(RunDeleteCopy, WhatTheTrashNeverTakesIsRefusedBeforeAnyRead) {
    test::TempTree t{{"home/f", 10}, {"b/f", 10}, {"b/home/f", 10}};
    const char* old_home = std::getenv("HOME");
    // Copied because setenv may invalidate the pointer getenv returned; from here on old_home only
    // tells whether HOME was set at all.
    const std::string saved = old_home ? old_home : "";
    // Makes home in the test tree the home folder. Its twin b/home holds the same file, so the
    // contents give no reason to refuse and only the home rule can.
    setenv("HOME", t.path("home").c_str(), 1);
    struct Case {
        fs::path copy, kept;
        const char* text;
    } cases[] = {
        {"/", t.path("b"), "The file system root cannot be moved to the Trash."},
        {t.path("home"), t.path("b/home"), "Your home folder cannot be moved to the Trash."},
        {"/proc", t.path("b"), "A mount point cannot be moved to the Trash."},
    };
    for (const Case& c : cases) {
        // Some sandboxes have no mounted /proc, and the mount point rule would then have nothing
        // to act on.
        if (c.copy == "/proc" && !platform::is_mount_point("/proc")) continue;
        bool moved = false;
        DeleteCopyInput in = input(c.copy, c.kept, true);
        in.trash = [&](const HeldItem&, const platform::FileIdentity&) -> Result<void> {
            moved = true;
            return {};
        };
        EXPECT_EQ(run_delete_copy(in), c.text) << c.copy;
        EXPECT_FALSE(moved) << c.copy;
    }
    // The environment is shared by the whole process, so HOME goes back to its former value, or to
    // being unset. The loop uses EXPECT rather than ASSERT, so a failed case still gets here.
    if (old_home)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
}

// The two files are identical, so the check passes and the trash function is reached. Its error
// text must come back unchanged, with no second try and no direct removal as a fallback.
TEST(RunDeleteCopy, ATrashFailureIsShownAsItsTextAndNothingElseIsTried) {
    test::TempTree t{{"a/f", 64}, {"b/f", 64}};
    DeleteCopyInput in = input(t.path("a/f"), t.path("b/f"), false);
    int calls = 0;
    in.trash = [&](const HeldItem& item, const platform::FileIdentity&) -> Result<void> {
        const fs::path& p = item.path;
        ++calls;
        EXPECT_EQ(p, t.path("a/f"));
        return Error{"trash: Unable to find or create trash directory"};
    };
    EXPECT_EQ(run_delete_copy(in), "trash: Unable to find or create trash directory");
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(fs::exists(t.path("a/f")));
    EXPECT_TRUE(fs::exists(t.path("b/f")));
}

// The before_move hook changes the tree after the comparison has succeeded. What was learned about
// the two files no longer holds for what the paths now name, so the job must look again before it
// moves anything.
TEST(RunDeleteCopy, PathsThatNoLongerLeadToTheCheckedCopiesAreRefusedAtTheMove) {
    struct Case {
        const char* what;
        bool is_folder;
        std::function<void(test::TempTree&)> swap; // between the check and the move
    } cases[] = {
        {"the copy replaced by a link to the kept copy", false,
         [](test::TempTree& t) {
             // The name has to be free before symlink or link can create it, so the checked copy
             // is already gone when the new entry appears.
             fs::remove(t.path("a/f"));
             ASSERT_EQ(symlink(t.path("b/f").c_str(), t.path("a/f").c_str()), 0);
         }},
        {"the copy replaced by the kept copy itself", false,
         [](test::TempTree& t) {
             fs::remove(t.path("a/f"));
             // Now both paths name the kept file itself. Moving a/f would move a name of the one
             // remaining file, although its bytes still match what was compared.
             ASSERT_EQ(link(t.path("b/f").c_str(), t.path("a/f").c_str()), 0);
         }},
        {"the kept copy moved away", false,
         [](test::TempTree& t) { fs::rename(t.path("b/f"), t.path("gone")); }},
        {"the folder copy replaced by a link to the kept folder", true,
         [](test::TempTree& t) {
             // The folder form of the same swap: a path below a would now lead into b, the folder
             // being kept.
             fs::remove_all(t.path("a"));
             ASSERT_EQ(symlink(t.path("b").c_str(), t.path("a").c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        test::TempTree t{{"a/f", 100}, {"b/f", 100}};
        const std::string kept_bytes = read_all(t.path("b/f"));
        DeleteCopyInput in = c.is_folder ? input(t.path("a"), t.path("b"), true)
                                         : input(t.path("a/f"), t.path("b/f"), false);
        // Captures the tree and the case by reference; both outlive the call, since the hook runs
        // inside run_delete_copy.
        in.before_move = [&] { c.swap(t); };
        EXPECT_EQ(run_delete_copy(in), std::string(not_identical_text)) << c.what;
        // The real trash function is in place here, so a missing Trash folder shows that no move
        // got as far as creating it. This holds only while nothing earlier has used the same data
        // home.
        EXPECT_FALSE(fs::exists(trash_files())) << c.what;
        // In the case that moves the kept copy away its bytes are found under "gone"; in the
        // others they are still at b/f. Either way the kept bytes must survive.
        const fs::path kept = fs::exists(t.path("b/f")) ? t.path("b/f") : t.path("gone");
        EXPECT_EQ(read_all(kept), kept_bytes) << c.what;
    }
}

// The changes come through one of two hooks: while_reading fires during the comparison,
// before_move after it. Both must end in a refusal, because a match seen earlier says nothing
// about the bytes present at the move.
TEST(RunDeleteCopy, AnyChangeBetweenTheCheckAndTheMoveOrDuringTheReadIsRefused) {
    // Rewrites in place: same size, same identity, other bytes; only the times tell.
    auto rewrite = [](const fs::path& p, u64 at) {
        // Opening for both reading and writing does not truncate, so the file keeps its length and
        // its identity and one byte is replaced.
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(at));
        f.put('!');
    };
    struct Case {
        const char* what;
        bool is_folder;
        bool during_read; // else between the check and the move
        std::function<void(test::TempTree&)> change;
    } cases[] = {
        {"the kept file rewritten in place", false, false,
         [&](test::TempTree& t) { rewrite(t.path("b/f"), 10); }},
        {"the copy rewritten in place", false, false,
         [&](test::TempTree& t) { rewrite(t.path("a/f"), 10); }},
        {"a file deep in the kept folder rewritten in place", true, false,
         [&](test::TempTree& t) { rewrite(t.path("b/sub/g"), 10); }},
        {"a file added to the copy folder", true, false,
         [](test::TempTree& t) { test::write_pattern_file(t.path("a/sub/new"), 5); }},
        {"the copy's first block rewritten after it was compared", false, true,
         [&](test::TempTree& t) { rewrite(t.path("a/f"), 10); }},
        {"a file of the kept folder rewritten while it was read", true, true,
         [&](test::TempTree& t) { rewrite(t.path("b/f"), 10); }},
    };
    for (const Case& c : cases) {
        // 3 << 20 is 3,145,728 bytes, while the rewrites touch offset 10. In the during-read cases
        // that byte can already have been compared, so comparing on to the end would not notice
        // it.
        test::TempTree t{{"a/f", 3 << 20}, {"b/f", 3 << 20}, {"a/sub/g", 100}, {"b/sub/g", 100}};
        test::same_times(t.root); // a write now gives every file another write time
        DeleteCopyInput in = c.is_folder ? input(t.path("a"), t.path("b"), true)
                                         : input(t.path("a/f"), t.path("b/f"), false);
        bool changed = false;
        // The reading hook can fire more than once. The change is made the first time only, so a
        // case stands for a single edit.
        auto change_once = [&] {
            if (!changed) c.change(t);
            changed = true;
        };
        (c.during_read ? in.while_reading : in.before_move) = change_once;
        bool moved = false;
        in.trash = [&](const HeldItem&, const platform::FileIdentity&) -> Result<void> {
            moved = true;
            return {};
        };
        EXPECT_EQ(run_delete_copy(in), std::string(not_identical_text)) << c.what;
        // Without this a refusal for some other reason would pass, even if the hook had never run.
        EXPECT_TRUE(changed) << c.what;
        EXPECT_FALSE(moved) << c.what;
    }
}

// Runs the whole path from scan to deletion check on files whose full path is longer than Linux
// accepts in one call (4,096 bytes). Such files can be reached only in steps, from folder to
// folder, so listing, hashing and the final check must all work that way.
TEST(RunDeleteCopy, DuplicatesBelowAPathPastTheLimitAreFoundAndCheckedInBothModes) {
    test::TempTree t;
    const std::string name(100, 'n');
    // Each side is a chain of 45 folders with 100-character names. The 300,000-byte files are
    // above the 262,144 bytes a digest covers whole, so full mode has to open them for the block
    // comparison as well.
    for (const char* side : {"a", "b"}) test::make_folder_chain(t.path(side), 45, name, 300000);
    JobProgress scanned;
    const Node tree = scan_folder(t.root, t.root.string(), scanned);
    for (bool quick : {false, true}) {
        // Collected anew for each mode, because the list is moved into the search. The cache is
        // new too, so the second mode cannot lean on digests from the first.
        std::vector<ScanFile> files;
        collect_scan_files(t.root, tree, files);
        ASSERT_EQ(files.size(), 2u);
        // 45 levels of 100 characters and a slash make 4,545 characters before the root is
        // counted.
        ASSERT_GT(files[0].path.size(), 4500u);
        SharedHashCache cache;
        DupProgress progress;
        const DupReport report = find_duplicate_files(std::move(files), cache, progress, 0, quick);
        ASSERT_EQ(report.file_groups.size(), 1u) << (quick ? "quick" : "full");
        const DupFileGroup& g = report.file_groups.front();
        // The group has two members, so the one not marked as keeper is the copy to delete. That
        // also means kept_copy_for finds a keeper, and its result can be dereferenced.
        const fs::path copy = g.members[0].keep ? g.members[1].path : g.members[0].path;
        DeleteCopyInput in = input(copy, *kept_copy_for(report, copy, false), false);
        bool moved = false;
        // Reports success without moving, so both files are still there for the second mode.
        in.trash = [&](const HeldItem&, const platform::FileIdentity&) -> Result<void> {
            moved = true;
            return {};
        };
        EXPECT_EQ(run_delete_copy(in), std::nullopt) << (quick ? "quick" : "full");
        EXPECT_TRUE(moved);
    }
}

// A read error must come back as its own message, not as a difference between the files. The
// system reports size 0 for this memory file and the kept file has 100 bytes, yet the expected
// answer is still the failed read.
TEST(RunDeleteCopy, AReadThatFailsSaysWhy) {
    if (!platform::open_regular_file_no_follow("/proc/self/mem"))
        GTEST_SKIP() << "no /proc/self/mem";
    test::TempTree t{{"file", 100}};
    // Reading this process's memory file from offset 0 fails: no page is mapped there.
    DeleteCopyInput in = input("/proc/self/mem", t.path("file"), false);
    // Were the move ever reached, the result would be "moved" and the comparison below would fail.
    in.trash = [](const HeldItem&, const platform::FileIdentity&) -> Result<void> { return Error{"moved"}; };
    EXPECT_EQ(run_delete_copy(in), unreadable_text("/proc/self/mem", EIO));
    EXPECT_EQ(unreadable_text("/x/y", ENAMETOOLONG),
              "This copy could not be checked against the copy being kept, so it was NOT "
              "deleted: could not read /x/y: File name too long.");
}

// Here the last component itself is a link, there from the start. Following it would compare b/f
// with itself and find it identical, so the link is refused as it stands. The real trash function
// is wired in, so the link still being there shows nothing was moved.
TEST(RunDeleteCopy, TheCopyReplacedByALinkBeforeTheCheckIsRefused) {
    test::TempTree t{{"b/f", 100}};
    ASSERT_EQ(symlink(t.path("b/f").c_str(), t.path("f-link").c_str()), 0);
    EXPECT_EQ(run_delete_copy(input(t.path("f-link"), t.path("b/f"), false)),
              std::string(not_identical_text));
    EXPECT_TRUE(fs::is_symlink(t.path("f-link")));
    EXPECT_EQ(fs::file_size(t.path("b/f")), 100u);
}

TEST(RunDeleteCopy, ACopyBehindAFolderThatBecameALinkIsNeitherReadNorMoved) {
    // Identical files: the one searched, the one kept, and one in a folder never searched.
    test::TempTree t{{"searched/keep/x.bin", 3000}, {"searched/sub/x.bin", 3000}};
    test::TempTree elsewhere{{"x.bin", 3000}};
    // The scanned folder steps aside and a link to the other tree takes its name. The path
    // searched/sub/x.bin still opens and still gives identical bytes, so only the way to it gives
    // the change away.
    fs::rename(t.path("searched/sub"), t.path("sub-was-here"));
    fs::create_directory_symlink(elsewhere.root, t.path("searched/sub"));
    const std::string refused =
        "A folder on the way to this item is no longer the folder that was scanned: nothing was "
        "moved.";
    // Shared by every run below, so it can be checked for being empty after the refusals and for
    // holding exactly one path at the end.
    std::vector<fs::path> moved;
    auto in_search = [&](const std::string& copy, const std::string& kept, bool is_folder) {
        DeleteCopyInput in = input(t.path(copy), t.path(kept), is_folder);
        // Two roots, of which only the second holds the items, so the right one has to be picked
        // by path and not by position.
        in.scanned_roots = {t.path("other"), t.path("searched")};
        in.trash = [&](const HeldItem& item, const platform::FileIdentity&) -> Result<void> {
        const fs::path& p = item.path;
            moved.push_back(p);
            return {};
        };
        return in;
    };
    // The copy behind the link, and the kept copy behind it.
    EXPECT_EQ(run_delete_copy(in_search("searched/sub/x.bin", "searched/keep/x.bin", false)),
              refused);
    EXPECT_EQ(run_delete_copy(in_search("searched/keep/x.bin", "searched/sub/x.bin", false)),
              refused);
    // The link swapped in between the check and the move.
    fs::remove(t.path("searched/sub"));
    fs::rename(t.path("sub-was-here"), t.path("searched/sub"));
    DeleteCopyInput late = in_search("searched/sub/x.bin", "searched/keep/x.bin", false);
    late.before_move = [&] {
        fs::rename(t.path("searched/sub"), t.path("sub-was-here"));
        fs::create_directory_symlink(elsewhere.root, t.path("searched/sub"));
    };
    // Only a refusal is asked for, not a particular text, since the swap may be noticed at more
    // than one step.
    EXPECT_NE(run_delete_copy(late), std::nullopt);
    EXPECT_TRUE(moved.empty());
    // Outside every searched folder: nothing to reach it from.
    EXPECT_EQ(run_delete_copy(in_search("sub-was-here/x.bin", "searched/keep/x.bin", false)),
              std::string(outside_search_text));
    // A plain copy is moved by the path it was reached by.
    fs::remove(t.path("searched/sub"));
    fs::rename(t.path("sub-was-here"), t.path("searched/sub"));
    EXPECT_EQ(run_delete_copy(in_search("searched/sub/x.bin", "searched/keep/x.bin", false)),
              std::nullopt);
    ASSERT_EQ(moved.size(), 1u);
    // Compared by file identity because the path handed to the trash function may be spelled
    // differently from the one asked for. The stub moved nothing, so both still lead to the file.
    EXPECT_EQ(platform::path_identity(moved[0]),
              platform::path_identity(t.path("searched/sub/x.bin")));
    EXPECT_TRUE(fs::exists(elsewhere.path("x.bin")));
}

// Another process exchanging a folder on the way (at each depth) with a link to an outside
// folder holding identical copies, over and over while deletions run: no try moves, opens or
// changes anything outside, and each either trashes the searched copy or says why not.
TEST(RunDeleteCopy, AFolderOnTheWaySwappedForALinkNeverLeadsOutside) {
    // The same bytes go into every file, inside and outside, so contents can never tell a wrong
    // file from the right one.
    const std::string bytes(3000, 'x');
    unsigned moved = 0, refused = 0;
    for (const bool folder_copy : {false, true}) {
        for (const char* swapped : {"searched/d1", "searched/d1/d2"}) {
            SCOPED_TRACE(fmt::format("{} {}", folder_copy ? "folder" : "file", swapped));
            for (int attempt = 0; attempt < 100; ++attempt) {
                test::TempTree t;
                const std::string copy = folder_copy ? "searched/d1/d2/dir" : "searched/d1/d2/x.bin";
                const std::string kept = folder_copy ? "searched/keep/dir" : "searched/keep/x.bin";
                for (const std::string base : {"searched/d1/d2", "searched/keep", "outside/d2"}) {
                    test::put(t.path(base + "/x.bin"), bytes);
                    test::put(t.path(base + "/dir/inner.bin"), bytes);
                }
                // The link has to fit the level it replaces. For searched/d1 it points to outside,
                // which has a d2 of its own; for searched/d1/d2 it points straight to outside/d2.
                // In both cases the full path of the copy still resolves while the link is in
                // place.
                const std::string outside_target = std::string(swapped) == "searched/d1"
                                                       ? "outside"
                                                       : "outside/d2";
                fs::create_directory_symlink(t.path(outside_target), t.path("link"));
                // Taken before the swapping starts, as the state the outside folder must still be
                // in afterwards.
                const auto outside = test::tree_snapshot(t.path("outside"));
                DeleteCopyInput in = input(t.path(copy), t.path(kept), folder_copy);
                in.scanned_roots = {t.path("searched")};
                DeleteCopyMsg r;
                {
                    // Lives in a block of its own so that the swapping is over before the checks
                    // below look at the same paths. Otherwise they could see the link instead of
                    // the folder.
                    test::SwapRace race(t.path(swapped), t.path("link"), 50);
                    r = run_delete_copy(in);
                }
                ASSERT_EQ(test::tree_snapshot(t.path("outside")), outside);
                ASSERT_TRUE(fs::is_symlink(t.path("link")));
                if (r) {
                    EXPECT_FALSE(r->empty());
                    EXPECT_TRUE(fs::exists(t.path(copy))) << *r;
                    ++refused;
                } else {
                    // Asks about the entry itself without following links, so even a dangling link
                    // left at the copy's path would count as still there.
                    EXPECT_FALSE(fs::exists(fs::symlink_status(t.path(copy))));
                    ++moved;
                }
                EXPECT_TRUE(fs::exists(t.path(kept + (folder_copy ? "/inner.bin" : ""))));
            }
        }
    }
    // 2 kinds of copy × 2 swapped folders × 100 attempts. How they split depends on timing, so
    // only the sum is checked and the two counts are recorded for whoever reads the results.
    EXPECT_EQ(moved + refused, 400u);
    RecordProperty("moved", static_cast<int>(moved));
    RecordProperty("refused", static_cast<int>(refused));
}

// Opening a FIFO for reading normally blocks until a writer appears, and none ever does here. Both
// folders have the same names and an equal x, so the pipes are the only cause for refusal, and it
// must come without the test hanging.
TEST(RunDeleteCopy, AFifoInsideIsRefusedWithoutWaiting) {
    test::TempTree t{{"a/x", 1}, {"b/x", 1}};
    ASSERT_EQ(mkfifo(t.path("a/pipe").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(t.path("b/pipe").c_str(), 0600), 0);
    EXPECT_EQ(run_delete_copy(input(t.path("a"), t.path("b"), true)),
              std::string(not_identical_text));
    EXPECT_TRUE(fs::exists(t.path("a/x")));
}

TEST(RunDeleteCopy, AMountInsideIsNamedAsTheReasonNotADifference) {
    EXPECT_EQ(mount_inside_text("/w/copy/sub"),
              "Something is mounted at /w/copy/sub, so this copy was NOT deleted: moving it would "
              "take what is mounted there along.");
}

// Everything mounted here is identical to what it covers, so the contents still match the report.
// Only a check for mounts can refuse, and its reason must be given in place of the text for
// differing copies.
TEST(RunDeleteCopy, AMountInsideOrOnTheCopyPutInPlaceAfterTheReportIsRefusedWithItsReason) {
    test::TempTree t{{"copy/a.bin", 300},     {"copy/sub/n.bin", 200}, {"kept/a.bin", 300},
                     {"kept/sub/n.bin", 200}, {"spare/a.bin", 300},    {"spare/sub/n.bin", 200}};
    test::same_times(t.root);
    // The report of a search that found the three folders alike, before anything was mounted.
    SharedHashCache cache;
    DupProgress progress;
    const DupRoot root = test::listed_root(t.root);
    std::vector<ScanFile> files;
    // File groups come first: the folder search below adds to the same report and uses the same
    // cache.
    collect_scan_files(root.path, *root.tree, files);
    DupReport report = find_duplicate_files(std::move(files), cache, progress, 0, false);
    find_duplicate_folders({root}, cache, progress, 0, report);
    ASSERT_FALSE(report.folder_groups.empty());
    ASSERT_EQ(report.folder_groups.front().members.size(), 3u);
    // Three members with one keeper leave two copies. The second case needs both, one to mount and
    // one to be covered.
    std::vector<fs::path> copies;
    for (const DupFolderMember& m : report.folder_groups.front().members)
        if (!m.keep) copies.push_back(m.path);
    const fs::path kept = *kept_copy_for(report, copies[0], true);

    struct Case {
        const char* what;
        fs::path from, onto, copy;
        std::string text;
    } cases[] = {
        {"an identical folder bound inside the copy", kept / "sub", copies[0] / "sub", copies[0],
         mount_inside_text(copies[0] / "sub")},
        {"an identical folder bound onto the copy", copies[1], copies[0], copies[0],
         "A mount point cannot be moved to the Trash."},
    };
    for (const Case& c : cases) {
        // An empty optional means that the mount could not be set up; a refusal or a deletion
        // arrives as text. The two must stay apart, because the first skips the test and the
        // second is judged.
        std::optional<std::string> got =
            test::in_mount_namespace([&]() -> std::optional<std::string> {
                // The mount lasts as long as this object, so it has to stay in scope until the
                // deletion has answered.
                test::BindMount bound(c.from, c.onto);
                if (!bound.ok()) return std::nullopt;
                bool moved = false;
                DeleteCopyInput in = input(c.copy, kept, true);
                in.trash = [&](const HeldItem&, const platform::FileIdentity&) -> Result<void> {
                    moved = true;
                    return {};
                };
                // A single string is all that comes back, so both facts go into it: "deleted"
                // stands for success, and " (moved)" is added if the trash function ran. A wrong
                // move therefore spoils the comparison even when the refusal text is right.
                return run_delete_copy(in).value_or("deleted") + (moved ? " (moved)" : "");
            });
        if (!got) GTEST_SKIP() << "bind mounts are refused here";
        EXPECT_EQ(*got, c.text) << c.what;
    }
}

// Whoever waits on the receiver must get an answer even if the job throws, and then see the
// channel close. An exception is reported as not_identical_text, so it reads as a refusal and not
// as a deletion.
TEST(SpawnDeleteCopyJob, SendsExactlyOneMessage) {
    test::TempTree t{{"a/f", 10}, {"b/f", 10}};
    // A body that throws after the check still answers, and moves nothing.
    DeleteCopyInput in = input(t.path("a/f"), t.path("b/f"), false);
    in.trash = [](const HeldItem&, const platform::FileIdentity&) -> Result<void> { throw std::runtime_error("boom"); };
    Receiver<DeleteCopyMsg> failing = spawn_delete_copy_job(std::move(in));
    Recv<DeleteCopyMsg> got = failing.recv();
    ASSERT_EQ(got.status, RecvStatus::Message);
    EXPECT_EQ(*got.value, std::string(not_identical_text));
    EXPECT_EQ(failing.recv().status, RecvStatus::Closed);

    // The failed job moved nothing, so the same two files serve for the success case, now with the
    // real trash function.
    Receiver<DeleteCopyMsg> ok = spawn_delete_copy_job(input(t.path("a/f"), t.path("b/f"), false));
    got = ok.recv();
    ASSERT_EQ(got.status, RecvStatus::Message);
    // The message arrives and its payload is empty: success is a sent nullopt, not a missing
    // message.
    EXPECT_EQ(*got.value, std::nullopt);
    EXPECT_EQ(ok.recv().status, RecvStatus::Closed);
    EXPECT_FALSE(fs::exists(t.path("a/f")));
}

namespace {

// The time is 0 for all members, so when a new keeper has to be chosen the paths decide.
DupMember member(std::string path, bool keep = false, u64 size = 10) {
    return {.path = std::move(path), .size = size, .mtime = 0, .keep = keep};
}

DupFolderMember folder_member(std::string path, bool keep = false, u64 size = 100) {
    return {.path = std::move(path), .size = size, .mtime = 0, .file_count = 3, .keep = keep};
}

// Needs at least one member, as the size is taken from the first. One copy stays, so three members
// of 10 bytes give 20 reclaimable.
DupFileGroup file_group(std::vector<DupMember> members) {
    DupFileGroup g{.members = std::move(members)};
    g.size = g.members.front().size;
    g.reclaimable = g.size * (g.members.size() - 1);
    return g;
}

// Same sum as for files: three folders of 100 bytes give 200 reclaimable.
DupFolderGroup folder_group(std::vector<DupFolderMember> members) {
    DupFolderGroup g{.members = std::move(members)};
    g.size = g.members.front().size;
    g.reclaimable = g.size * (g.members.size() - 1);
    g.file_count = 3;
    return g;
}

} // namespace

// The report repeats /a/x in two groups with different keepers, so the order of groups decides the
// answer. /k2/x is marked as kept itself, yet gets /k/x, the first keeper of its group.
TEST(KeptCopyFor, TheFirstKeptMemberOfTheFirstGroupHoldingThePath) {
    DupReport r;
    r.file_groups = {file_group({member("/d/x"), member("/e/x")}), // no kept member
                     file_group({member("/a/x"), member("/k/x", true), member("/k2/x", true)}),
                     file_group({member("/a/x"), member("/later/x", true)}),
                     file_group({member("/self", true), member("/other")})};
    r.folder_groups = {folder_group({folder_member("/p/one"), folder_member("/p/two", true)})};
    struct Case {
        const char* copy;
        bool is_folder;
        std::optional<fs::path> kept;
    } cases[] = {
        {"/a/x", false, fs::path("/k/x")},
        {"/a//./x", false, fs::path("/k/x")}, // compared component by component
        {"/k2/x", false, fs::path("/k/x")},
        {"/d/x", false, std::nullopt},  // its group keeps nobody; later groups are not asked
        {"/self", false, std::nullopt}, // the copy is the kept member itself
        {"/other", false, fs::path("/self")},
        {"/nowhere", false, std::nullopt},
        {"/p/one", false, std::nullopt}, // a folder's path is not among the file groups
        {"/p/one", true, fs::path("/p/two")},
        {"/p/two", true, std::nullopt},
        {"/A/x", false, std::nullopt}, // letter case counts
    };
    for (const Case& c : cases) EXPECT_EQ(kept_copy_for(r, c.copy, c.is_folder), c.kept) << c.copy;
    EXPECT_EQ(kept_copy_for(DupReport{}, "/a/x", false), std::nullopt);
}

TEST(PruneReport, GroupsShrinkOrGoAndTotalsFollow) {
    // A file copy: only the first group holding it loses it.
    {
        DupReport r;
        r.file_groups = {file_group({member("/a/x", true), member("/b/x"), member("/c/x")}),
                         file_group({member("/a/y"), member("/b/y", true)}),
                         file_group({member("/b/x"), member("/z/x", true)})};
        // The sum of the three groups: (3 − 1) × 10, then twice (2 − 1) × 10.
        r.files_reclaimable = 20 + 10 + 10;
        // The doubled slash still matches /b/x. The first group drops from 20 to 10 and the total
        // from 40 to 30.
        prune_report_after_delete(r, "/b//x", false);
        ASSERT_EQ(r.file_groups.size(), 3u);
        EXPECT_EQ(r.file_groups[0].members,
                  (std::vector<DupMember>{member("/a/x", true), member("/c/x")}));
        EXPECT_EQ(r.file_groups[0].reclaimable, 10u);
        EXPECT_EQ(r.file_groups[2].members.size(), 2u) << "later groups keep the path";
        EXPECT_EQ(r.files_reclaimable, 30u);

        prune_report_after_delete(r, "/a/y", false); // a group of two goes
        ASSERT_EQ(r.file_groups.size(), 2u);
        // Removing the middle group moves the last one up, so index 1 now holds what was at index
        // 2.
        EXPECT_EQ(r.file_groups[1].members[0].path, "/b/x");
        EXPECT_EQ(r.files_reclaimable, 20u);

        prune_report_after_delete(r, "/nowhere", false);
        EXPECT_EQ(r.files_reclaimable, 20u);
    }
    // The kept copy gone (it was deleted elsewhere in the list): the lowest keep score keeps.
    {
        DupReport r;
        r.file_groups = {file_group(
            {member("/k/x", true), member("/data/backup/old copy/x"), member("/data/x")})};
        r.files_reclaimable = 20;
        // The group loses its keeper but still has two members, so it stays and one of them must
        // take over. Otherwise nothing in it would be marked as the copy to keep.
        prune_report_after_delete(r, "/k/x", false);
        ASSERT_EQ(r.file_groups.size(), 1u);
        EXPECT_FALSE(r.file_groups[0].members[0].keep);
        EXPECT_TRUE(r.file_groups[0].members[1].keep);
        // Confirms what the choice above rests on: a lower score is better, and the backup path
        // scores higher than /data/x.
        EXPECT_LT(keep_score("/data/x", 0), keep_score("/data/backup/old copy/x", 0));
        EXPECT_EQ(r.files_reclaimable, 10u);
    }
    // Totals never go below 0, whatever they held.
    {
        DupReport r;
        r.file_groups = {file_group({member("/a", true), member("/b")})};
        // Less than the 10 bytes the vanishing group gives back. The total is unsigned, so a plain
        // 3 − 10 would wrap to a huge number instead of stopping at 0.
        r.files_reclaimable = 3;
        prune_report_after_delete(r, "/b", false);
        EXPECT_TRUE(r.file_groups.empty());
        EXPECT_EQ(r.files_reclaimable, 0u);
        r.file_groups = {file_group({member("/a", true), member("/b"), member("/c")})};
        // The same limit when the group survives: it shrinks from 20 to 10, and 4 − 10 must also
        // end at 0.
        r.files_reclaimable = 4;
        prune_report_after_delete(r, "/c", false);
        EXPECT_EQ(r.files_reclaimable, 0u);
    }
}

// Unlike a single file, a deleted folder is taken out of every group, together with all that lies
// below it. "Below" goes by whole path components, so /old/photosets is not inside /old/photos.
TEST(PruneReport, AFolderTakesEveryMemberInsideItOutOfEveryGroup) {
    DupReport r;
    r.folder_groups = {
        folder_group({folder_member("/m/photos", true), folder_member("/old/photos"),
                      folder_member("/usb/photos")}),
        folder_group({folder_member("/m/photos/2019", true), folder_member("/old/photos/2019")}),
        folder_group({folder_member("/x/docs", true), folder_member("/old/photos/docs"),
                      folder_member("/y/docs")})};
    // Each of the three groups loses one member: the first and third shrink by 100 each, and the
    // second, left with one folder, goes with its 100. So 500 becomes 200.
    r.folders_reclaimable = 200 + 100 + 200;
    r.file_groups = {
        file_group({member("/old/photos/a.jpg", true), member("/m/photos/a.jpg")}),
        file_group({member("/old/photos/b.jpg", true), member("/usb/photos/b.jpg"),
                    member("/m/photos/b.jpg")}),
        file_group({member("/old/photosets/c.jpg", true), member("/m/c.jpg")}), // not inside
        file_group({member("/old/photos", true), member("/q/photos")})};        // the folder's path
    // Of these 50 bytes, 10 go with the a.jpg group, 10 with the shrinking b.jpg group and 10 with
    // the group that lists the folder's own path. That leaves 20.
    r.files_reclaimable = 10 + 20 + 10 + 10;

    prune_report_after_delete(r, "/old/photos", true);

    ASSERT_EQ(r.folder_groups.size(), 2u);
    EXPECT_EQ(r.folder_groups[0].members,
              (std::vector<DupFolderMember>{folder_member("/m/photos", true),
                                            folder_member("/usb/photos")}));
    EXPECT_EQ(r.folder_groups[0].reclaimable, 100u);
    EXPECT_EQ(
        r.folder_groups[1].members,
        (std::vector<DupFolderMember>{folder_member("/x/docs", true), folder_member("/y/docs")}));
    EXPECT_EQ(r.folders_reclaimable, 200u);

    ASSERT_EQ(r.file_groups.size(), 2u);
    // Its kept copy was inside: a remaining copy keeps now.
    ASSERT_EQ(r.file_groups[0].members.size(), 2u);
    EXPECT_EQ(r.file_groups[0].members[0].path, "/usb/photos/b.jpg");
    // Exactly one keeper: none would leave the group without a copy to keep, and two would mean
    // the old mark was not replaced properly.
    EXPECT_EQ(std::count_if(r.file_groups[0].members.begin(), r.file_groups[0].members.end(),
                            [](const DupMember& m) { return m.keep; }),
              1);
    EXPECT_EQ(r.file_groups[0].reclaimable, 10u);
    EXPECT_EQ(r.file_groups[1].members[0].path, "/old/photosets/c.jpg");
    EXPECT_EQ(r.files_reclaimable, 20u);
}

// The root has no last component, so a folder shows "/" and a file an empty name. The byte 0xFF is
// not valid UTF-8 and becomes the three bytes of the replacement character U+FFFD, so the name can
// be displayed.
TEST(DeleteCopyName, TheLastComponentOrWhatStandsInstead) {
    struct Case {
        const char* path;
        bool is_folder;
        const char* name;
    } cases[] = {
        {"/data/report.pdf", false, "report.pdf"},
        {"/data/photos", true, "photos"},
        {"/", false, ""},
        {"/", true, "/"},
        {"/data/bad\xff.txt", false, "bad\xef\xbf\xbd.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(delete_copy_name(c.path, c.is_folder), c.name) << c.path;
}
