// project.json: what reads, what does not, the exact bytes written, and writes that fail or
// meet files of the user's own.
#include "projects/project_json.hpp"

#include "platform/fs.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <random>
#include <sstream>

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, so
// a comparison with expected content fails instead of throwing.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The argument goes between the brackets unchanged, so it may be one version or several separated
// by commas.
std::string with_version(std::string_view version) {
    return std::string(R"({"schema": 1, "versions": [)") + std::string(version) + "]}";
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    // Directory iteration has no set order, so the names are sorted to be comparable with a fixed
    // list.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(ProjectJson, ReadingRules) {
    struct Case {
        const char* what;
        std::string text;
        bool reads;
    };
    // Inside the top-level object, n nested arrays reach depth n + 1.
    const std::string depth129 = std::string(128, '[') + std::string(128, ']');
    const std::string depth128 = std::string(127, '[') + std::string(127, ']');
    // Many cases come in pairs around a limit. A size of 18446744073709551615 fits 64 bits and is
    // read, one more is refused; a version array may have 23 elements, one for each field, and not
    // 24. Repeated keys are refused for known fields but accepted for unknown ones.
    const Case cases[] = {
        // refused
        {"byte-order mark", "\xEF\xBB\xBF{\"schema\": 1}", false},
        {"field key twice, same value", with_version(R"({"dir_name": "a", "dir_name": "a"})"),
         false},
        {"schema twice", R"({"schema": 1, "schema": 1})", false},
        {"size -1", with_version(R"({"size": -1})"), false},
        {"size -0", with_version(R"({"size": -0})"), false},
        {"size 1.5", with_version(R"({"size": 1.5})"), false},
        {"size 1e3", with_version(R"({"size": 1e3})"), false},
        {"size 2^64", with_version(R"({"size": 18446744073709551616})"), false},
        {"size as a string", with_version(R"({"size": "7"})"), false},
        {"null text", with_version(R"({"tag": null})"), false},
        {"flag as a number", with_version(R"({"detached": 0})"), false},
        {"versions null", R"({"schema": 1, "versions": null})", false},
        {"versions an object", R"({"schema": 1, "versions": {}})", false},
        {"a version as a string", with_version(R"("a")"), false},
        {"schema missing", R"({"name": "x"})", false},
        {"schema 2", R"({"schema": 2})", false},
        {"schema 2^32", R"({"schema": 4294967296})", false},
        {"trailing text", R"({"schema": 1} x)", false},
        {"24-element version",
         with_version(R"(["a","","","",0,0,0,0,0,"","","","","",false,false,false,"",false,"",
                         false,"","",1])"),
         false},
        {"invalid UTF-8", "{\"schema\": 1, \"name\": \"\xC3\x28\"}", false},
        {"invalid UTF-8 in an extra key", "{\"schema\": 1, \"x\xFF\": 1}", false},
        {"depth 129 in an extra key", R"({"schema": 1, "x": )" + depth129 + "}", false},
        {"top level array too long", R"([1, "", "", "", 0, [], 7])", false},
        // read
        {"only schema", R"({"schema":1})", true},
        {"two-string version", with_version(R"(["a", "009"])"), true},
        {"23-element version",
         with_version(R"(["a","","","",0,0,0,18446744073709551615,0,"","","","","",false,false,
                         false,"",false,"",false,"",""])"),
         true},
        {"project as an array", R"([1, "n", "e", "{name}", 5, [["a"]]])", true},
        {"unknown key repeated", R"({"schema": 1, "x": 1, "x": [2], "Schema": 3})", true},
        {"nested extra keys",
         with_version(R"({"dir_name": "a", "extra": [{"k": [1, {"k": null}]}, {"k": 2}]})"),
         true},
        {"depth 128 in an extra key", R"({"schema": 1, "x": )" + depth128 + "}", true},
        {"white space around", " \r\n\t{\"schema\": 1}\n\t\r ", true},
    };
    for (const Case& c : cases) {
        std::optional<Project> p = parse_project_json(c.text);
        // Parsing alone does not settle it: the parser can return a project with another schema
        // number, as the next test shows with 4294967295. A text counts as read here when it
        // parses and its schema is 1.
        const bool reads = p && p->schema == 1;
        EXPECT_EQ(reads, c.reads) << c.what;
    }
}

