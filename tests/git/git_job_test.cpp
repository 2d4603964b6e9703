// The Git status job: the command lines and failures against a scripted Git, then the real Git
// program in temporary repositories, checked against the test's own reading of its output and
// the files on disk.
#include "core/paths.hpp"
#include "git/git_job.hpp"
#include "git/git_status.hpp"
#include "scan/scan.hpp"
#include "support/run_command.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

using namespace twk;
using namespace std::string_literals;
using platform::ProcessOutput;

namespace {

// /v: src (a.c 10, b.c 10), readme 3
Node small_tree() {
    // The sizes add up by hand: 10 + 10 = 20 for src, and 20 + 3 = 23 for the root. Child order
    // matters too, since the list test expects a.c at index path {0, 0}, b.c at {0, 1} and readme
    // at {1}.
    Node src("src", 20, true, 0, {Node("a.c", 10, false, 0), Node("b.c", 10, false, 0)});
    return Node("/v", 23, true, 0, {std::move(src), Node("readme", 3, false, 0)});
}

// A scripted Git: one answer per command (by its Git subcommand; "filters" for the listing of
// filter keys), every command line and environment kept.
struct ScriptedGit {
    // A key left out of this map stands for a Git that cannot start, so a test need only script
    // the steps it wants to succeed.
    std::map<std::string, Result<ProcessOutput>> answers;
    std::vector<std::vector<std::string>> calls;
    std::vector<platform::EnvChanges> envs;
    // The returned function holds a pointer to this object, so the ScriptedGit must stay alive and
    // in place while the job runs. A call is recorded before its answer is looked up, which is why
    // failed starts appear in the call counts too.
    GitRunner runner() {
        return [this](const std::vector<std::string>& argv,
                      const platform::EnvChanges& env) -> Result<ProcessOutput> {
            calls.push_back(argv);
            envs.push_back(env);
            // Each command has the shape git, -C, folder, subcommand, so the subcommand sits at
            // position 3.
            std::string key = argv.size() > 3 ? argv[3] : "";
            // Two commands share the subcommand config. The listing of filter keys has -z right
            // after it, while the remote query has --get-regexp there, so this position tells them
            // apart.
            if (key == "config" && argv.size() > 4 && argv[4] == "-z") key = "filters";
            auto it = answers.find(key);
            if (it == answers.end()) return Error{"start git: No such file or directory"};
            return it->second;
        };
    }
};

// The configuration settings an environment gives Git, in order.
std::vector<std::pair<std::string, std::string>> config_of(const platform::EnvChanges& env) {
    // Lookups go through at(), so a missing count, key or value throws and fails the test instead
    // of passing as an empty setting.
    std::map<std::string, std::string> vars(env.set.begin(), env.set.end());
    std::vector<std::pair<std::string, std::string>> out;
    const int n = std::stoi(vars.at("GIT_CONFIG_COUNT"));
    // Git reads such settings as numbered pairs starting at 0 and stops at the count, so a pair
    // numbered past the count would have no effect and is not returned here either.
    for (int i = 0; i < n; ++i)
        out.emplace_back(vars.at("GIT_CONFIG_KEY_" + std::to_string(i)),
                         vars.at("GIT_CONFIG_VALUE_" + std::to_string(i)));
    return out;
}

// A program that ran and ended with a nonzero code is still a value, not an Error. The job has to
// tell this case from one where the program never started.
Result<ProcessOutput> exits(int code, std::string out = {}) {
    return ProcessOutput{.exit_code = code, .out = std::move(out)};
}
Result<ProcessOutput> cannot_start() {
    return Error{"start git: No such file or directory"};
}

} // namespace

