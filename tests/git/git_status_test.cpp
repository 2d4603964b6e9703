// Reading Git's answers: porcelain status fields, remote hosts, the viewed folder's prefix, and
// the marked tree with its list of changed files.
#include "git/git_status.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace twk;
using namespace std::string_literals;

namespace {

std::map<std::string, ChangeKind> entries(const GitStatusMap& m) {
    return {m.entries.begin(), m.entries.end()};
}

constexpr ChangeKind A = ChangeKind::Added, M = ChangeKind::Modified, D = ChangeKind::Removed;

} // namespace

TEST(GitStatus, PorcelainFieldsGiveOneKindPerPath) {
    struct Case {
        const char* what;
        std::string out;
        std::string prefix;
        std::map<std::string, ChangeKind> want;
    } cases[] = {
        {"empty output", "", "", {}},
        {"untracked", "?? new.txt\0"s, "", {{"new.txt", A}}},
        {"modified in the tree, the index, both; added; unmerged; type change",
         " M a\0M  b\0MM c\0A  d\0AM e\0UU f\0AA g\0T  h\0"s,
         "",
         {{"a", M}, {"b", M}, {"c", M}, {"d", M}, {"e", M}, {"f", M}, {"g", M}, {"h", M}}},
        {"removed in the tree, the index; unmerged deletions",
         " D a\0D  b\0UD c\0DU d\0AD e\0MD f\0"s,
         "",
         {{"a", D}, {"b", D}, {"c", D}, {"d", D}, {"e", D}, {"f", D}}},
        {"a rename stands for its new path; the old path is no entry",
         "R  new name.txt\0old name.txt\0"s,
         "",
         {{"new name.txt", M}}},
        {"a rename changed again, and a copy",
         "RM moved\0was\0C  copy\0orig\0 M orig\0"s,
         "",
         {{"moved", M}, {"copy", M}, {"orig", M}}},
        {"a rename's old path is skipped even when it reads like a status field",
         "R  a\0?? b\0 M c\0"s,
         "",
         {{"a", M}, {"c", M}}},
        {"a rename at the very end, with no old path after it", "R  last\0"s, "", {{"last", M}}},
        {"removed from the index but kept on disk: the later entry wins, counted once",
         "D  kept.txt\0?? kept.txt\0"s,
         "",
         {{"kept.txt", A}}},
        {"short and empty fields are skipped, the field after them is not",
         "\0M\0?? \0 M\0?? x\0\0"s,
         "",
         {{"x", A}}},
        {"the last field needs no NUL", " M a\0?? b"s, "", {{"a", M}, {"b", A}}},
        {"a nested repository is reported as a folder path",
         "?? vendor/lib/\0"s,
         "",
         {{"vendor/lib", A}}},
        {"names keep their case and their blanks",
         "?? Readme\0?? README\0?? a b \0"s,
         "",
         {{"Readme", A}, {"README", A}, {"a b ", A}}},
        {"bytes that are no UTF-8 stay as Git wrote them, so two such names stay apart",
         "?? caf\xe9\0?? caf\xe8\0?? d\xff/x\0"s,
         "d\xff",
         {{"x", A}}},
        {"the same at the top", "?? caf\xe9\0?? caf\xe8\0"s, "", {{"caf\xe9", A}, {"caf\xe8", A}}},
        {"paths below the viewed folder lose its prefix; the rest is dropped",
         "?? sub/a\0 M sub/deep/b\0?? other/c\0?? sub\0?? subway/d\0M  top\0?? sub/\0"s,
         "sub",
         {{"a", A}, {"deep/b", M}}},
        {"a deeper prefix", "?? x/y/z\0?? x/yz\0?? x/y\0"s, "x/y", {{"z", A}}},
    };
    for (const Case& c : cases) {
        GitStatusMap m = parse_git_status(c.out, c.prefix);
        EXPECT_EQ(entries(m), c.want) << c.what;
    }
}

TEST(GitStatus, FolderIndexHoldsEveryAncestorOfAnEntry) {
    GitStatusMap m =
        parse_git_status("?? a/b/c.txt\0 M a/d.txt\0?? x/y/z/w\0?? e\0D  a/d.txt\0"s, "");
    using Names = GitStatusMap::Names;
    const std::unordered_map<std::string, Names> want = {
        {"", {{"e", A}}}, {"a", {{"d.txt", D}}}, {"a/b", {{"c.txt", A}}},
        {"x", {}},        {"x/y", {}},           {"x/y/z", {{"w", A}}}};
    EXPECT_EQ(m.folders, want);
    EXPECT_TRUE(parse_git_status("", "").folders.empty());
    EXPECT_EQ(status_key("/a//b/"), "a/b");
    EXPECT_EQ(status_key(""), "");
}