TEST(ProjectJson, DefaultsKeysAndArrayForms) {
    // The three versions cover an object with a key in the wrong case, a short array filled by
    // position, and an object without a name.
    std::optional<Project> p = parse_project_json(with_version(
        R"({"dir_name": "MyGame.001", "DIR_NAME": "other"}, ["a", "009"], {"size": 18446744073709551615})"));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->versions.size(), 3u);
    EXPECT_EQ(p->versions[0], Version{.dir_name = "MyGame.001"}); // other case: an extra key
    // The array gives the first two fields in order. Comparing the whole Version also checks that
    // the remaining fields keep their defaults.
    EXPECT_EQ(p->versions[1], (Version{.dir_name = "a", .version = "009"}));
    EXPECT_EQ(p->versions[2].size, 18446744073709551615u);
    EXPECT_EQ(p->name, "");
    EXPECT_EQ(p->last_scanned, 0u);

    std::optional<Project> a = parse_project_json(R"([1, "n", "e", "{name}", 5, [["a"]]])");
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, (Project{.schema = 1, .name = "n", .engine = "e", .naming = "{name}",
                           .last_scanned = 5, .versions = {Version{.dir_name = "a"}}}));
    // This is the largest value of 32 bits, and it is kept as read. One more, 4294967296, is among
    // the refused cases above.
    EXPECT_EQ(parse_project_json(R"({"schema": 4294967295})")->schema, 4294967295u);
    // The index is the field's place in the array form, counted from 0, so the last of the 23
    // fields has index 22. The lookup is exact about case, like the keys.
    EXPECT_EQ(version_field_index("dir_name"), 0u);
    EXPECT_EQ(version_field_index("patch_base"), 22u);
    EXPECT_EQ(version_field_index("Dir_name"), std::nullopt);
}

// Both goldens are what Python's json.dumps(json.loads(golden), indent=2, ensure_ascii=False)
// gives back, byte for byte.
TEST(ProjectJson, WrittenBytesAreTheGoldenLayout) {
    const Project empty{.schema = 1,
                        .name = "Spiel\t\u00c4",
                        .engine = "Godot",
                        .naming = "{name}.{version}",
                        .last_scanned = 1700000000};
    // An empty list stays on one line as [], the tab is escaped while the two-byte letter is
    // written as itself, and no newline follows the last brace.
    EXPECT_EQ(project_json_text(empty).value(), "{\n"
                                                "  \"schema\": 1,\n"
                                                "  \"name\": \"Spiel\\t\u00c4\",\n"
                                                "  \"engine\": \"Godot\",\n"
                                                "  \"naming\": \"{name}.{version}\",\n"
                                                "  \"last_scanned\": 1700000000,\n"
                                                "  \"versions\": []\n"
                                                "}");

    // The description gathers the characters with special treatment: quotes and backslash, a slash
    // that stays unescaped, a control character without a short escape, DEL, and the ones that
    // have short escapes.
    Project one{.schema = 1, .name = "G"};
    one.versions.push_back({.dir_name = "G.001",
                            .description = "a \"q\" \\ /\x01\x7f\b\f\n\r",
                            .size = 18446744073709551615u,
                            .is_current = true});
    EXPECT_EQ(project_json_text(one).value(), R"({
  "schema": 1,
  "name": "G",
  "engine": "",
  "naming": "",
  "last_scanned": 0,
  "versions": [
    {
      "dir_name": "G.001",
      "version": "",
      "display_name": "",
      "description": "a \"q\" \\ /\u0001)" "\x7f" R"(\b\f\n\r",
      "created": 0,
      "scanned": 0,
      "mtime": 0,
      "size": 18446744073709551615,
      "files": 0,
      "engine_version": "",
      "project_version": "",
      "version_source": "",
      "parent": "",
      "parent_inferred": "",
      "detached": false,
      "inferred_detached": false,
      "is_current": true,
      "tag": "",
      "archived": false,
      "archive": "",
      "patched": false,
      "patch": "",
      "patch_base": ""
    }
  ]
})");
    EXPECT_EQ(parse_project_json(project_json_text(one).value()), one);

    // The byte 0xff cannot occur in UTF-8, so there is no valid JSON text for this name and the
    // writer has to return an error.
    Project bad{.schema = 1, .name = "\xff"};
    Result<std::string> r = project_json_text(bad);
    ASSERT_FALSE(r);
    // rfind with position 0 can match at the start alone, so a result of 0 means that the text
    // begins with this prefix.
    EXPECT_EQ(r.error().text.rfind("serialize project.json: ", 0), 0u) << r.error().text;
}