TEST(GitJob, CommandLinesPassTheTopAsGitWroteIt) {
    ScriptedGit git;
    // A folder name ending in a blank and holding a byte that is no UTF-8: only the line feed
    // goes.
    git.answers = {
        {"rev-parse", exits(0, "/repos/caf\xe9 \n")},
        {"config", exits(1)},
        {"filters", exits(0, "filter.lfs.clean\0filter.lfs.required\0filter.a.b.process\0"s)},
        {"status", exits(0, " M src/a.c\0"s)}};
    // The scripted runner answers in place of the real program, so the folder /v need not exist.
    GitAnalysis a = git_status_job("/v", small_tree(), git.runner());
    // Trimming all white space would drop the blank and send the later commands to another folder.
    // Changing the byte into valid UTF-8 would do the same.
    const std::string top = "/repos/caf\xe9 ";
    // The comparison covers order as well as content. Only the first command runs in the viewed
    // folder; the other three run in the top that its answer named.
    const std::vector<std::vector<std::string>> want = {
        {"git", "-C", "/v", "rev-parse", "--show-toplevel"},
        {"git", "-C", top, "config", "--get-regexp", "^remote\\..*\\.url$"},
        {"git", "-C", top, "config", "-z", "--name-only", "--get-regexp", "^filter\\."},
        {"git", "-C", top, "status", "--porcelain=v1", "-z", "--untracked-files=all",
         "--ignore-submodules=dirty"},
    };
    EXPECT_EQ(git.calls, want);
    // Only the status reads file contents: it alone runs with the listed filters blanked.
    using Config = std::vector<std::pair<std::string, std::string>>;
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(config_of(git.envs[i]), (Config{{"core.fsmonitor", "false"}})) << i;
    // Each driver gets three settings, in the order the drivers were listed. Blanking the commands
    // alone is not enough: Git treats a required filter without a usable command as an error, so
    // required is turned off as well. The listing names only filter.a.b.process for the second
    // driver, yet its clean and required settings are overridden too.
    const Config blanked = {{"core.fsmonitor", "false"},     {"filter.lfs.clean", ""},
                            {"filter.lfs.process", ""},      {"filter.lfs.required", "false"},
                            {"filter.a.b.clean", ""},        {"filter.a.b.process", ""},
                            {"filter.a.b.required", "false"}};
    EXPECT_EQ(config_of(git.envs[3]), blanked);
    // The viewed folder does not lie under that top: the prefix is empty.
    EXPECT_FALSE(a.error);
    EXPECT_EQ(a.uncommitted, 1u);
    ASSERT_EQ(a.changes.size(), 1u);
    EXPECT_EQ(a.changes[0].path, "src/a.c");
}

// Each case scripts the answers up to the step under test and names the error, the Azure flag and
// the number of commands expected. The count shows where the job stops: 1 when the top cannot be
// found, 3 when the filter list fails, 4 when the status was tried.
TEST(GitJob, FailuresClearTheTreeAndSayWhichStep) {
    struct Case {
        const char* what;
        // For the two config queries exit code 1 means that no key matched, which is an ordinary
        // answer. Code 3 stands for a real failure.
        std::map<std::string, Result<ProcessOutput>> answers;
        std::optional<std::string> error;
        // The flag is expected beside an error as well, because the remotes are read before the
        // step that fails.
        bool azure;
        std::size_t calls;
    };
    // This is one line of the remote query's answer: the key, a blank, then the address.
    const std::string azure_remote = "remote.origin.url https://dev.azure.com/o/p/_git/r\n";
    const Case cases[] = {
        {"no Git", {}, git_not_found, false, 1},
        {"not a repository", {{"rev-parse", exits(128)}}, git_not_a_repository, false, 1},
        {"an empty top would run Git in the program's own folder",
         {{"rev-parse", exits(0, "\n")}},
         git_not_a_repository,
         false,
         1},
        {"status fails after an Azure remote was found",
         {{"rev-parse", exits(0, "/v\n")},
          {"config", exits(0, azure_remote)},
          {"filters", exits(1)},
          {"status", exits(128)}},
         git_status_failed,
         true,
         4},
        {"status cannot start",
         {{"rev-parse", exits(0, "/v\n")},
          {"config", exits(1)},
          {"filters", exits(1)},
          {"status", cannot_start()}},
         git_status_failed,
         false,
         4},
        {"the remote list cannot be read: no error of its own",
         {{"rev-parse", exits(0, "/v\n")},
          {"config", cannot_start()},
          {"filters", exits(1)},
          {"status", exits(0)}},
         std::nullopt,
         false,
         4},
        // Without the list of filters the status would run whatever the repository names.
        {"the filter list cannot be read",
         {{"rev-parse", exits(0, "/v\n")},
          {"config", exits(0, azure_remote)},
          {"filters", exits(3)},
          {"status", exits(0)}},
         git_status_failed,
         true,
         3},
        {"the filter list cannot start",
         {{"rev-parse", exits(0, "/v\n")}, {"config", exits(1)}, {"status", exits(0)}},
         git_status_failed,
         false,
         3},
        {"an Azure remote on a clean repository",
         {{"rev-parse", exits(0, "/v\n")},
          {"config", exits(0, azure_remote)},
          {"filters", exits(1)},
          {"status", exits(0)}},
         std::nullopt,
         true,
         4},
    };
    for (const Case& c : cases) {
        ScriptedGit git;
        git.answers = c.answers;
        // A failed start means something different by position: at the first command it gives
        // git_not_found, at the filter list or the status it gives git_status_failed, and at the
        // remote query no error.
        GitAnalysis a = git_status_job("/v", small_tree(), git.runner());
        EXPECT_EQ(a.error, c.error) << c.what;
        EXPECT_EQ(a.is_azure, c.azure) << c.what;
        EXPECT_EQ(git.calls.size(), c.calls) << c.what;
        // On failure and on a clean repository alike the caller gets a full tree with its change
        // marks cleared, so it can be shown without checking the error first.
        EXPECT_EQ(a.tree, clear_tree_kinds(small_tree())) << c.what;
        EXPECT_TRUE(a.changes.empty()) << c.what;
        EXPECT_EQ(a.uncommitted, 0u) << c.what;
    }
}

