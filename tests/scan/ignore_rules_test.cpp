// Ignore rules of a scanned tree: which ignore files count, and the deepest-first decision.
#include "scan/ignore_rules.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

using namespace twk;
using test::TempTree;

namespace {

void write_text(const std::filesystem::path& p, std::string_view text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// The tree of a folder as the scan would give it (sizes aside), walked on this thread only:
// ThreadSanitizer cannot follow the pool's hand-backs, as the oneTBB library is not
// instrumented, and the ignore rules need nothing but the names.
Node scan(const std::filesystem::path& dir, std::string name) {
    Node n(std::move(name), 0, true, 0);
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.is_directory())
            n.children.push_back(scan(e.path(), e.path().filename().string()));
        else
            n.children.emplace_back(e.path().filename().string(), 1, false, 0);
    }
    std::sort(n.children.begin(), n.children.end(),
              [](const Node& a, const Node& b) { return a.name < b.name; });
    return n;
}
Node scan(const TempTree& t) {
    return scan(t.root, t.root.string());
}

const Node& child(const Node& n, std::string_view name) {
    for (const Node& c : n.children)
        if (c.name == name) return c;
    throw std::runtime_error("no child " + std::string(name));
}

ChangeEntry entry(std::string path, bool is_dir = false) {
    return ChangeEntry{std::move(path), {}, 1, 1, is_dir, false, ChangeKind::Added};
}

} // namespace

TEST(HasMetaComponent, GitAndTwkPiecesInAnyCase) {
    struct Row {
        std::string_view path;
        bool meta;
    };
    for (Row r :
         {Row{"src/.GIT/config", true}, Row{".twk/project.json", true}, Row{".github/x", false},
          Row{"a//.git", true}, Row{"x/.Twk", true}, Row{"", false}, Row{".gitx/y", false},
          Row{"git/.gi", false}, Row{"a/.git/", true}})
        EXPECT_EQ(has_meta_component(r.path), r.meta) << r.path;
}

TEST(IgnoreRules, DeeperFilesOverrideShallowerOnes) {
    TempTree t{{"a.log", 3}, {"sub/keep.log", 3}, {"sub/other.log", 3}, {"sub/x.txt", 3}};
    write_text(t.path(".gitignore"), "*.log\n");
    write_text(t.path("sub/.ignore"), "!keep.log\n");
    std::vector<ChangeEntry> entries{entry("a.log"), entry("sub/keep.log"), entry("sub/other.log"),
                                     entry("sub/x.txt"), entry("sub/.git/HEAD")};
    flag_ignored_entries(entries, t.root.string(), scan(t));
    EXPECT_TRUE(entries[0].ignored);
    EXPECT_FALSE(entries[1].ignored);
    EXPECT_TRUE(entries[2].ignored);
    EXPECT_FALSE(entries[3].ignored);
    EXPECT_TRUE(entries[4].ignored); // meta folders always, whatever the files say
}

TEST(IgnoreRules, EverythingInsideAnIgnoredFolderIsIgnored) {
    TempTree t{{"build/out.bin", 3}, {"build/deep/x.o", 3}, {"src/build", 3}};
    write_text(t.path(".gitignore"), "build/\n");
    std::vector<ChangeEntry> entries{entry("build/out.bin"), entry("build/deep/x.o"),
                                     entry("src/build"), entry("build", true)};
    flag_ignored_entries(entries, t.root.string(), scan(t));
    EXPECT_TRUE(entries[0].ignored);
    EXPECT_TRUE(entries[1].ignored);
    EXPECT_FALSE(entries[2].ignored); // a file, and the line is for folders only
    EXPECT_TRUE(entries[3].ignored);
}

TEST(IgnoreRules, IgnoreFilesAreReadUnderTheNamesOnDisk) {
    // A folder whose name is not UTF-8 shows as text with U+FFFD; its ignore file is read
    // under its own bytes.
    TempTree t{{"d\xFF/x.log", 3}, {"d\xFF/x.txt", 3}};
    write_text(t.path("d\xFF/.gitignore"), "*.log\n");
    Node tree = scan(t);
    for (Node& c : tree.children) set_entry_name(c, c.name); // text shown, bytes kept, as scanned
    std::vector<ChangeEntry> entries{entry("d\xEF\xBF\xBD/x.log"), entry("d\xEF\xBF\xBD/x.txt")};
    flag_ignored_entries(entries, t.root.string(), tree);
    EXPECT_TRUE(entries[0].ignored);
    EXPECT_FALSE(entries[1].ignored);
}

TEST(IgnoreRules, AFolderWhoseIgnoreFilesAllFailGetsNoMatcher) {
    TempTree t{{"one/x.tmp", 1}, {"two/x.tmp", 1}, {"three/x.tmp", 1}};
    // One valid line and one broken line in the folder's only file: the folder gets nothing.
    write_text(t.path("one/.gitignore"), "*.tmp\n[broken\n");
    // One good file next to a broken one: the lines that parsed in both files count.
    write_text(t.path("two/.fileignore"), "*.tmp\n[broken\n");
    write_text(t.path("two/.IGNORE"), "*.log\n");
    write_text(t.path("three/.GitIgnore"), "*.tmp\n");
    std::vector<IgnoreMatcher> matchers;
    Node tree = scan(t);
    collect_ignore_matchers(t.root, tree, matchers);
    sort_ignore_matchers(matchers);
    EXPECT_EQ(matchers.size(), 2u);
    EXPECT_FALSE(ignored_by_matchers(matchers, t.path("one/x.tmp"), false));
    EXPECT_TRUE(ignored_by_matchers(matchers, t.path("two/x.tmp"), false));
    EXPECT_TRUE(ignored_by_matchers(matchers, t.path("two/y.log"), false));
    EXPECT_TRUE(ignored_by_matchers(matchers, t.path("three/x.tmp"), false));
}