TEST(ProjectJson, WriteRecreatesTwkAndRoundTrips) {
    TempTree t{{"proj/", 0}};
    const fs::path folder = t.path("proj");
    const Project p{.schema = 1, .name = "Caf\u00e9", .versions = {{.dir_name = "\u00e9.001"}}};
    ASSERT_TRUE(write_project_json(folder, p));
    EXPECT_EQ(read_project_json(folder), p);
    // The folder holds nothing but the finished file, so whatever the write used on the way has
    // been cleared up.
    EXPECT_EQ(entries(folder / ".twk"), std::vector<std::string>{"project.json"});

    // The second write meets a project folder without ".twk" although an earlier write had made
    // it, so the folder has to be created on each write that finds it missing.
    fs::remove_all(folder / ".twk");
    ASSERT_TRUE(write_project_json(folder, p));
    EXPECT_TRUE(fs::is_regular_file(folder / ".twk" / "project.json"));

    // The text is valid JSON with an unsupported schema. Reading from the folder gives nothing,
    // the same answer as for a missing folder.
    put(folder / ".twk" / "project.json", R"({"schema": 2})");
    EXPECT_EQ(read_project_json(folder), std::nullopt);
    EXPECT_EQ(read_project_json(t.path("missing")), std::nullopt);

    // .twk is a file: the folder cannot be made.
    put(t.path("flat/.twk"), "x");
    Result<void> w = write_project_json(t.path("flat"), p);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().text.rfind("create .twk folder: ", 0), 0u) << w.error().text;
}

TEST(ProjectJson, AFileIsReadInPiecesAsItsBytesWouldBe) {
    TempTree t{{"proj/", 0}};
    const fs::path folder = t.path("proj");
    const fs::path file = folder / ".twk" / "project.json";
    // 400 versions written by the program: several of the reader's pieces, with texts, numbers
    // and two-byte characters cut by their ends.
    Project p{.schema = 1, .name = "G", .last_scanned = 1'700'000'000};
    for (int i = 0; i < 400; ++i)
        p.versions.push_back(
            {.dir_name = "G.\u00e9" + std::to_string(1000 + i),
             .description = std::string(static_cast<std::size_t>(i % 97), 'x') + "\u00fc\t\"",
             .size = 123'456'789'012u + static_cast<u64>(i),
             .parent = i ? "G.\u00e9" + std::to_string(999 + i) : ""});
    ASSERT_TRUE(write_project_json(folder, p));
    // The file has to exceed 3 * 65536 = 196608 bytes, or the reads below would not cross enough
    // piece boundaries to prove anything.
    ASSERT_GT(fs::file_size(file), 3u * 65536);
    EXPECT_EQ(read_project_json_file(file), p);
    EXPECT_EQ(read_project_json(folder), p);

    // Compact versions, more than the room the file's size reserves for written ones.
    std::string compact = R"({"schema":1,"versions":[)";
    // Each version takes 11 bytes here with its comma, far less than a written one with all 23
    // keys. An estimate from the file size is therefore too low, and the list has to grow past it
    // without losing entries.
    for (int i = 0; i < 5000; ++i) compact += i ? R"(,{"size":7})" : R"({"size":7})";
    // The closing "]}" is added to a copy for this file. The string itself stays unclosed and
    // serves below as the file that was cut short.
    put(file, compact + "]}");
    std::optional<Project> many = read_project_json_file(file);
    ASSERT_TRUE(many);
    ASSERT_EQ(many->versions.size(), 5000u);
    EXPECT_EQ(many->versions.back().size, 7u);
    // The same bytes go through the in-memory parser, so both ways of reading have to agree on all
    // 5000 versions.
    EXPECT_EQ(parse_project_json(slurp(file)), many);

    // What the bytes would not give, the file does not either.
    put(file, compact); // cut short
    EXPECT_EQ(read_project_json_file(file), std::nullopt);
    put(file, "\xEF\xBB\xBF{\"schema\": 1}");
    EXPECT_EQ(read_project_json_file(file), std::nullopt);
    put(file, R"({"schema": 1} x)");
    EXPECT_EQ(read_project_json_file(file), std::nullopt);
    // Opening a folder for reading can succeed on POSIX systems, so this case is separate from the
    // missing file. Both give an empty result.
    EXPECT_EQ(read_project_json_file(folder / ".twk"), std::nullopt) << "a folder";
    EXPECT_EQ(read_project_json_file(t.path("missing")), std::nullopt);
}

TEST(ProjectJson, FailedRenameKeepsTheOldFileAndLeavesNoTemporaryFile) {
    TempTree t{{"proj/", 0}};
    const fs::path folder = t.path("proj");
    // A folder where project.json should be: it is not replaced.
    put(folder / ".twk" / "project.json" / "old", "old");
    Result<void> w = write_project_json(folder, Project{.schema = 1});
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().text, "write project.json: replace: not a regular file");
    // The failure comes at the replacing step, when the new content may already be in a temporary
    // file. The listing shows that none remains.
    EXPECT_EQ(entries(folder / ".twk"), std::vector<std::string>{"project.json"});
    EXPECT_EQ(slurp(folder / ".twk" / "project.json" / "old"), "old");
}