// Git's answer names b.c before a.c, and both are 10 bytes. The expected list has a.c first, so
// equal sizes follow the order of the tree and not the order in which Git reported them.
TEST(GitJob, ListIsLargestFirstAndStableAndCountsWhatTheTreeLacks) {
    ScriptedGit git;
    git.answers = {{"rev-parse", exits(0, "/v\n")},
                   {"config", exits(1)},
                   {"filters", exits(1)},
                   // gone.c has no node: counted, never listed.
                   {"status", exits(0, " M src/b.c\0?? readme\0 M src/a.c\0 D gone.c\0"s)}};
    GitAnalysis a = git_status_job("/v", small_tree(), git.runner());
    // Four records were reported, and gone.c is among them although only three can be listed.
    EXPECT_EQ(a.uncommitted, 4u);
    const std::vector<GitChange> want = {
        {.path = "src/a.c", .index_path = {0, 0}, .size = 10, .kind = ChangeKind::Modified},
        {.path = "src/b.c", .index_path = {0, 1}, .size = 10, .kind = ChangeKind::Modified},
        {.path = "readme", .index_path = {1}, .size = 3, .kind = ChangeKind::Added},
    };
    EXPECT_EQ(a.changes, want);
    // Every file of the tree is changed here, so the changed bytes equal the whole: 10 + 10 + 3 =
    // 23. The root is Modified although one of its changes is an added file.
    EXPECT_EQ(a.tree.size, 23u);
    EXPECT_EQ(a.tree.kind, ChangeKind::Modified);
}

// The key list becomes driver names in order of first appearance, each once. Four keys of lfs give
// a single lfs, and the second My Drv.x key adds nothing after b.
TEST(GitJob, FilterDriversFromTheKeyList) {
    struct Case {
        std::string keys;
        std::vector<std::string> drivers;
    } cases[] = {
        {"", {}},
        {"filter.lfs.clean\0filter.lfs.smudge\0filter.lfs.process\0filter.lfs.required\0"s,
         {"lfs"}},
        // A driver's name may hold dots, blanks and capitals: all but the last part.
        {"filter.My Drv.x.clean\0filter.b.process\0filter.My Drv.x.smudge\0"s, {"My Drv.x", "b"}},
        // A key without a driver, another section, and output without the final NUL.
        {"filter.clean\0core.filter.x\0filter.last.clean"s, {"last"}},
        // A key with its value after a line feed keeps only the key.
        {"filter.v.clean\nsh -c 'touch x'\0"s, {"v"}},
    };
    for (const Case& c : cases) EXPECT_EQ(filter_drivers(c.keys), c.drivers) << c.keys;
}

// The job runs on its own here, so the test may only look at the outcome through the channel. The
// order of the checks matters: one message, then the closed channel, then the released tree.
TEST(GitJob, SpawnedJobSendsOneAnalysisAndReleasesTheTree) {
    auto tree = std::make_shared<const Node>(Node("/twk-nowhere", 0, true, 0));
    // The weak pointer observes the tree without keeping it alive. The test moves its only strong
    // pointer into the call, so any owner left at the end would be on the job's side.
    std::weak_ptr<const Node> watch = tree;
    GitRunning running = spawn_git_job("/twk-nowhere/missing", std::move(tree));
    EXPECT_EQ(running.folder, "/twk-nowhere/missing");
    Recv<GitAnalysis> got = running.rx.recv();
    ASSERT_EQ(got.status, RecvStatus::Message);
    EXPECT_TRUE(got.value->error); // no such folder: Git refuses it, or there is no Git
    // Waiting for the channel to close, and not only for the message, gives the job time to let go
    // of the tree before the next check.
    EXPECT_EQ(running.rx.recv().status, RecvStatus::Closed);
    EXPECT_TRUE(watch.expired());
}