TEST(IgnoreRules, AnIgnoreFileListedButGoneCountsAsFailed) {
    // The tree says there is an ignore file; the disk no longer has it.
    Node tree("/nowhere", 2, true, 0,
              {Node(".gitignore", 1, false, 0), Node("x.tmp", 1, false, 0)});
    std::vector<IgnoreMatcher> matchers;
    collect_ignore_matchers("/nowhere", tree, matchers);
    EXPECT_TRUE(matchers.empty());
}

TEST(IgnoreRules, MatchersSortShallowestFirstAndACurrentFolderPrefixIsDropped) {
    TempTree t{{"a/b/x", 1}};
    write_text(t.path("a/b/.gitignore"), "x\n");
    write_text(t.path("a/.gitignore"), "!x\n");
    write_text(t.path(".gitignore"), "x\n");
    Node tree = scan(t);
    std::vector<IgnoreMatcher> matchers;
    collect_ignore_matchers(t.root, tree, matchers);
    std::reverse(matchers.begin(), matchers.end());
    sort_ignore_matchers(matchers);
    ASSERT_EQ(matchers.size(), 3u);
    EXPECT_EQ(matchers[0].folder, t.root);
    EXPECT_EQ(matchers[2].folder, t.root / "a" / "b");
    EXPECT_TRUE(ignored_by_matchers(matchers, t.path("a/b/x"), false));
    EXPECT_FALSE(ignored_by_matchers(matchers, t.path("a/x"), false));

    // A relative root "./name" holds the same rules as "name".
    std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(t.root / "a");
    std::vector<IgnoreMatcher> rel;
    collect_ignore_matchers("./b", child(child(tree, "a"), "b"), rel);
    std::filesystem::current_path(cwd);
    ASSERT_EQ(rel.size(), 1u);
    EXPECT_EQ(rel[0].folder, std::filesystem::path("b"));
    EXPECT_TRUE(ignored_by_matchers(rel, "./b/x", false));
}

namespace {

constexpr u64 too_big = ignore_file_max_bytes + 1;

// A tree `levels` deep, three folders in every folder; every folder but the ones whose last
// digit is 1 holds an ignore file too large to be read, so only the walk order and the paths
// it spells tell on the outcome (nothing is read from disk).
Node nested(std::string name, int levels, const std::string& digits) {
    Node n(std::move(name), 0, true, 0);
    if (digits.empty() || digits.back() != '1') n.children.emplace_back(".gitignore", too_big, false, 0);
    n.children.emplace_back("data.bin", 5, false, 0);
    if (levels > 0)
        for (int k = 0; k < 3; ++k)
            n.children.push_back(
                nested("d" + digits + std::to_string(k), levels - 1, digits + std::to_string(k)));
    return n;
}

// Parent first, then each sub-folder in child order: the order the walk promises.
void expected_order(const std::string& path, const Node& n, std::vector<std::string>& out) {
    for (const Node& c : n.children)
        if (!c.is_dir && c.name == ".gitignore")
            out.push_back((path.empty() ? "" : path + "/") + c.name);
    for (const Node& c : n.children)
        if (c.is_dir) expected_order((path.empty() ? "" : path + "/") + c.name, c, out);
}

} // namespace

TEST(IgnoreRules, TooLargeFilesAreNamedInWalkOrderAtEveryDepth) {
    // Seven levels: deeper than the part of the walk that is spread over the pool.
    const Node tree = nested("root", 7, "");
    for (const std::string root : {"/data/side", "rel/side", "/"}) {
        std::vector<IgnoreMatcher> matchers;
        std::vector<std::filesystem::path> too_large;
        collect_ignore_matchers(root, tree, matchers, &too_large);
        std::vector<std::string> want;
        expected_order(root == "/" ? "" : root, tree, want);
        if (root == "/")
            for (std::string& w : want) w = "/" + w;
        std::vector<std::string> got;
        for (const std::filesystem::path& p : too_large) got.push_back(p.string());
        EXPECT_TRUE(matchers.empty());
        EXPECT_EQ(got, want) << root;
    }
}

TEST(IgnoreRules, TheCurrentFolderAsRootKeepsItsFoldersRelative) {
    // "." names the current folder: its sub-folders' files lie below it, not at the root of
    // the file system.
    Node tree(".", 0, true, 0,
              {Node(".gitignore", too_big, false, 0),
               Node("sub", 0, true, 0, {Node(".ignore", too_big, false, 0)})});
    for (const std::string root : {".", "./"}) {
        std::vector<IgnoreMatcher> matchers;
        std::vector<std::filesystem::path> too_large;
        collect_ignore_matchers(root, tree, matchers, &too_large);
        ASSERT_EQ(too_large.size(), 2u) << root;
        EXPECT_EQ(too_large[0], std::filesystem::path(".gitignore")) << root;
        EXPECT_EQ(too_large[1], std::filesystem::path("sub/.ignore")) << root;
    }
}
