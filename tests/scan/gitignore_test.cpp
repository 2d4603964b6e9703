// The gitignore matcher against Git itself: every probe's expected answer comes from
// `git check-ignore` run on a temporary repository holding the same ignore files.
#include "scan/gitignore.hpp"
#include "scan/ignore_rules.hpp"
#include "support/run_command.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace twk;
using test::TempTree;

namespace {

// Each case gets its own folder, so its rules reach no other case and one Git call can answer for
// all of them. Names must be unique, or one case would overwrite the ignore file of another.
struct Case {
    std::string name;                // folder of the case inside the repository
    std::string lines;               // its .gitignore
    std::vector<std::string> probes; // relative paths; a trailing "/" makes a folder
};

// Answers differ from Git's in one way on purpose: a negated line for an item inside an
// ignored folder re-includes it here (the deepest decision wins), so no case probes that.
const std::vector<Case> cases = {
    {"basename", "*.log\n", {"a.log", "d/b.log", "a.log.txt", "log", ".log", "d/e.log/"}},
    {"anchored",
     "/root.txt\nsub/only.txt\n",
     {"root.txt", "sub/root.txt", "sub/only.txt", "x/sub/only.txt"}},
    {"dir_only", "build/\n", {"build/", "build/out.bin", "x/build", "y/build/"}},
    {"inner_slash", "doc/*.txt\n", {"doc/a.txt", "doc/sub/b.txt", "x/doc/a.txt"}},
    {"leading_starstar", "**/foo\n", {"foo", "a/foo", "a/b/foo", "a/xfoo"}},
    {"trailing_starstar", "abc/**\n", {"abc/", "abc/x", "abc/d/y"}},
    {"middle_starstar", "a/**/b\n", {"a/b", "a/x/b", "a/x/y/b", "a/xb", "ab"}},
    {"starstar_after_prefix",
     "a**/b\nfoo**\n",
     {"ab", "a/b", "a/x/b", "ax/b", "axb", "foo/bar", "fooxbar"}},
    {"starstar_not_leading", "*/a**/b\nx**y\n", {"q/a/x/b", "q/ab", "q/ax/b", "xzzy", "xy"}},
    {"negation", "*.tmp\n!keep.tmp\n", {"x.tmp", "keep.tmp", "d/keep.tmp", "d/x.tmp"}},
    {"last_line_wins", "!keep.tmp\n*.tmp\n", {"keep.tmp", "x.tmp"}},
    {"classes",
     "file[0-9].txt\n[!a]x\n[]]y\nz[[:digit:]]\nq[a-]\nw[a-c-e]\nv[^b]\ns[[:space:]]t\n"
     "u[\\]]\nr[a-z\np[[:foo:]]\n",
     {"file5.txt", "filea.txt", "bx", "ax", "]y", "z7",  "za",  "q-", "qa",    "qb", "wb",
      "w-",        "we",        "wd", "va", "vb", "s t", "sxt", "u]", "r[a-z", "rb", "pf"}},
    {"escapes",
     "\\#hash\n\\!bang\nsp\\ \ntrail   \nstar\\*\nq\\?\nfoo\\\n",
     {"#hash", "!bang", "sp ", "trail", "star*", "starx", "q?", "qx", "foo\\"}},
    {"comments_blanks", "#comment\n\n   \n# x\nreal\n", {"#comment", "real", "x"}},
    {"question_mark", "?.c\nd?e/f\n", {"a.c", "ab.c", "d/a.c", "dxe/f", "d/e/f"}},
    {"star_in_segment",
     "dir/foo*bar\na*/b*/c\n",
     {"dir/fooXbar", "dir/foo/bar", "dir/foobar", "ax/by/c", "a/b/c", "ax/q/by/c"}},
    {"bom_crlf",
     "\xEF\xBB\xBF"
     "bom.txt\r\ncrlf.txt\r\n",
     {"bom.txt", "crlf.txt", "other.txt"}},
    {"star_slash", "*/nested\n", {"x/nested", "x/y/nested", "nested"}},
    {"dir_negation",
     "tmp*\n!tmp-keep/\n",
     {"tmp1", "tmp-keep/", "d/tmp-keep", "tmp-keep/inner.txt"}},
    {"starstar_then_dir", "**/logs/*.log\n", {"logs/a.log", "x/logs/a.log", "x/logs/s/a.log"}},
    {"odd_lines", "odd//\n/\n!\nslash\\/x\n", {"odd/", "slash/x", "x"}},
    {"case_sensitive", "Readme.md\n", {"Readme.md", "readme.md"}},
    {"named_classes_ascii_only",
     "s[[:space:]]t\nc[[:cntrl:]]d\np[[:punct:]]q\ng[[:graph:]]h\n",
     {"s\vt", "s\ft", "s\tt",
      "c\x7f"
      "d",
      "p\x7fq", "p~q", "g\xc3h", "g~h"}},
};

// Git with no user or system configuration, so only the files written here count.
std::vector<std::string> git_env(const std::filesystem::path& home) {
    // Git also looks for a personal ignore file under XDG_CONFIG_HOME, so that is redirected along
    // with HOME.
    return {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
            "GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null"};
}

// Path -> ignored, as `git check-ignore -v -n` reports it.
std::map<std::string, bool> ask_git(const std::filesystem::path& repo,
                                    const std::vector<std::string>& paths) {
    // Paths are separated by NUL bytes, as -z expects, so names with spaces, tabs or control bytes
    // need no quoting.
    std::string input;
    for (const std::string& p : paths) input += p + '\0';
    // -n makes Git report paths that match nothing as well, with empty pattern fields; -v adds the
    // deciding pattern.
    auto out =
        test::run_command({"git", "-C", repo.string(), "check-ignore", "-v", "-n", "-z", "--stdin"},
                          git_env(repo), input);
    std::map<std::string, bool> answers;
    // An empty map makes the caller's size check fail, so a command that could not run is not
    // taken for "nothing ignored".
    if (!out) return answers;
    // Records of four fields: source, line number, pattern, path.
    std::vector<std::string> fields;
    // Splits at each NUL and keeps empty fields, which matter because an unmatched path has three
    // of them. Text after the last NUL is dropped.
    std::size_t from = 0;
    while (from < out->out.size()) {
        std::size_t end = out->out.find('\0', from);
        if (end == std::string::npos) break;
        fields.push_back(out->out.substr(from, end - from));
        from = end + 1;
    }
    for (std::size_t i = 0; i + 3 < fields.size(); i += 4) {
        const std::string& pattern = fields[i + 2];
        // A listed pattern does not yet mean ignored: "!keep.tmp" is reported for a path it
        // re-includes. An escaped "\!bang" begins with a backslash, so it rightly counts as
        // ignoring.
        answers[fields[i + 3]] = !pattern.empty() && pattern.front() != '!';
    }
    return answers;
}

// Both Git and the matcher get folder paths without the slash: "build/" is asked as "build". Git
// sees the kind on disk, the matcher is told by a flag.
std::string strip_slash(std::string p) {
    if (!p.empty() && p.back() == '/') p.pop_back();
    return p;
}

} // namespace