// [SECTION] the real Git program

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // The old value is copied before the variable is set, because the pointer from getenv may no
    // longer be valid afterwards. The name is kept as a bare pointer and must outlive the object,
    // as a string literal does.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    // Objects in one scope are destroyed in reverse order, so nested changes to the same variable
    // unwind to the value that stood before the first.
    ~ScopedEnv() { set(old_); }
    // A copy would restore the variable a second time, perhaps after another object had changed
    // it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // No value means that the variable is removed, which is not the same as setting it to an empty
    // text. The old value follows the same rule, so a variable that was absent becomes absent
    // again.
    void set(const std::optional<std::string>& v) {
        if (v)
            setenv(name_, v->c_str(), 1);
        else
            unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

// Git as a new user on a new machine: no system or user configuration, a fixed identity.
class RealGit : public ::testing::Test {
protected:
    // Declared first because home_env reads its path while being built. Members are destroyed in
    // reverse order, so HOME is put back before this folder goes away.
    test::TempTree home;
    ScopedEnv home_env{"HOME", home.root.string()};
    ScopedEnv no_system{"GIT_CONFIG_NOSYSTEM", "1"};
    ScopedEnv author{"GIT_AUTHOR_NAME", "Test"};
    ScopedEnv author_mail{"GIT_AUTHOR_EMAIL", "test@example.org"};
    ScopedEnv committer{"GIT_COMMITTER_NAME", "Test"};
    ScopedEnv committer_mail{"GIT_COMMITTER_EMAIL", "test@example.org"};
    // These three would point Git at another repository or index whatever folder -C names, for
    // instance when the tests are started from a Git hook. They are removed for the fixture's own
    // commands as well as for the job.
    ScopedEnv no_dir{"GIT_DIR", std::nullopt};
    ScopedEnv no_work_tree{"GIT_WORK_TREE", std::nullopt};
    ScopedEnv no_index{"GIT_INDEX_FILE", std::nullopt};

    // Runs git in `dir` and returns its output; fails the test when Git reports an error,
    // unless `may_fail`.
    static std::string git(const std::filesystem::path& dir, std::vector<std::string> args,
                           bool may_fail = false) {
        // Three words go in front, so args[3] in the failure message is the first word the caller
        // passed.
        args.insert(args.begin(), {"git", "-C", dir.string()});
        std::optional<test::CommandOutput> r = test::run_command(args);
        // A failed expectation does not end the function, so the missing result needs its own
        // return before it is read.
        EXPECT_TRUE(r) << "git could not start";
        if (!r) return {};
        if (!may_fail) {
            EXPECT_EQ(r->exit_code, 0) << args[3];
        }
        return r->out;
    }

    static void init(const std::filesystem::path& dir) {
        std::filesystem::create_directories(dir);
        // The branch name is fixed because a later test checks out main by name, and Git's default
        // may differ. With -c the setting holds for this one command and is not stored in the
        // repository.
        git(dir, {"-c", "init.defaultBranch=main", "init", "-q"});
    }

    static void write(const std::filesystem::path& p, const std::string& text) {
        std::filesystem::create_directories(p.parent_path());
        // The stream is a temporary that closes at the end of the statement, so the bytes are in
        // the file before the next Git command reads it. Binary mode keeps the size exactly that
        // of the text.
        std::ofstream(p, std::ios::binary) << text;
    }

    // The tree is a snapshot, so call this after the last change to the files a test wants listed.
    static Node scan(const std::filesystem::path& folder) {
        JobProgress p;
        return scan_folder(folder, path_text(folder), p);
    }
};

// The test's own reading of Git's porcelain output: path to kind, for the whole repository.
std::map<std::string, ChangeKind> porcelain(const std::string& out) {
    std::map<std::string, ChangeKind> m;
    std::istringstream in(out);
    std::string record;
    while (std::getline(in, record, '\0')) {
        // Two letters, a blank and at least one byte of path make 4, so anything shorter cannot
        // name a file.
        if (record.size() < 4) continue;
        const std::string xy = record.substr(0, 2);
        // A rename or copy is followed by a second field holding the source path. It has to be
        // consumed here, or the next turn would take the source name for a record of its own.
        if (xy.find_first_of("RC") != std::string::npos) {
            std::string from;
            std::getline(in, from, '\0');
        }
        // Of the two letters, a D on either side means Removed. Everything else that is not
        // untracked counts as Modified, so "UU", "R " and "C " all end up there.
        ChangeKind k = xy == "??"                          ? ChangeKind::Added
                       : xy.find('D') != std::string::npos ? ChangeKind::Removed
                                                           : ChangeKind::Modified;
        m[record.substr(3)] = k;
    }
    return m;
}

// This status runs without the job's overrides, so filters and monitors configured in the
// repository do run. Tests that check for their absence must make those checks before calling this
// or expect_agrees_with_git.
std::string status_of(const std::filesystem::path& repo) {
    std::optional<test::CommandOutput> r = test::run_command(
        {"git", "-C", repo.string(), "status", "--porcelain=v1", "-z", "--untracked-files=all"});
    return r ? r->out : std::string();
}

// The analysis agrees with Git and with the disk: every listed file is one Git reports, with its
// kind and its size on disk (at least 1); every reported file that exists is listed.
void expect_agrees_with_git(const GitAnalysis& a, const std::filesystem::path& repo,
                            const std::string& prefix = {}) {
    std::map<std::string, ChangeKind> want_listed;
    std::size_t counted = 0;
    for (const auto& [path, kind] : porcelain(status_of(repo))) {
        // The slash belongs to the comparison: with the prefix sub, the path subway/c.txt must not
        // match.
        if (!prefix.empty() && path.rfind(prefix + "/", 0) != 0) continue;
        const std::string rel = prefix.empty() ? path : path.substr(prefix.size() + 1);
        ++counted;
        struct stat st {};
        // lstat does not follow links, so a symbolic link is judged as itself. Deleted files and
        // folders, such as a submodule, are counted above but not expected in the list.
        if (lstat((repo / path).c_str(), &st) == 0 && S_ISREG(st.st_mode)) want_listed[rel] = kind;
    }
    std::map<std::string, ChangeKind> listed;
    for (const GitChange& c : a.changes) {
        listed[c.path] = c.kind;
        const std::filesystem::path file = repo / prefix / c.path;
        // An empty file is given size 1, so 0 bytes on disk must show as 1.
        EXPECT_EQ(c.size, std::max<u64>(std::filesystem::file_size(file), 1)) << c.path;
    }
    EXPECT_EQ(listed, want_listed);
    EXPECT_EQ(a.uncommitted, counted);
    // The map above merges equal paths, so only this comparison of counts would notice a repeated
    // entry.
    EXPECT_EQ(a.changes.size(), listed.size()) << "a path listed twice";
    EXPECT_TRUE(
        std::is_sorted(a.changes.begin(), a.changes.end(),
                       [](const GitChange& x, const GitChange& y) { return x.size > y.size; }));
}

} // namespace