TEST(GitStatus, RemoteHostsAndAzure) {
    struct Case {
        const char* url;
        const char* host;
        bool azure;
    } cases[] = {
        {"https://user@dev.azure.com/org/project/_git/repo", "dev.azure.com", true},
        {"git@ssh.dev.azure.com:v3/org/project/repo", "ssh.dev.azure.com", true},
        {"https://org.visualstudio.com/project/_git/repo", "org.visualstudio.com", true},
        {"ssh://org@vs-ssh.visualstudio.com:22/project/_ssh/repo", "vs-ssh.visualstudio.com", true},
        // A scheme, user information with a password and a port.
        {"ssh://user:secret@git.example.com:2222/srv/repo.git", "git.example.com", false},
        {"git@github.com:me/repo.git", "github.com", false},
        {"user@host@other:path", "host", false},
        // Local folders have no host.
        {"/srv/git/repo.git", "", false},
        {"../sibling", "", false},
        {"file:///srv/repo", "", false},
        // The older hosts' suffix starts with its dot; other hosts only look alike.
        {"https://visualstudio.com/x", "visualstudio.com", false},
        {"https://dev.azure.com.example.org/x", "dev.azure.com.example.org", false},
        {"https://example.org/dev.azure.com/x", "example.org", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(remote_host(c.url), c.host) << c.url;
        EXPECT_EQ(is_azure_host(remote_host(c.url)), c.azure) << c.url;
    }
}

TEST(GitStatus, ConfigOutputNamesAzure) {
    struct Case {
        std::string out;
        bool azure;
    } cases[] = {
        {"", false},
        {"remote.origin.url https://github.com/a/b\n", false},
        // Keys end at the first blank; URLs are trimmed and lower-cased; CR LF line ends.
        {"remote.origin.url https://github.com/a/b\nremote.az.url   HTTPS://Org.VisualStudio.COM/x "
         " \r\n",
         true},
        {"remote.az.url\tgit@ssh.dev.azure.com:v3/o/p/r\n", true},
        // A line without a blank has no URL.
        {"remote.x.urlhttps://dev.azure.com/x\n\n", false},
        {"remote.a.url /srv/repo\r\nremote.b.url https://dev.azure.com/o/p", true},
    };
    for (const Case& c : cases) EXPECT_EQ(remotes_name_azure(c.out), c.azure) << c.out;
}

TEST(GitStatus, PrefixOfTheViewedFolderBelowTheTop) {
    test::TempTree t{{"repo/sub/deep/", 0}, {"elsewhere/", 0}};
    std::filesystem::create_directory_symlink(t.path("repo"), t.path("link"));
    struct Case {
        std::filesystem::path folder, top;
        const char* prefix;
    } cases[] = {
        {t.path("repo"), t.path("repo"), ""},
        {t.path("repo/sub"), t.path("repo"), "sub"},
        {t.path("repo/sub/deep"), t.path("repo"), "sub/deep"},
        // Both sides are made canonical before they are compared.
        {t.path("link/sub"), t.path("repo"), "sub"},
        {t.path("repo/sub/../sub/deep/"), t.path("link"), "sub/deep"},
        {t.path("elsewhere"), t.path("repo"), ""},
        {t.path("repo"), t.path("repo/sub"), ""},
        // Paths that cannot be resolved are compared as they are, by their bytes.
        {"/twk/missing/repo/x", "/twk/missing/repo", "x"},
        {"/twk/missing/r\xff /d\xfe/x", "/twk/missing/r\xff ", "d\xfe/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(status_prefix(c.folder, c.top), c.prefix) << c.folder << " under " << c.top;
}

namespace {

// /r: a (x.txt 30, b (y.bin 0, z 7)), w.dat 500, empty/
Node repo_tree() {
    Node b("b", 7, true, 9, {Node("y.bin", 0, false, 1), Node("z", 7, false, 2)});
    Node a("a", 37, true, 9, {Node("x.txt", 30, false, 3), std::move(b)});
    return Node("/r", 537, true, 9,
                {Node("w.dat", 500, false, 4), std::move(a), Node("empty", 0, true, 5)});
}

Node marked(const Node& tree, const GitStatusMap& map) {
    std::string path;
    Node out = mark_git_changes(tree, path, map);
    EXPECT_EQ(path, "");
    return out;
}

GitStatusMap status(std::initializer_list<std::pair<const char*, ChangeKind>> list) {
    GitStatusMap m;
    for (auto [k, v] : list) m.insert(k, v);
    return m;
}

} // namespace

TEST(GitMarking, ChangedFilesKeepTheirSizeAndTheRestGoesToZero) {
    const Node tree = repo_tree();
    // An empty changed file still gets a share; a folder entry marks nothing; the root's own
    // name is no part of any path.
    Node got = marked(tree, status({{"a/b/y.bin", A}, {"w.dat", M}, {"a", D}, {"/r/a/x.txt", D}}));
    Node b("b", 1, true, 9, {Node("y.bin", 1, false, 1, {}, A), Node("z", 0, false, 2)}, A);
    Node a("a", 1, true, 9, {Node("x.txt", 0, false, 3), std::move(b)}, A);
    Node want("/r", 501, true, 9,
              {Node("w.dat", 500, false, 4, {}, M), std::move(a), Node("empty", 0, true, 5)}, M);
    EXPECT_EQ(got, want);
    EXPECT_EQ(marked(tree, {}), clear_tree_kinds(tree));
}

TEST(GitMarking, AFolderTakesTheStrongestKindOfItsChildren) {
    struct Case {
        ChangeKind x, z;
        ChangeKind folder;
    } cases[] = {
        {A, M, M}, {M, A, M}, {D, M, D}, {A, D, D}, {A, A, A}, {ChangeKind::Same, A, A},
    };
    for (const Case& c : cases) {
        GitStatusMap m;
        if (c.x != ChangeKind::Same) m.insert("a/x.txt", c.x);
        m.insert("a/b/z", c.z);
        Node got = marked(repo_tree(), m);
        EXPECT_EQ(got.children[1].kind, c.folder);
        EXPECT_EQ(got.children[1].size, (c.x != ChangeKind::Same ? 30u : 0u) + 7u);
    }
}

TEST(GitMarking, ClearingKeepsShapeNamesAndTimes) {
    Node t = repo_tree();
    t.children[1].kind = ChangeKind::Grew;
    Node c = clear_tree_kinds(t);
    EXPECT_EQ(c.size, 0u);
    EXPECT_EQ(c.children[1].kind, ChangeKind::Same);
    EXPECT_EQ(c.children[1].children[1].children[1].name, "z");
    EXPECT_EQ(c.children[1].children[1].children[1].mtime, 2u);
    EXPECT_EQ(c.children[1].children[1].children[1].size, 0u);
}

TEST(GitMarking, CollectingWalksDepthFirstWithIndexPaths) {
    Node got = marked(repo_tree(), status({{"a/b/z", D}, {"a/x.txt", A}, {"w.dat", M}}));
    std::vector<GitChange> list;
    std::string path;
    IndexPath stack;
    collect_git_changes(got, path, stack, list);
    EXPECT_TRUE(path.empty());
    EXPECT_TRUE(stack.empty());
    const std::vector<GitChange> want = {
        {.path = "w.dat", .index_path = {0}, .size = 500, .kind = M},
        {.path = "a/x.txt", .index_path = {1, 0}, .size = 30, .kind = A},
        {.path = "a/b/z", .index_path = {1, 1, 1}, .size = 7, .kind = D},
    };
    EXPECT_EQ(list, want);
}

TEST(GitMarking, NamesThatAreNoUtf8MatchByTheirBytesOnDisk) {
    // Two files and a folder whose names on disk differ but read alike as text.
    auto named = [](std::string bytes, u64 size, bool is_dir, std::vector<Node> children = {}) {
        Node n({}, size, is_dir, 1, std::move(children));
        set_entry_name(n, std::move(bytes));
        return n;
    };
    Node tree("/r", 13, true, 1,
              {named("caf\xe9", 5, false), named("caf\xe8", 4, false),
               named("d\xff", 4, true, {named("n\xfe", 4, false)})});
    ASSERT_EQ(tree.children[0].name, tree.children[1].name);

    Node got = marked(tree, parse_git_status("?? caf\xe8\0 M d\xff/n\xfe\0"s, ""));
    EXPECT_EQ(got.children[0].kind, ChangeKind::Same);
    EXPECT_EQ(got.children[1].kind, A);
    EXPECT_EQ(got.children[2].children[0].kind, M);
    // The marked and the cleared trees keep the names on disk: they name the same entries.
    for (const Node& t : {got, clear_tree_kinds(tree)}) {
        EXPECT_EQ(on_disk_name(t.children[1]), "caf\xe8");
        EXPECT_EQ(on_disk_name(t.children[2]), "d\xff");
        EXPECT_EQ(on_disk_name(t.children[2].children[0]), "n\xfe");
    }

    // The list shows the names as text.
    std::vector<GitChange> list;
    std::string path;
    IndexPath stack;
    collect_git_changes(got, path, stack, list);
    const std::vector<GitChange> want = {
        {.path = "caf\uFFFD", .index_path = {1}, .size = 4, .kind = A},
        {.path = "d\uFFFD/n\uFFFD", .index_path = {2, 0}, .size = 4, .kind = M},
    };
    EXPECT_EQ(list, want);
}
