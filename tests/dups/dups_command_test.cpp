/*
 * Exercises the duplicate search command from its arguments to its exit status. The first tests
 * call the argument parser, the size label and the report writer directly, with reports built by
 * hand. The later ones make small folder trees and run the whole command inside the test process
 * through run_dups, which captures both output streams and sends the report file to a temporary
 * folder. One test starts the real program instead, to see the status that a shell would get.
 */
#include "dup_fixture.hpp"
#include "dups/dup_report.hpp"
#include "dups/dups_command.hpp"
#include "support/run_command.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace twk;
using test::TempTree;

namespace {

// The command leaves the stream at its end, and C requires a repositioning between writing and
// reading, which the rewind supplies. Reading in blocks by length keeps zero bytes intact.
std::string read_all(std::FILE* f) {
    std::rewind(f);
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    return out;
}

// Binary mode keeps the bytes as they are. A file that can't be opened gives an empty string, not
// an error.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Output {
    std::string out, err;
    int status = -1;
};

// The command with TMPDIR pointing at `tmp` for its run.
Output run_dups(const std::vector<std::string>& args, const std::filesystem::path& tmp) {
    const char* old = std::getenv("TMPDIR");
    // The value is copied before setenv, which may invalidate the pointer that getenv returned. An
    // unset variable stays distinct from an empty one, so that it can be unset again afterwards.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    // This changes the environment of the whole process, so two such runs must not overlap in
    // threads.
    setenv("TMPDIR", tmp.c_str(), 1);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = run_dups_command(args, out, err);
    // Both streams must be read before they are closed, because closing a tmpfile deletes it.
    Output o{read_all(out), read_all(err), status};
    std::fclose(out);
    std::fclose(err);
    if (saved) {
        setenv("TMPDIR", saved->c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    return o;
}

// Elapsed times vary from run to run, so "in 1.5s" becomes "in Ts". The pattern wants exactly one
// decimal, so a change in that format makes the comparison fail.
std::string without_times(std::string s) {
    return std::regex_replace(s, std::regex("in [0-9]+\\.[0-9]s"), "in Ts");
}

constexpr const char* usage =
    "Usage: Tarnwick --dups <folder...> [minMB]   (no valid path given)\n";

} // namespace

// Only the last argument can be the minimum, in units of 1048576 bytes: "5" gives 5242880. A plus
// sign is accepted, but a minus sign or trailing letters make it a folder name. Without a number
// the minimum is 1 MB, and a lone number leaves no folders at all.
TEST(DupsArguments, TheLastArgumentIsTheMinimumWhenItIsAWholeNumber) {
    struct Case {
        std::vector<std::string> args;
        DupsArguments expected;
    };
    const u64 max = std::numeric_limits<u64>::max();
    // The limit lies at 2^44 = 17592186044416, since 2^44 x 2^20 = 2^64 no longer fits in 64 bits.
    // One less is the largest number that is still multiplied exactly.
    const std::vector<Case> cases = {
        {{}, {{}, 1048576}},
        {{"5"}, {{}, 5242880}},
        {{"d", "-5"}, {{"d", "-5"}, 1048576}},
        {{"d", "+5"}, {{"d"}, 5242880}},
        {{"d", "0"}, {{"d"}, 0}},
        {{"d", "e"}, {{"d", "e"}, 1048576}},
        {{"d", "+"}, {{"d", "+"}, 1048576}},
        {{"d", "5x"}, {{"d", "5x"}, 1048576}},
        // More than 64 bits is no number; a number whose bytes overflow is the largest minimum.
        {{"d", "18446744073709551616"}, {{"d", "18446744073709551616"}, 1048576}},
        {{"d", "18446744073709551615"}, {{"d"}, max}},
        {{"d", "17592186044416"}, {{"d"}, max}},
        {{"d", "17592186044415"}, {{"d"}, 17592186044415ull * 1048576}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
        EXPECT_EQ(parse_dups_arguments(c.args), c.expected);
    }
}

// Whole megabytes have no decimals, but a single byte more brings two, as 3 MB + 1 byte shows. A
// minimum of 0 gets words instead of a size.
TEST(DupsArguments, MinimumSizeLabels) {
    const std::vector<std::pair<u64, std::string>> cases = {
        {0, "all files"},  {524288, "0.5 MB"},  {1048576, "1 MB"},
        {5242880, "5 MB"}, {10485760, "10 MB"}, {52428800, "50 MB"},
        {2097152, "2 MB"}, {1000, "1000 B"},    {3 * 1048576 + 1, "3.00 MB"}};
    for (const auto& [bytes, label] : cases) EXPECT_EQ(min_size_label(bytes), label) << bytes;
}

// The total is the sum of both kinds, 1000 + 6000 = 7000 bytes, and 7000 / 1024 = 6.84 kB. The
// shared size of a near pair, 8280 bytes or 8.09 kB, does not enter into it.
TEST(DupsReport, TheWholeText) {
    DupReport r;
    r.near_pairs = {{"/w/P1", "/w/P2", 10450, 10452, 8280, 0.8f, 8, 2, 0, 0}};
    // The true flag marks the member to be written as KEEP; the others become dup lines.
    r.folder_groups = {{{{"/w/A", 6000, 0, 2, true}, {"/w/B", 6000, 0, 2, false}}, 6000, 6000, 2}};
    r.file_groups = {{{{"/w/C/f.bin", 1000, 0, true}, {"/w/A/f.bin", 1000, 0, false}}, 1000, 1000}};
    r.files_reclaimable = 1000;
    r.folders_reclaimable = 6000;
    r.files_scanned = 9;
    r.groups_inside_folders = 2;
    // The count and the list of locations are separate arguments that the caller must keep in
    // step. The time is written with one decimal, and the last argument picks the matching line,
    // false for full.
    EXPECT_EQ(dup_report_text(r, 2, "/w, /v", 1.54f, false),
              "Duplicate report for 2 location(s): /w, /v\n"
              "Matching: full (contents compared)\n"
              "Scanned 9 files in 1.5s\n"
              "TOTAL RECLAIMABLE: 6.84 kB\n"
              "  duplicate folders: 1 group(s), 5.86 kB reclaimable\n"
              "  duplicate files:   1 group(s), 1000 B reclaimable\n"
              "  near-duplicate projects: 1 pair(s)\n"
              "  (2 file group(s) sit inside the duplicate folders above)\n"
              "\n"
              "== Near-duplicate projects (1) ==\n"
              "[80% similar]  same 8 \u00b7 changed 2 \u00b7 only-A 0 \u00b7 only-B 0  (8.09 kB "
              "shared)\n"
              "    A: /w/P1  (10.21 kB)\n"
              "    B: /w/P2  (10.21 kB)\n"
              "\n"
              "== Duplicate folders (top 1 of 1) ==\n"
              "[2 copies, 5.86 kB each, 2 files, 5.86 kB reclaimable]\n"
              "    KEEP  /w/A\n"
              "    dup   /w/B\n"
              "\n"
              "== Duplicate files (top 1 of 1) ==\n"
              "[2 copies, 1000 B each, 1000 B reclaimable]\n"
              "    KEEP  /w/C/f.bin\n"
              "    dup   /w/A/f.bin\n");
}

// The report gives each member one line, so a raw line break in a name would split it in two.
// Backslashes are doubled so that a name holding a backslash and an "n" can't be taken for one
// with a real line break. The two-byte control character U+0085 is escaped by its code point,
// while ordinary UTF-8 letters such as the accented one pass unchanged.
TEST(DupsReport, ControlCharactersAndBackslashesInNamesAreEscapedOnTheirLine) {
    const struct {
        const char* name;
        const char* written;
    } cases[] = {
        {"two\nlines.bin", "two\\nlines.bin"},
        {"tab\there", "tab\\there"},
        {"cr\rhere", "cr\\rhere"},
        {"back\\slash", "back\\\\slash"},
        {"bell\x07.bin", "bell\\x07.bin"},
        {"del\x7f.bin", "del\\x7f.bin"},
        {"c1\xc2\x85.bin", "c1\\u0085.bin"},
        {"caf\xc3\xa9 ok.bin", "caf\xc3\xa9 ok.bin"},
    };
    for (const auto& c : cases) {
        const std::string path = std::string("/w/") + c.name;
        EXPECT_EQ(report_path_text(path), std::string("/w/") + c.written) << c.written;
        DupReport r;
        r.file_groups = {{{{"/w/kept.bin", 10, 0, true}, {path, 10, 0, false}}, 10, 10}};
        const std::string text = dup_report_text(r, 1, "/w", 0, false);
        // The member is one line of its own, after the kept copy's.
        EXPECT_NE(text.find(std::string("    KEEP  /w/kept.bin\n    dup   /w/") + c.written + "\n"),
                  std::string::npos)
            << c.written;
    }
}

// At most 40 folder groups and 60 file groups are listed, and each heading gives both the number
// shown and the full number. Near pairs have no limit.
TEST(DupsReport, GroupListsAreCappedPairsAreNot) {
    DupReport empty;
    const std::string none = dup_report_text(empty, 1, "/w", 0, true);
    EXPECT_TRUE(none.starts_with("Duplicate report for 1 location(s): /w\n"
                                 "Matching: quick (names, sizes and sampled contents)\n"))
        << none;
    EXPECT_NE(none.find("  near-duplicate projects: 0 pair(s)\n"), std::string::npos);
    // With nothing found, the near pair section and the remark on groups inside folders vanish,
    // while the folder and file headings stay with "top 0 of 0".
    EXPECT_EQ(none.find("== Near-duplicate"), std::string::npos);
    EXPECT_EQ(none.find("sit inside"), std::string::npos);
    EXPECT_NE(none.find("== Duplicate folders (top 0 of 0) ==\n\n== Duplicate files (top 0 of 0) "
                        "==\n"),
              std::string::npos);

    DupReport many;
    DupFolderGroup fg{{{"/a", 1, 0, 1, true}, {"/b", 1, 0, 1, false}}, 1, 1, 1};
    many.folder_groups.assign(45, fg);
    DupFileGroup g{{{"/a/f", 1, 0, true}, {"/b/f", 1, 0, false}}, 1, 1};
    many.file_groups.assign(61, g);
    many.near_pairs.assign(70, NearDupPair{"/a", "/b", 1, 1, 1, 0.75f, 3, 1, 0, 0});
    const std::string text = dup_report_text(many, 1, "/w", 0, false);
    auto count = [&](const std::string& needle) {
        std::size_t n = 0;
        for (std::size_t at = text.find(needle); at != std::string::npos;
             at = text.find(needle, at + 1))
            ++n;
        return n;
    };
    EXPECT_NE(text.find("== Duplicate folders (top 40 of 45) ==\n"), std::string::npos);
    EXPECT_NE(text.find("== Duplicate files (top 60 of 61) ==\n"), std::string::npos);
    // Only folder groups have a file count inside their brackets, so this counts those alone. The
    // next needle fits both kinds, 40 + 60 = 100, and each listed group has exactly one KEEP line.
    EXPECT_EQ(count(" files, "), 40u);
    EXPECT_EQ(count("[2 copies, "), 100u);
    EXPECT_EQ(count("% similar]"), 70u);
    EXPECT_EQ(count("    KEEP  "), 100u);
}

// The second and third cases differ inside: "5" is taken as a minimum and leaves no folder, while
// "-5" is a folder name that doesn't exist. Both end in the usage text on the error stream and
// status 1, before any report file is made.
TEST(DupsCommand, WithoutAnExistingFolderOnlyTheUsage) {
    TempTree tmp;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"5"}, {"-5"}, {tmp.path("missing").string(), "0"}}) {
        Output o = run_dups(args, tmp.root);
        EXPECT_EQ(o.err, usage);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.status, 1);
    }
    EXPECT_FALSE(std::filesystem::exists(tmp.path(dups_report_file_name)));
}

