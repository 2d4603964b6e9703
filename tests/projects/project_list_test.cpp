// projects.bin, project keys, the panel rows and the search for marked projects in a scan.
#include "projects/project_list.hpp"

#include "core/paths.hpp"
#include "projects/project_json.hpp"
#include "scan/scan.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;

namespace {

// Takes the text's bytes as they stand with no terminator added, so "\xff" gives the single byte
// 0xff, which is not valid UTF-8.
std::vector<u8> bytes_from(std::string_view s) { return {s.begin(), s.end()}; }

// Puts the lowest byte first: shifting by 8 * i and casting keeps one byte a turn, so le64(3) is
// 03 followed by seven 00 bytes.
std::vector<u8> le64(u64 v) {
    std::vector<u8> out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<u8>(v >> (8 * i)));
    return out;
}

std::vector<u8> cat(std::initializer_list<std::vector<u8>> parts) {
    std::vector<u8> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

fs::path list_file() { return *app_data_dir() / "projects.bin"; }

// ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper: the
// calling test is marked failed but runs on.
void make_project(const fs::path& folder, const Project& p = {.schema = 1}) {
    ASSERT_TRUE(write_project_json(folder, p));
}

} // namespace

TEST(ProjectList, DecodeCases) {
    using List = std::vector<std::string>;
    // The format is a 64-bit count, then a 64-bit length and that many bytes for each entry. This
    // one takes 8 + 8 + 3 = 19 bytes.
    const std::vector<u8> one = cat({le64(1), le64(3), bytes_from("abc")});
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        List expected;
    };
    // Decoding is all or nothing: a count of 2 with one good entry gives an empty list, not "abc",
    // and one bad string drops its good neighbour. Bytes after the last counted entry are ignored.
    // The huge count also rules out reserving room for the count before checking it against the
    // data.
    const Case cases[] = {
        {"0 bytes", {}, {}},
        {"7 bytes", std::vector<u8>(7, 0), {}},
        {"empty list", le64(0), {}},
        {"one entry", one, {"abc"}},
        {"trailing bytes", cat({one, bytes_from("xyz")}), {"abc"}},
        {"count past the data", cat({le64(2), le64(3), bytes_from("abc")}), {}},
        {"huge count", cat({le64(~u64{0}), le64(3), bytes_from("abc")}), {}},
        {"length past the end", cat({le64(1), le64(4), bytes_from("abc")}), {}},
        {"invalid UTF-8 drops all",
         cat({le64(2), le64(1), bytes_from("a"), le64(1), bytes_from("\xff")}), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_project_list(c.bytes), c.expected) << c.what;
    EXPECT_EQ(encode_project_list({"abc"}), one);
    // An empty list is still written as a count of zero, eight bytes, and not as an empty file.
    EXPECT_EQ(encode_project_list({}), le64(0));
}

TEST(ProjectList, LoadSaveAddForget) {
    // This expects no stored entries at the start, so the test depends on a data folder that
    // earlier tests have not filled.
    EXPECT_EQ(load_project_list(), std::vector<std::string>{});
    EXPECT_TRUE(add_known_projects({"/g/Game", "/g/game", "/g/Game"}));
    // The second "/g/Game" is dropped within the same call, while "/g/game" stays because keys are
    // compared by their exact text here. Entries keep the order in which they were added.
    EXPECT_EQ(load_project_list(), (std::vector<std::string>{"/g/Game", "/g/game"}));
    const auto written = fs::last_write_time(list_file());

    // Nothing new: nothing written.
    fs::last_write_time(list_file(), written - std::chrono::hours(1));
    // The file's time was set back an hour first, so a rewrite would show even where file times
    // are too coarse to tell two quick writes apart.
    EXPECT_FALSE(add_known_projects({"/g/game"}));
    forget_project("/g/none");
    EXPECT_EQ(fs::last_write_time(list_file()), written - std::chrono::hours(1));

    EXPECT_TRUE(add_known_projects({"/g/Game/"})); // another text, another entry
    forget_project("/g/Game");
    EXPECT_EQ(load_project_list(), (std::vector<std::string>{"/g/game", "/g/Game/"}));

    // A path that is not UTF-8 has no key and is never stored.
    EXPECT_FALSE(add_known_projects({fs::path("/g/\xff")}));
    EXPECT_EQ(load_project_list().size(), 2u);

    // A damaged file reads as empty; the next addition writes over it.
    put(list_file(), "\x05");
    // One byte is shorter than the eight-byte count, so there is nothing to decode.
    EXPECT_EQ(load_project_list(), std::vector<std::string>{});
    EXPECT_TRUE(add_known_projects({"/new"}));
    EXPECT_EQ(load_project_list(), std::vector<std::string>{"/new"});
    // Saved through a temporary file: nothing else is left in the data folder.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(*app_data_dir())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"projects.bin"});
}

