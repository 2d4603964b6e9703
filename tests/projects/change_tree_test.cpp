// The change tree: folders matched by exact name, the folders-first upper-case order, the
// filters, indices into the whole list, and the cache giving what a rebuild gives.
#include "projects/change_tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace twk;

namespace {

// The tree as one line per node, depth first: "  " per level, then "name/" for a folder or
// "name #index" for a file.
void outline(const std::vector<ChangeTreeEntry>& level, int depth, std::vector<std::string>& out) {
    // Walks the entries in stored order, so the outline shows the sort as it stands. The number
    // after "#" is the file's own index field, not its place in the tree, and a folder's line
    // comes before those of its children.
    for (const ChangeTreeEntry& e : level) {
        const std::string pad(static_cast<std::size_t>(depth) * 2, ' ');
        if (const auto* f = std::get_if<ChangeTreeEntry::Folder>(&e.node)) {
            out.push_back(pad + f->name + "/");
            outline(f->children, depth + 1, out);
        } else {
            const auto& file = std::get<ChangeTreeEntry::File>(e.node);
            out.push_back(pad + file.name + " #" + std::to_string(file.index));
        }
    }
}

// Starts at depth 0, so top-level names have no padding; an empty tree gives an empty list.
std::vector<std::string> outline(const std::vector<ChangeTreeEntry>& tree) {
    std::vector<std::string> out;
    outline(tree, 0, out);
    return out;
}

// A path's position becomes its row index, which is what the "#" numbers in the expected outlines
// refer to.
std::vector<FileDiffEntry> rows_of(const std::vector<std::string>& paths) {
    std::vector<FileDiffEntry> rows;
    for (const std::string& p : paths) rows.push_back({.path = p, .kind = ChangeKind::Modified});
    return rows;
}

using Lines = std::vector<std::string>;

} // namespace

// Sorting compares upper-cased names and keeps equal keys in list order, while folders are matched
// by exact name. In the first case "A" and "a" stay two folders with one key, so "A" (row 1) comes
// before "a" (row 2), and "b" (row 0) follows both although it was listed first.
TEST(ChangeTree, BuildsAndSortsTheListedCases) {
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        Lines tree;
    };
    const Case cases[] = {
        {"upper-case keys, equal keys in list order",
         {"b/x.txt", "A/y.txt", "a/z.txt", "top.txt"},
         {"A/", "  y.txt #1", "a/", "  z.txt #2", "b/", "  x.txt #0", "top.txt #3"}},
        {"one folder for docs, its files in list order",
         {"docs/Readme.txt", "docs/readme.txt"},
         {"docs/", "  Readme.txt #0", "  readme.txt #1"}},
        {"folders matched case-sensitively",
         {"Src/x", "src/y"},
         {"Src/", "  x #0", "src/", "  y #1"}},
        {"a doubled slash makes an empty folder name", {"a//b.txt"}, {"a/", "  /", "    b.txt #0"}},
        {"folders before files at every level",
         {"alpha.txt", "zeta/z.txt", "zeta/b.txt", "zeta/q/r.txt"},
         {"zeta/", "  q/", "    r.txt #3", "  b.txt #2", "  z.txt #1", "alpha.txt #0"}},
        // Upper case puts "_" (0x5F) after the letters; lower case would put it before them.
        {"upper case, not lower case", {"a_b", "ab"}, {"ab #1", "a_b #0"}},
        {"a prefix first", {"ab.txt", "a.txt", "a"}, {"a #2", "a.txt #1", "ab.txt #0"}},
        {"the same folder twice, apart",
         {"a/a/x", "a/y", "a/a/z"},
         {"a/", "  a/", "    x #0", "    z #2", "  y #1"}},
        {"a file of the folder's name in between",
         {"a/x", "a", "a/y"},
         {"a/", "  x #0", "  y #2", "a #1"}},
        {"the folder of the row before, and one further back",
         {"d1/x", "d2/x", "d2/y", "d1/y"},
         {"d1/", "  x #0", "  y #3", "d2/", "  x #1", "  y #2"}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        // Both filters are off, so each path must show up in the outline.
        Lines got = outline(build_change_tree(rows_of(c.paths), false, false));
        EXPECT_EQ(got, c.tree) << c.what;
    }
}