TEST(DupsCommand, ReportOnStandardOutputAndInTheTemporaryFolder) {
    // The expected report relies on files of equal size having equal contents. A and B match as
    // folders, 4000 bytes or 3.91 kB each, so their f.bin pair is only mentioned as sitting inside
    // them. The g.bin group has a third copy in C and is still listed, but without B's copy, which
    // the folder group already frees: 3000 bytes, not 6000.
    TempTree t{{"A/f.bin", 1000}, {"A/g.bin", 3000}, {"B/f.bin", 1000},
               {"B/g.bin", 3000}, {"C/g.bin", 3000}, {"C/h.bin", 5}};
    test::same_times(t.root);
    TempTree tmp;
    const std::string r = t.root.string();
    // The trailing slash does not show in the report, and r + "/A" lies inside the first location,
    // so its files must not be counted twice.
    Output o = run_dups({r + "/", r + "/A", "0"}, tmp.root);

    // A and B are one folder twice; full matching pairs the equal contents.
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(without_times(o.out),
              fmt::format("Duplicate report for 1 location(s): {0}\n"
                          "Matching: full (contents compared)\n"
                          "Scanned 6 files in Ts\n"
                          "TOTAL RECLAIMABLE: 6.84 kB\n"
                          "  duplicate folders: 1 group(s), 3.91 kB reclaimable\n"
                          "  duplicate files:   1 group(s), 2.93 kB reclaimable\n"
                          "  near-duplicate projects: 0 pair(s)\n"
                          "  (1 file group(s) sit inside the duplicate folders above)\n"
                          "\n"
                          "== Duplicate folders (top 1 of 1) ==\n"
                          "[2 copies, 3.91 kB each, 2 files, 3.91 kB reclaimable]\n"
                          "    KEEP  {0}/A\n"
                          "    dup   {0}/B\n"
                          "\n"
                          "== Duplicate files (top 1 of 1) ==\n"
                          "[2 copies, 2.93 kB each, 2.93 kB reclaimable]\n"
                          "    KEEP  {0}/A/g.bin\n"
                          "    dup   {0}/C/g.bin\n",
                          r));
    const std::filesystem::path file = tmp.path(dups_report_file_name);
    // The file must match standard output byte for byte, including the elapsed time.
    EXPECT_EQ(read_file(file), o.out);

    // The nested location is dropped; progress comes first, the file's name last.
    EXPECT_TRUE(o.err.starts_with(fmt::format("Scanning 1 location(s): {} ...\n"
                                              "  scanned {}: 6 files, 10.75 kB\n"
                                              "Scanned 6 files (10.75 kB) in ",
                                              r, r)))
        << o.err;
    EXPECT_NE(o.err.find("s. Finding duplicates (ignoring files under all files)...\n  ["),
              std::string::npos)
        << o.err;
    EXPECT_TRUE(o.err.ends_with(fmt::format("\nFull report written to: {}\n", file.string())))
        << o.err;
}