// Git searches upwards for a repository, so this needs a temporary folder that does not itself lie
// inside one.
TEST_F(RealGit, FolderOutsideAnyRepository) {
    test::TempTree t{{"plain/a.txt", 5}};
    GitAnalysis a = git_status_job(t.path("plain"), scan(t.path("plain")));
    EXPECT_EQ(a.error, git_not_a_repository);
    EXPECT_EQ(a.tree, clear_tree_kinds(scan(t.path("plain"))));
    EXPECT_TRUE(a.changes.empty());
    EXPECT_EQ(a.uncommitted, 0u);
}

TEST_F(RealGit, CleanRepository) {
    test::TempTree t{{"repo/a.txt", 5}, {"repo/d/b.txt", 7}};
    init(t.path("repo"));
    git(t.path("repo"), {"add", "."});
    git(t.path("repo"), {"commit", "-qm", "one"});
    GitAnalysis a = git_status_job(t.path("repo"), scan(t.path("repo")));
    EXPECT_FALSE(a.error);
    EXPECT_EQ(a.uncommitted, 0u);
    EXPECT_TRUE(a.changes.empty());
    // The files hold 5 and 7 bytes, yet the size is 0: in an analysis the tree's sizes count
    // changed files only.
    EXPECT_EQ(a.tree.size, 0u);
    EXPECT_FALSE(a.is_azure);
}