TEST(ProjectJson, UsersOwnTemporaryNamesAreUntouched) {
    TempTree t{{"proj/", 0}};
    const fs::path folder = t.path("proj");
    put(folder / ".twk" / "project.tmp", "mine");
    put(t.path("elsewhere"), "target");
    // A link is the harder case: opening version.tmp for writing would follow it and overwrite the
    // file outside ".twk". The target's content is therefore checked, and so is the link's
    // presence in the listing.
    fs::create_symlink(t.path("elsewhere"), folder / ".twk" / "version.tmp");
    ASSERT_TRUE(write_project_json(folder, Project{.schema = 1}));
    EXPECT_EQ(slurp(folder / ".twk" / "project.tmp"), "mine");
    EXPECT_EQ(slurp(t.path("elsewhere")), "target");
    EXPECT_EQ(entries(folder / ".twk"),
              (std::vector<std::string>{"project.json", "project.tmp", "version.tmp"}));
}

TEST(ProjectJson, VersionChildPathTakesOnePlainName) {
    const fs::path folder = "/p/proj";
    // Joined to the folder, these names would lead to the folder itself, out of it, deeper into it
    // or into the program's own ".twk".
    for (const char* bad : {"", ".", "..", ".twk", "/abs", "a/b", "../x", "a/"})
        EXPECT_EQ(version_child_path(folder, bad), std::nullopt) << bad;
    // The explicit length carries the NUL into the call. Without it the view would end after "a",
    // which is an acceptable name.
    EXPECT_EQ(version_child_path(folder, std::string_view("a\0b", 3)), std::nullopt);
    EXPECT_EQ(version_child_path(folder, "G.001"), fs::path("/p/proj/G.001"));
    // The comparison with ".twk" is by exact case, so this one counts as an ordinary name. Three
    // dots are ordinary too, as just "." and ".." have a meaning in a path.
    EXPECT_EQ(version_child_path(folder, ".TWK"), fs::path("/p/proj/.TWK"));
    EXPECT_EQ(version_child_path(folder, "...").value(), fs::path("/p/proj/..."));
}