TEST(DupsCommand, ALinkPlantedAtTheReportsNameIsNotFollowed) {
    TempTree t{{"A/f.bin", 1000}, {"B/f.bin", 1000}};
    TempTree tmp{{"victim.txt", 6}};
    const std::string victim = read_file(tmp.path("victim.txt"));
    // The link has to be in place before the run, at the very name under which the command makes
    // its report file.
    std::filesystem::create_symlink(tmp.path("victim.txt"), tmp.path(dups_report_file_name));
    Output o = run_dups({t.root.string(), "0"}, tmp.root);
    EXPECT_EQ(read_file(tmp.path("victim.txt")), victim);
    // The link must also survive: the command neither writes through it nor replaces it with a
    // file of its own.
    EXPECT_TRUE(std::filesystem::is_symlink(tmp.path(dups_report_file_name)));
    // The report still goes to standard output; the closing line tells what went wrong.
    EXPECT_TRUE(o.out.starts_with("Duplicate report for 1 location(s): "));
    EXPECT_EQ(o.err.find("Full report written to"), std::string::npos);
    // This is the system's text for ELOOP, which open on Linux reports when O_NOFOLLOW meets a
    // link as the last part of the path.
    EXPECT_TRUE(o.err.ends_with(fmt::format("\nwrite {}: open: Too many levels of symbolic links\n",
                                            tmp.path(dups_report_file_name).string())))
        << o.err;
}

