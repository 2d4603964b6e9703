// Version order, effective parents, lineage roots, names and heads.
#include "projects/lineage.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace twk;

namespace {

// The project name matters only to the tests of lineage_name, which falls back to it. Parents
// refer to versions by folder name, so the list may hold a child before its parent.
Project versions(std::vector<Version> list, std::string name = "") {
    Project p{.schema = 1, .name = std::move(name)};
    p.versions = std::move(list);
    return p;
}

} // namespace

TEST(Lineage, ParentIndexRules) {
    // Index: 0 "A", 1 "B", 2 " A ", ...
    struct Case {
        const char* what;
        Version v; // appended as the last version, after "A" and "B"
        std::optional<std::size_t> parent;
    };
    // The explicit parent is tried first and the inferred one second. Each counts only if it
    // equals the folder name of another version exactly, so " A " and "a" do not find "A". A
    // detached version has no parent whatever the two fields say, while inferred_detached switches
    // off the second step alone.
    const Case cases[] = {
        {"explicit parent", {.dir_name = "C", .parent = "A"}, 0},
        {"explicit wins over inferred", {.dir_name = "C", .parent = "A", .parent_inferred = "B"}, 0},
        {"unknown parent falls back", {.dir_name = "C", .parent = "X", .parent_inferred = "B"}, 1},
        {"self parent falls back", {.dir_name = "C", .parent = "C", .parent_inferred = "B"}, 1},
        {"self inferred: none", {.dir_name = "C", .parent_inferred = "C"}, std::nullopt},
        {"blank parent is empty", {.dir_name = "C", .parent = " \t", .parent_inferred = "B"}, 1},
        {"blanks around match nothing", {.dir_name = "C", .parent = " A ", .parent_inferred = "B"},
         1},
        {"case matters", {.dir_name = "C", .parent = "a"}, std::nullopt},
        {"detached wins", {.dir_name = "C", .parent = "A", .parent_inferred = "B", .detached = true},
         std::nullopt},
        {"inferred_detached only stops inference",
         {.dir_name = "C", .parent_inferred = "B", .inferred_detached = true},
         std::nullopt},
        {"inferred_detached keeps explicit",
         {.dir_name = "C", .parent = "A", .inferred_detached = true},
         0},
        {"blank inferred", {.dir_name = "C", .parent_inferred = "  "}, std::nullopt},
    };
    for (const Case& c : cases) {
        Project p = versions({{.dir_name = "A"}, {.dir_name = "B"}, c.v});
        EXPECT_EQ(p.parent_index(2), c.parent) << c.what;
    }
    // An index past the end of the list answers "no parent" and must not read the vector.
    EXPECT_EQ(versions({{.dir_name = "A"}}).parent_index(5), std::nullopt);
    // The first of two equal names is the parent.
    Project twice = versions({{.dir_name = "C", .parent = "A"}, {.dir_name = "A"}, {.dir_name = "A"}});
    EXPECT_EQ(twice.parent_index(0), 1u);
}

TEST(Lineage, RootsFollowParentsAndStopAtCycles) {
    // A <-> B is a cycle; C's parent is A; D's parent is C; E stands alone.
    Project p = versions({{.dir_name = "A", .parent = "B"},
                          {.dir_name = "B", .parent = "A"},
                          {.dir_name = "C", .parent = "A"},
                          {.dir_name = "D", .parent_inferred = "C"},
                          {.dir_name = "E"}});
    // From C the walk goes to A, B and A again, and the answer is A, the first version met twice.
    // From B it comes back to B, so the two members of the cycle have different roots, 0 and 1. D
    // reaches C through its inferred parent and ends at A as well.
    const std::size_t expected[] = {0, 1, 0, 0, 4};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(p.lineage_root(i), expected[i]) << i;
    // A, B and C are each the parent of some version, which leaves D and E. Members of a cycle are
    // parents of each other and so never appear here.
    EXPECT_EQ(versions_without_children(p), (std::vector<std::size_t>{3, 4}));
    EXPECT_EQ(versions_without_children(versions({})), std::vector<std::size_t>{});
}