TEST(ProjectJson, StoredSizeCountsTheStoredFile) {
    TempTree t{{"proj/G.zip", 300}, {"proj/G.patch.zip", 40}, {"outside.zip", 999}};
    const fs::path folder = t.path("proj");
    struct Case {
        Version v;
        u64 expected;
    };
    // A patch file goes before an archive, so the version with both gives 40 and not 300. The
    // recorded size of 7 is the answer when the flag is off, the name is empty or the file is
    // gone, and also when the name leads outside the project, where 999 would show that it was
    // followed.
    const Case cases[] = {
        {{.size = 7}, 7},
        {{.size = 7, .archived = true, .archive = "G.zip"}, 300},
        {{.size = 7, .archived = true, .archive = "gone.zip"}, 7},
        {{.size = 7, .archived = true, .archive = ""}, 7},
        {{.size = 7, .archived = false, .archive = "G.zip"}, 7},
        {{.size = 7, .archived = true, .archive = "G.zip", .patched = true,
          .patch = "G.patch.zip"},
         40},
        {{.size = 7, .patched = true, .patch = "../outside.zip"}, 7},
        {{.size = 7, .patched = true, .patch = t.path("outside.zip").string()}, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stored_size(folder, c.v), c.expected) << c.v.archive << " " << c.v.patch;
}

TEST(ProjectJson, SortVersionsByNameBytesStable) {
    Project p;
    for (const char* n : {"b", "B", "a", "\xc3\xa9", "ab", "a"})
        p.versions.push_back({.dir_name = n, .version = std::to_string(p.versions.size())});
    sort_versions(p);
    std::vector<std::string> got;
    for (const Version& v : p.versions) got.push_back(v.dir_name + ":" + v.version);
    // Upper case comes before lower case by byte value, and 0xc3 comes last, which holds only if
    // bytes are compared as unsigned. The equal names keep their order, 2 before 5.
    EXPECT_EQ(got, (std::vector<std::string>{"B:1", "a:2", "a:5", "ab:4", "b:0", "\xc3\xa9:3"}));
}

TEST(ProjectJson, VersionCountIsBounded) {
    // An empty array is the shortest version there is, with every field at its default, so the
    // text stays small even at the limit.
    auto many = [](std::size_t n) {
        std::string s = R"({"schema": 1, "versions": [)";
        for (std::size_t i = 0; i < n; ++i) s += i ? ",[]" : "[]";
        return s + "]}";
    };
    // The limit itself is accepted and one more is refused, so the bound is inclusive.
    EXPECT_EQ(parse_project_json(many(project_version_limit))->versions.size(),
              project_version_limit);
    EXPECT_EQ(parse_project_json(many(project_version_limit + 1)), std::nullopt);

    // Room is reserved for the versions from the brackets of the input; brackets inside texts
    // count too, and the room they took beyond the versions read is given back.
    const std::string braces(100'000, '{');
    std::optional<Project> p = parse_project_json(
        R"({"schema": 1, "name": ")" + braces + R"(", "versions": [{"dir_name": "a"}, []]})");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, braces);
    ASSERT_EQ(p->versions.size(), 2u);
    EXPECT_EQ(p->versions[0].dir_name, "a");
    EXPECT_LE(p->versions.capacity(), 20u);
}

// The writer against nlohmann/json's dump with two-space indents, the format the reader was
// made for, on texts of every kind of character.
TEST(ProjectJson, WrittenBytesAreNlohmannsDump) {
    // The fixed seed gives the same texts on every run, so a failing round can be repeated.
    std::mt19937_64 rng(55);
    const std::vector<std::string> pieces = {
        "a", "Z", " ", "/", "\"", "\\", "\x7f", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
        "{name}", "\u00a0"};
    auto text = [&] {
        std::string s;
        // A text has 0 to 11 parts, about a quarter of them control characters. Empty texts and
        // neighbouring escapes thus occur as well.
        for (std::size_t n = rng() % 12; n > 0; --n) {
            if (rng() % 4 == 0)
                s += static_cast<char>(rng() % 0x20); // every control character, NUL too
            else
                s += pieces[rng() % pieces.size()];
        }
        return s;
    };
    for (int round = 0; round < 200; ++round) {
        // The schema may be 0, 1 or 2, since writing and parsing keep the number as it is. Numbers
        // straight from the generator use the full 64 bits.
        Project p{.schema = static_cast<u32>(rng() % 3),
                  .name = text(),
                  .engine = text(),
                  .naming = text(),
                  .last_scanned = rng()};
        // Zero to three versions, so the empty list with its one-line form takes part too.
        for (std::size_t n = rng() % 4; n > 0; --n) {
            Version v{.dir_name = text(), .version = text(), .description = text()};
            v.size = rng();
            v.files = rng() % 1000;
            v.is_current = rng() % 2;
            v.tag = text();
            v.patch_base = text();
            p.versions.push_back(std::move(v));
        }
        // ordered_json keeps keys in the order they are added, where the plain json type would
        // sort them by name. The assignments below therefore have to follow the order in which the
        // writer puts the fields, and a new field belongs at the same place in both.
        nlohmann::ordered_json j;
        j["schema"] = p.schema;
        j["name"] = p.name;
        j["engine"] = p.engine;
        j["naming"] = p.naming;
        j["last_scanned"] = p.last_scanned;
        j["versions"] = nlohmann::ordered_json::array();
        for (const Version& v : p.versions) {
            nlohmann::ordered_json o = nlohmann::ordered_json::object();
            o["dir_name"] = v.dir_name;
            o["version"] = v.version;
            o["display_name"] = v.display_name;
            o["description"] = v.description;
            o["created"] = v.created;
            o["scanned"] = v.scanned;
            o["mtime"] = v.mtime;
            o["size"] = v.size;
            o["files"] = v.files;
            o["engine_version"] = v.engine_version;
            o["project_version"] = v.project_version;
            o["version_source"] = v.version_source;
            o["parent"] = v.parent;
            o["parent_inferred"] = v.parent_inferred;
            o["detached"] = v.detached;
            o["inferred_detached"] = v.inferred_detached;
            o["is_current"] = v.is_current;
            o["tag"] = v.tag;
            o["archived"] = v.archived;
            o["archive"] = v.archive;
            o["patched"] = v.patched;
            o["patch"] = v.patch;
            o["patch_base"] = v.patch_base;
            j["versions"].push_back(std::move(o));
        }
        Result<std::string> ours = project_json_text(p);
        ASSERT_TRUE(ours) << ours.error().text;
        // The assertions stop at the first difference and print the round. The check after it
        // reads the text back, so an escape that matches the library but does not parse to the
        // same character is caught as well.
        ASSERT_EQ(ours.value(), j.dump(2)) << round;
        ASSERT_EQ(parse_project_json(ours.value()), p) << round;
    }
}

// What the reader would refuse is never written: more versions than a project may hold, or a
// file larger than a project.json may be.
TEST(ProjectJson, TheWriterRefusesWhatTheReaderWould) {
    TempTree t;
    Project many{.schema = 1};
    // One version over the limit, all with default fields, so the count and not the size of the
    // file is what gets refused.
    many.versions.resize(project_version_limit + 1);
    Result<void> w = write_project_json(t.root, many);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().text,
              "serialize project.json: 100001 versions, more than the 100000 a project may hold");
    Project large{.schema = 1, .name = "G"};
    // The description alone has as many bytes as the whole file may have. The keys and quotes
    // around it push the text over the limit.
    large.versions.push_back({.dir_name = "a", .description = std::string(project_json_size_limit, 'x')});
    w = write_project_json(t.root, large);
    ASSERT_FALSE(w);
    // The text is cut to 80 characters for the failure output, which stays readable even if the
    // error held something large.
    EXPECT_EQ(w.error().text.rfind("serialize project.json: ", 0), 0u) << w.error().text.substr(0, 80);
    EXPECT_NE(w.error().text.find("more than the 128 MiB a project.json may take"), std::string::npos);
    // Both refusals come before any file is in place, so after two failed writes there is still no
    // project.json.
    EXPECT_FALSE(fs::exists(t.path(".twk/project.json")));
    // At the limit both ways: written, and read back.
    many.versions.resize(project_version_limit);
    // Dropping the one surplus version is enough for the same project to be written. Reading it
    // back shows that writer and reader use the same bound.
    ASSERT_TRUE(write_project_json(t.root, many));
    std::optional<Project> back = read_project_json(t.root);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->versions.size(), project_version_limit);
}
