// What the Differences panel shows: the filter below the chart's folder, kind words and
// colours, the sentences without rows, the progress line, the root's name and ignore marks.
#include "compare/differences.hpp"

#include "compare/change_view.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

using namespace twk;
using namespace twk::test;

namespace {

// Takes the kind before the ignored flag, the reverse of the struct's order, so that the flag can
// be left out. The values between the index path and the flag are the same for all entries.
ChangeEntry entry(std::string path, IndexPath ip, ChangeKind kind, bool ignored = false) {
    return ChangeEntry{std::move(path), std::move(ip), 1, 1, false, ignored, kind};
}

// Copies the paths in the order of the rows, so comparisons check order as well as membership. The
// rows are pointers, so the entries must still be alive here.
std::vector<std::string> paths(const std::vector<const ChangeEntry*>& rows) {
    std::vector<std::string> out;
    for (const ChangeEntry* e : rows) out.push_back(e->path);
    return out;
}

} // namespace

// Being below a folder is decided by index paths: an entry stays when the focused path is a proper
// prefix of its own. {0} keeps {0, 1}, {0, 0, 2} and {0, 3} but not {0} itself, and the empty path
// keeps the whole list. The last argument, when true, also drops ignored entries, here d/log.
TEST(Differences, FilterKeepsEntriesStrictlyBelowTheFocusedFolder) {
    std::vector<ChangeEntry> list = {
        entry("d", {0}, ChangeKind::Modified),           entry("d/x", {0, 1}, ChangeKind::Added),
        entry("d/e/y", {0, 0, 2}, ChangeKind::Removed),  entry("f", {1}, ChangeKind::Modified),
        entry("d/log", {0, 3}, ChangeKind::Added, true),
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(paths(diff_view_filter_in_folder(list, {}, false)),
              (V{"d", "d/x", "d/e/y", "f", "d/log"}));
    EXPECT_EQ(paths(diff_view_filter_in_folder(list, {0}, false)), (V{"d/x", "d/e/y", "d/log"}));
    EXPECT_EQ(paths(diff_view_filter_in_folder(list, {0}, true)), (V{"d/x", "d/e/y"}));
    EXPECT_EQ(paths(diff_view_filter_in_folder(list, {0, 0}, true)), (V{"d/e/y"}));
    EXPECT_TRUE(diff_view_filter_in_folder(list, {1}, false).empty()); // a file's own entry
}

// The three kinds of changed content share one word and colour. Same has no colour of its own and
// returns the border colour passed in, so the test uses one that matches none of the others.
TEST(Differences, KindWordsAndColours) {
    const Rgba border = rgb(1, 2, 3);
    struct Case {
        ChangeKind kind;
        const char* word;
        Rgba colour;
    } cases[] = {{ChangeKind::Removed, "only in A", rgb(74, 136, 222)},
                 {ChangeKind::Added, "only in B", rgb(86, 188, 122)},
                 {ChangeKind::Modified, "differs", rgb(222, 86, 86)},
                 {ChangeKind::Grew, "differs", rgb(222, 86, 86)},
                 {ChangeKind::Shrank, "differs", rgb(222, 86, 86)},
                 {ChangeKind::Same, "identical", border}};
    for (const Case& c : cases) {
        EXPECT_EQ(compare_kind_word(c.kind), c.word);
        EXPECT_EQ(compare_kind_colour(c.kind, border), c.colour);
    }
}

// With no differences anywhere the folders are identical. Otherwise the focused folder's kind
// decides: a folder on one side only is named as such, and an unchanged one has nothing to list. A
// modified folder without rows has two explanations, told apart by the last flag: its rows were
// hidden, or they fell outside the capped list.
TEST(Differences, SentenceWhenNoRowIsListed) {
    CompareChanges none{.identical = 5};
    CompareChanges some{.only_a = 1, .differ = 2};
    struct Case {
        const CompareChanges& changes;
        ChangeKind focused;
        bool hidden;
        const char* text;
    } cases[] = {
        {none, ChangeKind::Same, false, "These folders are identical."},
        {some, ChangeKind::Same, false, "No differences in this subfolder."},
        {some, ChangeKind::Modified, true, "No differences in this subfolder."},
        {some, ChangeKind::Removed, false, "This folder is only in A."},
        {some, ChangeKind::Added, false, "This folder is only in B."},
        {some, ChangeKind::Modified, false,
         "More than 400 differences: those in this subfolder are not listed."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(no_differences_text(c.changes, c.focused, c.hidden), c.text);
}

TEST(Differences, ProgressLineWithTheRateAfterATenthOfASecond) {
    EXPECT_EQ(compare_progress_text(100, 2048, 0.05f), "100 files \u00b7 2 kB \u00b7 0 files/s");
    // At exactly 0.1 seconds the rate is still shown as 0, which keeps a tiny elapsed time from
    // giving a huge number. At 0.5 seconds, 100 files give 100 / 0.5 = 200.
    EXPECT_EQ(compare_progress_text(100, 2048, 0.1f), "100 files \u00b7 2 kB \u00b7 0 files/s");
    EXPECT_EQ(compare_progress_text(100, 0, 0.5f), "100 files \u00b7 0 B \u00b7 200 files/s");
}

// Last components are compared without regard to case under both path styles, and the name keeps
// side A's spelling: "/data/" against "/mnt/Data" gives "data". A trailing separator is ignored,
// and a bare root has no last component to match. The style is an argument, so Windows paths are
// tested on any platform.
TEST(Differences, RootNameFromEqualLastComponents) {
    struct Case {
        const char* a;
        const char* b;
        PathStyle style;
        const char* name;
    } cases[] = {
        {"/data/Photos", "/backup/photos", PathStyle::Posix, "Photos"},
        {"/data/one", "/data/two", PathStyle::Posix, "A vs B"},
        {"/", "/data", PathStyle::Posix, "A vs B"},
        {"/data/", "/mnt/Data", PathStyle::Posix, "data"},
        {"D:\\x\\Photos", "E:\\backup\\photos", PathStyle::Windows, "Photos"},
        {"D:\\one", "D:\\two", PathStyle::Windows, "A vs B"},
        {"C:\\", "D:\\Data", PathStyle::Windows, "A vs B"},
        {"C:\\data\\", "D:\\Data", PathStyle::Windows, "data"},
    };
    for (const Case& c : cases) EXPECT_EQ(comparison_root_name(c.a, c.b, c.style), c.name) << c.a;
}

TEST(Differences, IgnoreMarksReadTheSideEachEntryLivesOn) {
    // Side B ignores *.log: an added build.log is ignored, a removed old.log (only in A) is not.
    TempTree a{{"old.log", 4}, {"keep.txt", 1}};
    TempTree b{{"build.log", 4}, {"keep.txt", 2}, {".git/config", 3}};
    // The temporary stream closes at the end of this statement, so the six bytes are on disk
    // before the marks are read.
    std::ofstream(b.path(".gitignore")) << "*.log\n";
    // The trees are written by hand and must agree with the folders on disk: each folder's size is
    // the sum of its children, 4 + 1 here and 4 + 2 + 6 + 3 for side B.
    Node ta(a.root.string(), 5, true, 0,
            {Node("old.log", 4, false, 0), Node("keep.txt", 1, false, 0)});
    Node tb(b.root.string(), 15, true, 0,
            {Node("build.log", 4, false, 0), Node("keep.txt", 2, false, 0),
             Node(".gitignore", 6, false, 0),
             Node(".git", 3, true, 0, {Node("config", 3, false, 0)})});
    ChangeView v = diff_into_change_view(&ta, &tb, "r");
    // Sets the flags in place on entries the diff has already made, so it has to run after it.
    // Each side's root goes with its own tree.
    flag_ignored_compare_entries(v.changes.entries, a.root, ta, b.root, tb);
    std::map<std::string, bool> ignored;
    for (const ChangeEntry& e : v.changes.entries) ignored[e.path] = e.ignored;
    // at() throws for a missing path, so an entry that the diff failed to list fails the test
    // instead of passing as not ignored.
    EXPECT_TRUE(ignored.at("build.log"));
    EXPECT_FALSE(ignored.at("old.log"));
    EXPECT_FALSE(ignored.at("keep.txt"));
    // No pattern in the ignore file names .git; it is marked all the same, while .gitignore itself
    // is not.
    EXPECT_TRUE(ignored.at(".git"));
    EXPECT_FALSE(ignored.at(".gitignore"));
}