TEST_F(RealGit, EveryKindOfChange) {
    test::TempTree t;
    const std::filesystem::path r = t.path("repo");
    init(r);
    // Git does not report copies in a status by default. This setting makes the "C " record
    // possible, and with it the extra source field.
    git(r, {"config", "status.renames", "copies"});
    git(r, {"remote", "add", "origin", "git@ssh.dev.azure.com:v3/org/project/repo"});
    // Every file starts with its own name, so no two have the same content and the later rename
    // has exactly one identical source.
    for (const char* f : {"keep.txt", "mod.txt", "staged.txt", "ren_src.txt", "cached.txt",
                          "gone.txt", "emptied.txt", "conflict.txt"})
        write(r / f, std::string(f) + "\n" + std::string(100, 'x') + "\n");
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "line " + std::to_string(i) + "\n";
    write(r / "orig.txt", lines);
    git(r, {"add", "."});
    git(r, {"commit", "-qm", "one"});
    // An unmerged file: both branches change the same line.
    git(r, {"checkout", "-qb", "other"});
    write(r / "conflict.txt", "theirs\n");
    git(r, {"commit", "-qam", "theirs"});
    git(r, {"checkout", "-q", "main"});
    write(r / "conflict.txt", "ours\n");
    git(r, {"commit", "-qam", "ours"});
    // The merge is meant to stop on the conflict, and Git then exits with a nonzero code.
    // Everything below happens with that merge unfinished.
    git(r, {"merge", "-q", "other"}, true);

    write(r / "mod.txt", "changed, not staged\n");
    write(r / "staged.txt", "changed and staged\n");
    git(r, {"add", "staged.txt"});
    git(r, {"mv", "ren_src.txt", "ren_dst.txt"});
    std::filesystem::copy_file(r / "orig.txt", r / "copy.txt");
    // The copy keeps the committed content while the original gains a line. Git looks for the
    // source of a copy among the files changed at the same time, so without this edit copy.txt
    // would be reported as a plain addition.
    write(r / "orig.txt", lines + "one more\n");
    git(r, {"add", "copy.txt", "orig.txt"});
    // With --cached only the index entry goes. The file stays on disk, which gives the two records
    // for one path.
    git(r, {"rm", "-q", "--cached", "cached.txt"});
    std::filesystem::remove(r / "gone.txt");
    write(r / "emptied.txt", "");
    write(r / "new/deep/untracked.bin", std::string(3000, 'u'));
    write(r / "new/empty", "");

    // Scanned after the last change: gone.txt has no node, while the new and the emptied files do.
    const Node tree = scan(r);
    GitAnalysis a = git_status_job(r, tree);
    ASSERT_FALSE(a.error) << *a.error;
    expect_agrees_with_git(a, r);
    EXPECT_TRUE(a.is_azure);

    std::map<std::string, std::pair<ChangeKind, u64>> got;
    for (const GitChange& c : a.changes) {
        got[c.path] = {c.kind, c.size};
        // The index path must lead to the node of that very file in the returned tree, since a
        // wrong index would select another row's file.
        EXPECT_EQ(try_node_at_path(a.tree, c.index_path)->name,
                  std::filesystem::path(c.path).filename().string());
    }
    const std::string porcelain_text = status_of(r);
    // These two checks are about the set-up: they prove that Git really reported a copy with its
    // source and an unmerged file. Otherwise the expectations below could hold without testing
    // either.
    EXPECT_NE(porcelain_text.find("C  copy.txt\0orig.txt\0"s), std::string::npos);
    EXPECT_NE(porcelain_text.find("UU conflict.txt\0"s), std::string::npos);
    using K = ChangeKind;
    EXPECT_EQ(got["new/deep/untracked.bin"], std::pair(K::Added, u64{3000}));
    EXPECT_EQ(got["new/empty"], std::pair(K::Added, u64{1}));
    EXPECT_EQ(got["emptied.txt"], std::pair(K::Modified, u64{1}));
    EXPECT_EQ(got["conflict.txt"].first, K::Modified);
    EXPECT_EQ(got["ren_dst.txt"].first, K::Modified);
    EXPECT_EQ(got["copy.txt"].first, K::Modified);
    EXPECT_EQ(got["cached.txt"].first, K::Added); // "D " then "??": kept on disk
    EXPECT_EQ(got.count("ren_src.txt"), 0u);
    EXPECT_EQ(got.count("gone.txt"), 0u); // counted, but the tree has no node for it
    EXPECT_EQ(got.count("keep.txt"), 0u);
    // Unchanged files stay in the analysed tree, so the root keeps as many children as the scan
    // found.
    EXPECT_EQ(a.tree.children.size(), tree.children.size());
}

TEST_F(RealGit, ViewedSubFolder) {
    test::TempTree t{{"repo/top.txt", 4},
                     {"repo/sub/a.txt", 6},
                     {"repo/sub/in/b.txt", 8},
                     {"repo/subway/c.txt", 2}};
    const std::filesystem::path r = t.path("repo");
    init(r);
    // Nothing is committed, so all four files are untracked. Only sub/a.txt and sub/in/b.txt lie
    // in the viewed folder; top.txt and the similarly named subway stay out, which gives 2.
    GitAnalysis a = git_status_job(r / "sub", scan(r / "sub"));
    ASSERT_FALSE(a.error);
    expect_agrees_with_git(a, r, "sub");
    EXPECT_EQ(a.uncommitted, 2u);
    ASSERT_EQ(a.changes.size(), 2u);
    // Paths are relative to the viewed folder, with the sub/ part removed. The 8-byte file comes
    // before the 6-byte one.
    EXPECT_EQ(a.changes[0].path, "in/b.txt");
    EXPECT_EQ(a.changes[1].path, "a.txt");
}

TEST_F(RealGit, NamesThatAreNoUtf8AndATopEndingInABlank) {
    test::TempTree t;
    // Each pair reads alike as text; only the bytes tell them apart.
    const std::filesystem::path r = t.path("repo\xff "), sub = r / "d\xfe";
    init(r);
    write(r / "caf\xe9", "committed, unchanged");
    write(sub / "n\xe8", "committed, unchanged");
    git(r, {"add", "."});
    git(r, {"commit", "-qm", "one"});
    // This name differs from the committed, unchanged one in its last byte alone. Matching by
    // displayed text could mark the wrong file of the two.
    write(r / "caf\xe8", "untracked");
    write(sub / "n\xe9", "untracked too");
    write(sub / "n\xe8", "changed");

    for (const std::filesystem::path& viewed : {r, sub}) {
        const Node tree = scan(viewed);
        GitAnalysis a = git_status_job(viewed, tree);
        ASSERT_FALSE(a.error) << *a.error << " in " << viewed;
        const bool top = viewed == r;
        // From the top all three changes count; from the sub-folder the one beside it drops out,
        // leaving 2.
        EXPECT_EQ(a.uncommitted, 3u - (top ? 0u : 1u));
        std::map<std::string, ChangeKind> got; // by the names on disk
        for (const GitChange& c : a.changes) {
            std::string disk;
            const Node* n = &a.tree;
            // The index path is followed from the root and the on-disk names are joined, because
            // the displayed path cannot tell these files apart.
            for (u32 i : c.index_path) {
                n = &n->children[i];
                disk += (disk.empty() ? "" : "/") + std::string(on_disk_name(*n));
            }
            got[disk] = c.kind;
        }
        std::map<std::string, ChangeKind> want = {{"d\xfe/n\xe9", ChangeKind::Added},
                                                  {"d\xfe/n\xe8", ChangeKind::Modified},
                                                  {"caf\xe8", ChangeKind::Added}};
        if (!top) want = {{"n\xe9", ChangeKind::Added}, {"n\xe8", ChangeKind::Modified}};
        EXPECT_EQ(got, want) << viewed;
    }
}