TEST(DupsCommand, RenamedCopiesAreFoundAndDifferentFilesOfOneNameAreNot) {
    TempTree t{{"A/holiday.jpg", 300000},
               {"B/IMG_0042.JPG", 300000},
               {"C/x/y/renamed", 300000},
               {"A/ssl.h", 4000},
               {"B/ssl.h", 4000}};
    // B/ssl.h is overwritten at the same size, so name and size still agree with A/ssl.h and only
    // the contents can tell the two apart.
    test::write_pattern_file(t.path("B/ssl.h"), 4000, 5);
    // This has to come after the write above, which gives the file a new modification time.
    test::same_times(t.root);
    TempTree tmp;
    Output o = run_dups({t.root.string(), "0"}, tmp.root);
    EXPECT_EQ(o.status, 0);
    const std::string r = t.root.string();
    // Three copies of 300000 bytes (292.97 kB) free two of them, 585.94 kB, even though the names
    // and extensions have nothing in common.
    EXPECT_NE(o.out.find(fmt::format("== Duplicate files (top 1 of 1) ==\n"
                                     "[3 copies, 292.97 kB each, 585.94 kB reclaimable]\n"
                                     "    KEEP  {0}/A/holiday.jpg\n"
                                     "    dup   {0}/B/IMG_0042.JPG\n"
                                     "    dup   {0}/C/x/y/renamed\n",
                                     r)),
              std::string::npos)
        << o.out;
    EXPECT_EQ(o.out.find("ssl.h"), std::string::npos) << o.out;
}