TEST(Gitignore, AgreesWithGitCheckIgnore) {
    TempTree repo;
    auto init = test::run_command({"git", "init", "-q", repo.root.string()}, git_env(repo.root));
    ASSERT_TRUE(init && init->exit_code == 0) << "git must be installed to run this test";

    std::vector<std::string> all;
    for (const Case& c : cases) {
        repo.add({c.name + "/", 0});
        // Binary mode keeps the byte order mark and the CR LF endings as written. The temporary
        // stream closes at the end of the statement, so the content is on disk before Git runs.
        std::ofstream(repo.path(c.name + "/.gitignore"), std::ios::binary) << c.lines;
        ASSERT_TRUE(std::filesystem::exists(repo.path(c.name + "/.gitignore")));
        for (const std::string& p : c.probes) {
            // The probe has to exist as the right kind, because a pattern such as "build/" applies
            // to folders only.
            repo.add({c.name + "/" + p, 1});
            all.push_back(c.name + "/" + strip_slash(p));
        }
    }

    std::map<std::string, bool> git = ask_git(repo.root, all);
    // Duplicate probes would fail here too, since they share one map key. Equal sizes also matter
    // further down, where looking up a missing path with git[] would quietly insert false.
    ASSERT_EQ(git.size(), all.size()) << "git check-ignore did not answer for every path";
    std::size_t ignored = 0;
    for (const auto& [path, yes] : git) ignored += yes;
    // Git really read the files: the table has plenty of both answers.
    EXPECT_GT(ignored, 30u);
    EXPECT_GT(git.size() - ignored, 30u);

    for (const Case& c : cases) {
        // A fresh matcher for each case. The count add_text returns is ignored because some cases
        // hold invalid lines on purpose, such as the unclosed "r[a-z".
        Gitignore g;
        (void)g.add_text(c.lines);
        std::vector<IgnoreMatcher> matchers{{repo.root / c.name, g}};
        for (const std::string& p : c.probes) {
            bool is_dir = p.ends_with('/');
            std::string rel = strip_slash(p);
            // Asks through the matcher list with full paths, because ignored parents count as
            // well: "build/" must also cover build/out.bin, which the pattern does not name.
            bool ours = ignored_by_matchers(matchers, repo.root / c.name / rel, is_dir);
            EXPECT_EQ(ours, git[c.name + "/" + rel]) << c.name << ": " << rel;
        }
    }
}