TEST_F(RealGit, InheritedRepositoryVariablesAreNotPassedOn) {
    test::TempTree t{{"viewed/mine.txt", 3}, {"other/theirs.txt", 5}};
    init(t.path("viewed"));
    init(t.path("other"));
    // Set only after both repositories exist, since the variables would redirect the init commands
    // too. Git prefers them to the folder given with -C, so a job that passed them on would report
    // theirs.txt.
    ScopedEnv dir("GIT_DIR", (t.path("other") / ".git").string());
    ScopedEnv work("GIT_WORK_TREE", t.path("other").string());
    GitAnalysis a = git_status_job(t.path("viewed"), scan(t.path("viewed")));
    ASSERT_FALSE(a.error);
    ASSERT_EQ(a.changes.size(), 1u);
    EXPECT_EQ(a.changes[0].path, "mine.txt");
}

// A pipe holds a limited amount, after which the writer waits. A job that waited for Git to end
// before reading its output would hang here for good.
TEST_F(RealGit, OutputFarPastAPipeBufferFinishes) {
    test::TempTree t;
    const std::filesystem::path r = t.path("repo");
    init(r);
    std::filesystem::create_directories(r / "many");
    // Long names, so a few thousand files make some 600 kB of status: ten pipe buffers.
    const std::string stem(200, 'u');
    // Each record takes 3 bytes for the letters and blank, 5 for many/, 200 for the stem, 1 to 4
    // digits and a NUL. Over 3000 files that makes 637,890 bytes, above the 589,824 checked at the
    // end.
    for (int i = 0; i < 3000; ++i) write(r / "many" / (stem + std::to_string(i)), "");
    GitAnalysis a = git_status_job(r, scan(r));
    ASSERT_FALSE(a.error);
    EXPECT_EQ(a.uncommitted, 3000u);
    EXPECT_EQ(a.changes.size(), 3000u);
    EXPECT_GT(status_of(r).size(), 9u * 64 * 1024);
}