// Inserting appends a new folder or file at its level but reuses a folder already there: the
// second "b" path lands beside the first, though "top" and "a" were added in between.
TEST(ChangeTree, InsertKeepsFolderOrderOfFirstAppearanceUntilSorted) {
    std::vector<ChangeTreeEntry> tree;
    insert_change_path(tree, {"b"}, "1", 0, ChangeKind::Added);
    insert_change_path(tree, {}, "top", 1, ChangeKind::Removed);
    insert_change_path(tree, {"a", "c"}, "2", 2, ChangeKind::Modified);
    insert_change_path(tree, {"b"}, "3", 3, ChangeKind::Grew);
    EXPECT_EQ(outline(tree), (Lines{"b/", "  1 #0", "  3 #3", "top #1", "a/", "  c/", "    2 #2"}));
    // Entries move only within their level: "a" passes "b", and the file "top" goes behind both
    // folders.
    sort_change_tree(tree);
    EXPECT_EQ(outline(tree), (Lines{"a/", "  c/", "    2 #2", "b/", "  1 #0", "  3 #3", "top #1"}));
    // "top" is last because it is the only file at the top level. Its kind must have moved with it
    // through the sort.
    const auto& top = std::get<ChangeTreeEntry::File>(tree.back().node);
    EXPECT_EQ(top.kind, ChangeKind::Removed);
}

TEST(ChangeTree, FiltersHideRowsAndEmptyFoldersButIndicesStayThoseOfTheWholeList) {
    std::vector<FileDiffEntry> rows = {
        {.path = "img/a.png", .is_text = false, .kind = ChangeKind::Added},
        {.path = "src/main.cpp", .kind = ChangeKind::Modified},
        {.path = "build/out.o", .is_text = false, .ignored = true, .kind = ChangeKind::Added},
        {.path = "src/gen.cpp", .ignored = true, .kind = ChangeKind::Removed},
    };
    struct Case {
        bool text_only, use_ignore;
        Lines tree;
    };
    // With text_only, "img/a.png" and "build/out.o" drop out, and their folders go too since
    // nothing is left inside. "src/gen.cpp" still shows #3, its place in rows, so the index can be
    // used on the unfiltered list.
    const Case cases[] = {
        {false,
         false,
         {"build/", "  out.o #2", "img/", "  a.png #0", "src/", "  gen.cpp #3", "  main.cpp #1"}},
        {true, false, {"src/", "  gen.cpp #3", "  main.cpp #1"}},
        {false, true, {"img/", "  a.png #0", "src/", "  main.cpp #1"}},
        {true, true, {"src/", "  main.cpp #1"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outline(build_change_tree(rows, c.text_only, c.use_ignore)), c.tree)
            << c.text_only << c.use_ignore;
    // The counts take no filter, and one row can add to several: "build/out.o" is in added, binary
    // and ignored. Added, removed and modified sum to the four rows, 2 + 1 + 1.
    EXPECT_EQ(change_counts(rows),
              (ChangeCounts{.added = 2, .removed = 1, .modified = 1, .binary = 2, .ignored = 2}));
}

TEST(ChangeTree, CacheGivesWhatARebuildGivesAndRebuildsOnlyOnAChangedKey) {
    std::vector<FileDiffEntry> rows = {
        {.path = "b/x.bin", .is_text = false, .kind = ChangeKind::Added},
        {.path = "a/y.txt", .ignored = true, .kind = ChangeKind::Modified},
        {.path = "c.txt", .kind = ChangeKind::Removed},
    };
    ChangeTreeCache cache;
    // The values that together form the cache key; a change in one of them calls for a new tree.
    struct Step {
        u64 generation;
        bool text_only, use_ignore;
    };
    // Changes the flags under one generation, returns to the first pair, then changes only the
    // generation, so a tree left over from an earlier key would show up as a difference.
    const Step steps[] = {{1, true, true},  {1, false, true}, {1, false, false},
                          {1, true, false}, {1, true, true},  {2, true, true}};
    for (const Step& s : steps) {
        // The new row goes in before the update call, at index 3, so generation 2 really stands
        // for a different list.
        if (s.generation == 2) rows.push_back({.path = "a/new.txt", .kind = ChangeKind::Added});
        const ChangeTreeCache& got =
            update_change_tree(cache, rows, s.generation, s.text_only, s.use_ignore);
        EXPECT_EQ(outline(got.tree), outline(build_change_tree(rows, s.text_only, s.use_ignore)));
        EXPECT_EQ(got.counts, change_counts(rows));
    }
    // Same key: the tree is the one kept, even though the list was changed behind its back
    // without a new generation (the App bumps it whenever it replaces the rows).
    rows[0].is_text = true;
    // With rows[0] now text, a rebuild under text_only would also list "b/x.bin" as #0. Its
    // absence proves that the kept tree was returned.
    const ChangeTreeCache& kept = update_change_tree(cache, rows, 2, true, true);
    EXPECT_EQ(outline(kept.tree), (Lines{"a/", "  new.txt #3", "c.txt #2"}));
}