TEST(Gitignore, InvalidLinesAreCountedAndLeftOut) {
    Gitignore g;
    // The three invalid lines are the unclosed bracket, the trailing backslash and the unknown
    // class name. The comment and the blank line are neither counted nor stored, which leaves two
    // rules.
    EXPECT_EQ(g.add_text("ok.txt\n[unclosed\nbad\\\nx[[:nope:]]\n# comment\n\nalso.txt\n"), 3u);
    EXPECT_EQ(g.size(), 2u);
    EXPECT_EQ(g.matched("ok.txt", false), IgnoreMatch::Ignore);
    // An invalid line is not reused as literal text, so even a file with exactly that name is not
    // matched.
    EXPECT_EQ(g.matched("[unclosed", false), IgnoreMatch::None);
    EXPECT_EQ(g.matched("d/also.txt", false), IgnoreMatch::Ignore);
}

TEST(Gitignore, AddFileReportsUnreadableAndInvalidFiles) {
    TempTree t;
    std::ofstream(t.path("good"), std::ios::binary) << "*.o\n";
    std::ofstream(t.path("mixed"), std::ios::binary) << "*.a\n[oops\n";
    Gitignore g;
    EXPECT_TRUE(g.add_file(t.path("good")).ok());
    // One bad line is enough for a failure result, although the rest of the file is loaded.
    EXPECT_FALSE(g.add_file(t.path("mixed")).ok());
    EXPECT_FALSE(g.add_file(t.path("missing")).ok());
    // The valid line of the mixed file still counts.
    EXPECT_EQ(g.matched("x.a", false), IgnoreMatch::Ignore);
    // Rules add up over several add_file calls, and the two failed calls after "good" did not
    // remove its rule.
    EXPECT_EQ(g.matched("x.o", false), IgnoreMatch::Ignore);
}

TEST(Gitignore, HostilePatternsFinishOnLongPaths) {
    // A backtracking matcher takes exponential time on these; they must simply finish.
    std::string stars;
    // Sixty stars in one segment: a name of many a's can be divided among them in a huge number of
    // ways.
    for (int i = 0; i < 60; ++i) stars += "*a";
    std::string deep;
    for (int i = 0; i < 60; ++i) deep += "a/**/";
    Gitignore g;
    // Three valid patterns: stars within one name, sixty "**" steps across folders, and stars on
    // both sides of a slash. They end in b, b and c.
    ASSERT_EQ(g.add_text(stars + "b\n/" + deep + "b\n" + stars + "/" + stars + "c\n"), 0u);

    std::string long_name(4000, 'a');
    std::string long_path;
    // 400 folders of ten characters each, slash included, plus the last name give 4004 characters
    // in 401 components. Nothing ends in b or c, so no pattern can match.
    for (int i = 0; i < 400; ++i) long_path += "aaaaaaaaa/";
    long_path += "aaaa";
    EXPECT_EQ(g.matched(long_name, false), IgnoreMatch::None);
    EXPECT_EQ(g.matched(long_path, false), IgnoreMatch::None);
    // With a final b the first pattern fits, as 4000 a's are more than the 60 it needs. This shows
    // that the None results above do not come from rules that never match.
    EXPECT_EQ(g.matched(long_name + "b", false), IgnoreMatch::Ignore);
}