TEST_F(RealGit, RepositoryConfigurationRunsNothingAndTheIndexStays) {
    test::TempTree t{{"repo/a.txt", 5}};
    const std::filesystem::path r = t.path("repo");
    init(r);
    git(r, {"add", "."});
    git(r, {"commit", "-qm", "one"});
    const std::filesystem::path marker = t.path("marker");
    write(r / ".git/fsmonitor.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\nexit 1\n");
    // Git can only start the hook if it is executable; without this the marker would stay absent
    // for the wrong reason.
    std::filesystem::permissions(r / ".git/fsmonitor.sh", std::filesystem::perms::owner_all);
    git(r, {"config", "core.fsmonitor", (r / ".git/fsmonitor.sh").string()});
    // A stale stat makes an ordinary `git status` refresh and rewrite the index.
    test::set_mtime(r / "a.txt", 1'000'000'000);
    auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Both are taken before the job runs. The time is compared as well as the bytes, because a
    // rewrite with the same content would show in the time alone.
    const std::string index = read(r / ".git/index");
    const auto index_time = std::filesystem::last_write_time(r / ".git/index");

    GitAnalysis a = git_status_job(r, scan(r));
    EXPECT_FALSE(a.error);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(read(r / ".git/index"), index);
    EXPECT_EQ(std::filesystem::last_write_time(r / ".git/index"), index_time);

    // The same repository under an ordinary `git status` does both, so the checks above mean
    // something.
    (void)status_of(r);
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_NE(read(r / ".git/index"), index);
}

TEST_F(RealGit, NoGitOnThePath) {
    test::TempTree t{{"repo/a.txt", 5}, {"bin/", 0}};
    init(t.path("repo"));
    const Node tree = scan(t.path("repo"));
    // The search path now holds a single empty folder. It is changed only after the set-up,
    // because init needs Git as well.
    ScopedEnv path("PATH", t.path("bin").string());
    GitAnalysis a = git_status_job(t.path("repo"), tree);
    // The text is written out here instead of using the constant, so a change of the wording shown
    // to the user is noticed.
    EXPECT_EQ(a.error, "Git was not found on this computer.");
    EXPECT_EQ(a.tree, clear_tree_kinds(tree));
}

TEST_F(RealGit, ConfiguredFiltersNeverRun) {
    test::TempTree t;
    const std::filesystem::path r = t.path("repo"), s = t.path("sub_origin");
    // Each driver leaves its own marker and passes the content through unchanged, so Git's own
    // status, which runs them, must agree with the analysis, which runs none.
    const std::filesystem::path filter = t.path("filter.sh");
    // The marker is made before any input is read, so it appears as soon as Git starts the script,
    // whatever Git makes of the output.
    write(filter, "#!/bin/sh\ntouch \"$1\"\ncat\n");
    std::filesystem::permissions(filter, std::filesystem::perms::owner_all);
    auto command = [&](const char* marker) {
        // Git hands the command to a shell, so both paths are quoted to stay whole if they contain
        // blanks.
        return "'" + filter.string() + "' '" + t.path(marker).string() + "'";
    };
    const char* markers[] = {"marker-clean", "marker-process", "marker-info", "marker-include",
                             "marker-sub"};

    init(s);
    write(s / "b.txt", "in the submodule\n");
    write(s / ".gitattributes", "*.txt filter=sm\n");
    git(s, {"add", "."});
    git(s, {"commit", "-qm", "sub"});

    init(r);
    // The name in.cl holds a dot, so its key filter.in.cl.clean gives the right driver only when
    // cut at the last dot. The three patterns cover a clean command, a process command and a
    // driver defined in an included file.
    write(r / ".gitattributes", "*.txt filter=mk\n*.bin filter=pr\n*.inc filter=in.cl\n");
    // Attributes can also come from this file, which is not part of any commit, so reading the
    // tracked .gitattributes alone would not find every filter in use.
    write(r / ".git/info/attributes", "*.dat filter=info\n");
    for (const char* f : {"a.txt", "same.txt", "b.bin", "c.dat", "d.inc"})
        write(r / f, std::string(f) + " committed\n");
    git(r, {"add", "."});
    // Git may refuse to clone a submodule from a local path by default; the setting lifts that for
    // this one command.
    git(r, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", s.string(), "sub"});
    git(r, {"commit", "-qm", "one"});

    // Configured once everything is committed, as a clone or an unpacked archive would have it.
    git(r, {"config", "filter.mk.clean", command("marker-clean")});
    // A driver that is required but has no command makes Git fail, so the status succeeds only if
    // the job overrides this value too.
    git(r, {"config", "filter.mk.required", "true"}); // as Git LFS sets its own
    git(r, {"config", "filter.pr.process", command("marker-process")});
    git(r, {"config", "filter.info.clean", command("marker-info")});
    write(r / ".git/more.cfg", "[filter \"in.cl\"]\n\tclean = " + command("marker-include") + "\n");
    // A relative include path is resolved from the folder of the including file, so this names
    // .git/more.cfg.
    git(r, {"config", "include.path", "more.cfg"});
    // The submodule has its own configuration, which a listing made in the outer repository does
    // not contain. This driver stays idle because the job's status ignores changed content inside
    // submodules and so has no need to read it.
    git(r / "sub", {"config", "filter.sm.clean", command("marker-sub")});
    // Every file stat-dirty, so Git reads each one's content; one changed at the same size,
    // which only its content tells; one untracked.
    write(r / "same.txt", "same.txt CHANGED!\n");
    for (const char* f : {"a.txt", "same.txt", "b.bin", "c.dat", "d.inc", "sub/b.txt"})
        test::set_mtime(r / f, 1'000'000'000);
    write(r / "new.txt", "untracked\n");

    GitAnalysis a = git_status_job(r, scan(r));
    ASSERT_FALSE(a.error) << *a.error;
    // Checked before expect_agrees_with_git, which runs an ordinary status and creates these same
    // markers.
    for (const char* m : markers) EXPECT_FALSE(std::filesystem::exists(t.path(m))) << m;
    std::map<std::string, ChangeKind> got;
    for (const GitChange& c : a.changes) got[c.path] = c.kind;
    // The other committed files have new times but the same content, so they must not appear.
    const std::map<std::string, ChangeKind> want = {{"same.txt", ChangeKind::Modified},
                                                    {"new.txt", ChangeKind::Added}};
    EXPECT_EQ(got, want);

    // Git's own status runs every one of those drivers, so the checks above mean something.
    expect_agrees_with_git(a, r);
    for (const char* m : markers) EXPECT_TRUE(std::filesystem::exists(t.path(m))) << m;
}