TEST(ProjectList, KeysOnBothRules) {
    EXPECT_EQ(display_path("\\\\?\\D:\\Work\\Proj", PathStyle::Windows), "D:\\Work\\Proj");
    EXPECT_EQ(display_path("\\\\?\\UNC\\server\\share\\Proj", PathStyle::Windows),
              "\\\\?\\UNC\\server\\share\\Proj");
    EXPECT_EQ(display_path("C:\\Games", PathStyle::Windows), "C:\\Games");
    EXPECT_EQ(display_path("/x/\\\\?\\y"), "/x/\\\\?\\y");
    EXPECT_EQ(project_path_key("/a/b/"), "/a/b/");

    struct Case {
        const char* a;
        const char* b;
        bool windows, host;
    };
    // The Windows rule ignores case for ASCII letters only, so the two forms of the umlaut differ,
    // and a trailing separator still makes another key. The host rule expected here compares case
    // as well.
    const Case cases[] = {
        {"C:\\Games\\Proj", "c:\\games\\proj", true, false},
        {"C:\\Games\\Proj", "C:\\Games\\Proj\\", false, false},
        {"C:\\Spiel\\\u00c4", "C:\\Spiel\\\u00e4", false, false},
        {"/g/Game", "/g/Game", true, true},
        {"/g/Game", "/g/game", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(project_keys_match(c.a, c.b, PathStyle::Windows), c.windows) << c.a << c.b;
        EXPECT_EQ(project_keys_match(c.a, c.b), c.host) << c.a << c.b;
    }
}

TEST(ProjectList, RowsNameNoteAndUsage) {
    TempTree t{{"plain/", 0}, {"named/G.zip", 100}};
    make_project(t.path("named"),
                 {.schema = 1,
                  .name = "My Game",
                  .versions = {{.dir_name = "G.001", .size = 5},
                               {.dir_name = "G.002", .size = 9, .archived = true, .archive = "G.zip"},
                               {.dir_name = "G.003", .size = 11, .archived = true,
                                .archive = "deleted.zip"}}});
    // The name is a space and an ideographic space. Trimming must know both to find it blank and
    // fall back to the folder's name.
    make_project(t.path("blank"), {.schema = 1, .name = " \u3000"});
    put(t.path("schema2/.twk/project.json"), R"({"schema": 2, "name": "x"})");
    const std::vector<std::string> keys = {t.path("named"), t.path("blank"), t.path("schema2"),
                                           t.path("plain"), t.path("gone")};
    const std::vector<ProjectListRow> rows = project_list_rows(keys);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].name, "My Game");
    EXPECT_EQ(rows[0].folder, t.path("named"));
    EXPECT_EQ(rows[0].note, "");
    EXPECT_EQ(rows[0].versions, 3u);
    // The unarchived version counts its recorded 5. The second counts the zip's real 100 bytes
    // instead of its recorded 9, and the third falls back to 11 because its zip does not exist.
    EXPECT_EQ(rows[0].disk_usage, 5u + 100u + 11u);
    EXPECT_EQ(rows[1].name, "blank");
    EXPECT_EQ(rows[1].versions, 0u);
    for (std::size_t i : {2, 3, 4}) {
        EXPECT_EQ(rows[i].note, "project.json missing or broken") << i;
        EXPECT_EQ(rows[i].disk_usage, 0u);
    }
    // The "x" in the file is not used, since a schema that is not accepted makes the whole file
    // count as broken.
    EXPECT_EQ(rows[2].name, "schema2");
}

TEST(ProjectList, FindMarkedProjectsInAScan) {
    // "flat" has .twk as a file and "caps" has it in capitals, so neither is a project. "broken"
    // has the folder but no readable metadata, so it is found with has_metadata false.
    TempTree t{{"top/v1/a.txt", 3}, {"top/v1/.twk/", 0}, {"flat/.twk", 4}, {"caps/.TWK/", 0},
               {"a/deep/Game/v/x", 1}, {"a/deep/game/v/x", 1}, {"broken/.twk/project.json", 2}};
    make_project(t.path("top"));          // holds a nested project in its version folder
    make_project(t.path("a/deep/Game"));
    // Differs from the folder above only in case, so the test needs a case-sensitive file system.
    make_project(t.path("a/deep/game"));
    const fs::path odd = t.root / fs::path("odd\xff");
    make_project(odd / "inner");

    auto scan = [](const fs::path& root) {
        JobProgress progress;
        return find_marked_projects(root, scan_folder(root, root.string(), progress));
    };
    // Found paths are canonical, so the expected ones must be too: where the temporary folder is
    // reached through a link, t.root itself would not match.
    const fs::path base = fs::canonical(t.root);
    std::vector<MarkedProject> found = scan(t.root);
    // Sorted so that the comparison does not depend on the order in which the search finds
    // projects.
    std::sort(found.begin(), found.end(),
              [](const MarkedProject& a, const MarkedProject& b) { return a.path < b.path; });
    const std::vector<MarkedProject> expected = {
        {base / "a/deep/Game", true}, {base / "a/deep/game", true}, {base / "broken", false},
        {base / fs::path("odd\xff") / "inner", true},
        {base / "top", true}};
    EXPECT_EQ(found, expected);

    // The scanned folder itself counts; nothing inside it is looked at.
    EXPECT_EQ(scan(t.path("top")),
              (std::vector<MarkedProject>{{fs::canonical(t.path("top")), true}}));

    // Only readable projects with UTF-8 paths join the list.
    std::vector<fs::path> readable;
    for (const MarkedProject& m : found)
        if (m.has_metadata) readable.push_back(m.path);
    // Four paths go in and three are stored: the one below "odd\xff" has no key. One refused path
    // does not stop the others, and the result is still true.
    EXPECT_TRUE(add_known_projects(readable));
    EXPECT_EQ(load_project_list(),
              (std::vector<std::string>{base / "a/deep/Game", base / "a/deep/game", base / "top"}));
}