TEST(DupsProgram, ExitStatusTellsWhetherAReportWasMade) {
    TempTree t{{"A/f.bin", 1000}, {"B/f.bin", 1000}};
    std::filesystem::create_directory(t.path("empty"));
    TempTree tmp;
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // One readable folder among the locations is enough for status 0, even an empty one. Status 1
    // means that nothing could be read or no folder was named.
    const std::vector<Case> cases = {
        {{t.root.string(), "0"}, 0},
        {{t.path("empty").string(), "0"}, 0}, // read, and nothing in it
        {{t.path("missing").string(), "0"}, 1},
        {{"5"}, 1},
        // It exists, but there is no folder to read.
        {{t.path("A/f.bin").string(), "0"}, 1},
        {{t.path("A/f.bin").string(), t.path("B").string(), "0"}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{test::program_path(), "--dups"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // TMPDIR keeps the program's report file inside the test's folder. Leak detection is off
        // because the sanitizer would end a leaking program with an exit status of its own, hiding
        // the one tested here.
        std::optional<test::CommandOutput> out =
            test::run_command(argv, {"TMPDIR=" + tmp.root.native(), "ASAN_OPTIONS=detect_leaks=0"});
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->exit_code, c.status) << fmt::format("{}", fmt::join(c.args, " "));
    }
}

// An existing file gets past the check that prints the usage and fails only at the scan, hence the
// different message. No report file may be left behind.
TEST(DupsCommand, ALocationThatIsNotAFolderMakesNoReport) {
    TempTree t{{"A/f.bin", 1000}};
    TempTree tmp;
    Output o = run_dups({t.path("A/f.bin").string(), "0"}, tmp.root);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.err.ends_with("No location could be read.\n")) << o.err;
    EXPECT_FALSE(std::filesystem::exists(tmp.path(dups_report_file_name)));
}

TEST(DupsCommand, AFolderThatCannotBeOpenedMakesNoReport) {
    // Permission bits don't stop root from reading, so the failure tested here can't be brought
    // about.
    if (geteuid() == 0) GTEST_SKIP() << "root reads a folder of mode 000";
    TempTree t{{"locked/f.bin", 1000}, {"locked/g.bin", 1000}};
    TempTree tmp;
    std::filesystem::permissions(t.path("locked"), std::filesystem::perms::none);
    Output o = run_dups({t.path("locked").string(), "0"}, tmp.root);
    // The permissions are given back before the checks, as a folder of mode 000 can't be listed to
    // remove what it holds.
    std::filesystem::permissions(t.path("locked"), std::filesystem::perms::owner_all);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.err.ends_with("No location could be read.\n")) << o.err;
}