TEST(Lineage, Names) {
    struct Case {
        const char* dir;
        const char* project_name;
        const char* expected;
    };
    // A trailing run of ASCII digits goes, together with any "v" or "V" before it and the
    // separator: "MyGame.vV3" loses ".vV3". Only one such group is removed, so "MyGame-1.2" keeps
    // "-1". Without digits at the end the name stays whole. If nothing is left, as with ".001",
    // the project's name is used, and "project" if that is blank.
    const Case cases[] = {
        {"MyGame.001", "", "MyGame"},   {"MyGame v2", "", "MyGame"},
        {"MyGame_v12", "", "MyGame"},   {"MyGame-1.2", "", "MyGame-1"},
        {"MyGame.beta", "", "MyGame.beta"}, {"MyGame.", "", "MyGame."},
        {"MyGame.v", "", "MyGame.v"},   {"MyGame.vV3", "", "MyGame"},
        {" MyGame 007 ", "", "MyGame"}, {".001", "Proj", "Proj"},
        {".001", " ", "project"},       {"MyGame.1a", "", "MyGame.1a"},
        {"Game \u0661", "", "Game \u0661"}, // only ASCII digits count
        {"", "", "project"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(versions({{.dir_name = c.dir}}, c.project_name).lineage_name(0), c.expected)
            << c.dir;

    // The version's own display name, else its root's, else the root's folder.
    Project p = versions({{.dir_name = "Base.001", .display_name = " Root "},
                          {.dir_name = "X.002", .parent = "Base.001"},
                          {.dir_name = "Y.003", .display_name = " Own ", .parent = "Base.001"},
                          {.dir_name = "Z.004", .parent = "W.9"},
                          {.dir_name = "W.9"}});
    // X has no display name of its own, so it takes " Root " from its root, trimmed.
    EXPECT_EQ(p.lineage_name(1), "Root");
    EXPECT_EQ(p.lineage_name(2), "Own");
    // Neither Z nor its root has a display name, so the root's folder "W.9" gives "W", not Z's own
    // folder. The root may stand later in the list than its child.
    EXPECT_EQ(p.lineage_name(3), "W");
}

TEST(Lineage, OrderAndNewestBreakTies) {
    struct Case {
        Version a, b;
        bool a_first;     // version_order(a, b)
        bool a_is_newest; // newest_version(start a, candidates {b})
    };
    // A later mtime decides even against the names. With equal mtimes the creation time decides,
    // and where only the scan time is set, that does. The folder name comes last: the smaller one
    // is first in time order and also wins as the newest.
    const Case cases[] = {
        {{.dir_name = "b", .mtime = 1}, {.dir_name = "a", .mtime = 2}, true, false},
        {{.dir_name = "b", .created = 1, .mtime = 5}, {.dir_name = "a", .created = 2, .mtime = 5},
         true, true}, // created first: older in time order, newer for the head
        {{.dir_name = "b", .scanned = 1}, {.dir_name = "a", .scanned = 2}, true, false},
        {{.dir_name = "a", .scanned = 3}, {.dir_name = "b", .scanned = 3}, true, true},
        {{.dir_name = "b"}, {.dir_name = "a"}, false, false},
        {{.dir_name = "a"}, {.dir_name = "a"}, false, false}, // complete tie: the candidate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(version_order(c.a, c.b), c.a_first) << c.a.dir_name << c.b.dir_name;
        Project p = versions({c.a, c.b});
        // newest_version returns an index into the versions, so 0 means that the start kept its
        // place against candidate 1.
        EXPECT_EQ(newest_version(p, 0, {1}) == 0, c.a_is_newest) << c.a.dir_name << c.b.dir_name;
    }
    // Stored candidates are skipped.
    Project p = versions({{.dir_name = "a", .mtime = 1}, {.dir_name = "b", .mtime = 9, .archived = true},
                          {.dir_name = "c", .mtime = 5, .patched = true}});
    // Both candidates have a later mtime than the start, 9 and 5 against 1, but one is archived
    // and the other patched, so the start remains.
    EXPECT_EQ(newest_version(p, 0, {1, 2}), 0u);

    // A stable sort by the time order keeps equal versions in index order.
    Project same = versions({{.dir_name = "x", .mtime = 3}, {.dir_name = "x", .mtime = 3},
                             {.dir_name = "a", .mtime = 1}});
    std::vector<std::size_t> idx{0, 1, 2};
    // std::stable_sort needs a strict order: for two equal versions version_order must be false
    // both ways, as the complete tie above checks. Index 2 has the smallest mtime and moves to the
    // front, and the two "x" stay as 0, 1.
    std::stable_sort(idx.begin(), idx.end(), [&](std::size_t i, std::size_t j) {
        return version_order(same.versions[i], same.versions[j]);
    });
    EXPECT_EQ(idx, (std::vector<std::size_t>{2, 0, 1}));
}

TEST(Lineage, Heads) {
    using Set = std::unordered_set<std::size_t>;
    struct Case {
        const char* what;
        std::vector<Version> list;
        // Indexes into the list. A set, because the order of the heads means nothing.
        Set heads;
    };
    const Case cases[] = {
        {"newest of a line", {{.dir_name = "A", .mtime = 1}, {.dir_name = "B", .mtime = 5, .parent = "A"}}, {1}},
        {"current wins", {{.dir_name = "A", .mtime = 1, .is_current = true}, {.dir_name = "B", .mtime = 5, .parent = "A"}}, {0}},
        // One head a lineage, however many versions a file marks current.
        {"two current: the newer of them",
         {{.dir_name = "A", .mtime = 1, .is_current = true},
          {.dir_name = "B", .mtime = 3, .parent = "A", .is_current = true},
          {.dir_name = "C", .mtime = 9, .parent = "A"}},
         {1}},
        {"a current one of another lineage stays its own",
         {{.dir_name = "A", .mtime = 1, .is_current = true},
          {.dir_name = "B", .mtime = 3, .is_current = true},
          {.dir_name = "C", .mtime = 9, .parent = "A"}},
         {0, 1}},
        {"archived current: newest remaining",
         {{.dir_name = "A", .mtime = 1}, {.dir_name = "B", .mtime = 2, .parent = "A"},
          {.dir_name = "C", .mtime = 9, .parent = "A", .is_current = true, .archived = true}},
         {1}},
        {"every member stored: no head",
         {{.dir_name = "A", .archived = true}, {.dir_name = "B", .parent = "A", .patched = true}},
         {}},
        {"first member stored: start after it",
         {{.dir_name = "A", .mtime = 9, .archived = true}, {.dir_name = "B", .mtime = 1, .parent = "A"},
          {.dir_name = "C", .mtime = 2, .parent = "A"}},
         {2}},
        {"separate lines and a cycle",
         {{.dir_name = "A", .parent = "B"}, {.dir_name = "B", .parent = "A"}, {.dir_name = "C"}},
         {0, 1, 2}},
        {"empty", {}, {}},
    };
    // Within a lineage a current version beats a newer one that is not, and archived or patched
    // versions are never heads, even if current. The two members of a cycle are each their own
    // root, so A and B both give a head there.
    for (const Case& c : cases) EXPECT_EQ(lineage_heads(versions(c.list)), c.heads) << c.what;
}
