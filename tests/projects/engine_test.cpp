// Engine detection on small version folders, and the text readers of the engine files.
#include "projects/engine.hpp"

#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <utility>
#include <vector>

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;

namespace {

// A relative path and its content; a path ending in "/" is a folder.
using Files = std::vector<std::pair<std::string, std::string>>;

// Creates the root even for an empty list, so the "empty folder" case looks at a folder that
// exists.
void fill(const fs::path& root, const Files& files) {
    fs::create_directories(root);
    for (const auto& [rel, content] : files) {
        if (rel.ends_with('/'))
            fs::create_directories(root / rel);
        else
            put(root / rel, content);
    }
}

// Puts the version ahead of the padding: a cut prefix still holds "5.3" but is no longer complete
// JSON. The fixed text adds 39 bytes, so the two cases are 70,039 and 60,039 bytes long and the
// read limit lies between them.
std::string padded_uproject(std::size_t bytes) {
    std::string s = "{\"EngineAssociation\": \"5.3\", \"Pad\": \"";
    s.append(bytes, 'x');
    return s + "\"}";
}

} // namespace

// A marker decides the kind, and the versions are filled in separately: a marker that cannot be
// parsed still gives its engine with empty versions, while nullopt means that no marker was found.
// Where two markers meet, the cases fix the order: Unreal and Unity before Godot, Godot before
// GameMaker, Construct 3 before Construct 2.
TEST(EngineDetection, RulesAndPrecedence) {
    const std::string unity_version = "ProjectSettings/ProjectVersion.txt";
    struct Case {
        const char* what;
        Files files;
        // In the positional form the fields are the engine version, the project version, the file
        // the project version came from and the kind. Fields left out keep their defaults and are
        // compared as well.
        std::optional<EngineInfo> expected;
    };
    // Some results come from a fallback. Unity's empty "bundleVersion:" gives way to
    // "iPhoneBundleVersion: 2.1". Godot takes "4.2" from its features line and turns to
    // config_version only when the first such line has no version: 5 gives "4.x", 4 gives "3.x"
    // and 3 gives nothing. The Construct 3 text has no closing brace yet yields "r385", so it is
    // searched rather than parsed as JSON.
    const Case cases[] = {
        {"empty folder", {}, std::nullopt},
        {"generic files only", {{"readme.txt", "hi"}, {"src/", ""}}, std::nullopt},
        {"Unreal with its versions",
         {{"Game.uproject", "{\"FileVersion\": 3, \"EngineAssociation\": \"5.3\"}"},
          {"Config/DefaultGame.ini", "[/Script/EngineSettings]\r\nProjectVersion=1.2.0\r\n"}},
         EngineInfo{"5.3", "1.2.0", "Config/DefaultGame.ini", EngineKind::Unreal}},
        {"Unreal before Godot",
         {{"Game.uproject", "{\"EngineAssociation\": \"4.27\"}"}, {"project.godot", ""}},
         EngineInfo{"4.27", "", "", EngineKind::Unreal}},
        {"the extension in another case",
         {{"GAME.UPROJECT", "{\"EngineAssociation\": \"5.3.2\"}"}},
         EngineInfo{"5.3.2", "", "", EngineKind::Unreal}},
        {"a folder with the extension",
         {{"x.uproject/", ""}},
         EngineInfo{.kind = EngineKind::Unreal}},
        {"a source build's GUID",
         {{"Game.uproject", "{\"EngineAssociation\": \"{4A1B2C3D-0000-1111-2222-333344445555}\"}"}},
         EngineInfo{.kind = EngineKind::Unreal}},
        {"not a release number",
         {{"Game.uproject", "{\"EngineAssociation\": \"UE5\"}"}},
         EngineInfo{.kind = EngineKind::Unreal}},
        {"a byte-order mark",
         {{"Game.uproject", "\xEF\xBB\xBF{\"EngineAssociation\": \"5.3\"}"}},
         EngineInfo{.kind = EngineKind::Unreal}},
        {"cut at the read limit",
         {{"Game.uproject", padded_uproject(70'000)}},
         EngineInfo{.kind = EngineKind::Unreal}},
        {"within the read limit",
         {{"Game.uproject", padded_uproject(60'000)}},
         EngineInfo{.engine_version = "5.3", .kind = EngineKind::Unreal}},
        {"Unity, empty bundleVersion falls back",
         {{unity_version, "m_EditorVersion: 2022.3.1f1\nm_EditorVersionWithRevision: x\n"},
          {"ProjectSettings/ProjectSettings.asset",
           "PlayerSettings:\n  bundleVersion: \n  iPhoneBundleVersion: 2.1\n"}},
         EngineInfo{"2022.3.1f1", "2.1", "ProjectSettings/ProjectSettings.asset",
                    EngineKind::Unity}},
        {"Unity before Godot",
         {{unity_version, "m_EditorVersion: 6000.0.1f1\n"}, {"project.godot", ""}},
         EngineInfo{.engine_version = "6000.0.1f1", .kind = EngineKind::Unity}},
        {"Unity's marker as a folder", {{unity_version + "/", ""}}, std::nullopt},
        {"Godot features and version",
         {{"project.godot", "config_version=5\n[application]\nconfig/version=\"1.0.2\"\n"
                            "  config/features=PackedStringArray(\"4.2\", \"Forward Plus\")\n"}},
         EngineInfo{"4.2", "1.0.2", "project.godot", EngineKind::Godot}},
        {"Godot config_version 5",
         {{"project.godot", "config_version=5\n"}},
         EngineInfo{.engine_version = "4.x", .kind = EngineKind::Godot}},
        {"Godot config_version 4",
         {{"project.godot", " config_version=4 \r\n"}},
         EngineInfo{.engine_version = "3.x", .kind = EngineKind::Godot}},
        {"Godot config_version 3",
         {{"project.godot", "config_version=3\n"}},
         EngineInfo{.kind = EngineKind::Godot}},
        {"Godot's first features line only",
         {{"project.godot", "config/features=PackedStringArray()\nconfig/features=(\"4.1\")\n"
                            "config_version=5\n"}},
         EngineInfo{.engine_version = "4.x", .kind = EngineKind::Godot}},
        {"a marker name in another case", {{"Project.godot", "config_version=5\n"}}, std::nullopt},
        {"Godot before GameMaker",
         {{"project.godot", ""}, {"g.yyp", "{\"IDEVersion\":\"1\"}"}},
         EngineInfo{.kind = EngineKind::Godot}},
        {"GameMaker",
         {{"Game.yyp", "{\"MetaData\": {\"IDEVersion\" : \" 2023.8.2.108 \"}}"}},
         EngineInfo{.engine_version = "2023.8.2.108", .kind = EngineKind::GameMaker}},
        {"GameMaker, empty IDEVersion",
         {{"Game.yyp", "{\"IDEVersion\": \"\"}"}},
         EngineInfo{.kind = EngineKind::GameMaker}},
        {"Construct 3 folder",
         {{"project.c3proj", "{\"name\": \"g\", \"savedWithRelease\":  385,"}, {"g.caproj", ""}},
         EngineInfo{.engine_version = "r385", .kind = EngineKind::Construct3}},
        {"Construct 3, release not a number",
         {{"project.c3proj", "{\"savedWithRelease\": \"r385\"}"}},
         EngineInfo{.kind = EngineKind::Construct3}},
        {"Construct 3 single file",
         {{"game.c3p", "PK"}, {"g.caproj", "<c2project>"}},
         EngineInfo{.kind = EngineKind::Construct3}},
        {"Construct 2",
         {{"Game.caproj", "<?xml?>\n<c2project>\n<version> 3 </version>\n"
                          "<saved-with-version>25400</saved-with-version>\n</c2project>"}},
         EngineInfo{"25400", "3", "*.caproj", EngineKind::Construct2}},
        {"Construct 2 without its element", {{"Game.caproj", "<project></project>"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        // A new tree for each case, so that no marker of an earlier case can take precedence.
        TempTree t;
        fill(t.root, c.files);
        EXPECT_EQ(detect_engine(t.root), c.expected) << c.what;
    }
}

TEST(EngineDetection, AMarkerReachedThroughALinkDecidesTheKindButIsNeverRead) {
    TempTree t;
    put(t.path("outside/project.godot"), "config/version=\"9\"\nconfig_version=5\n");
    put(t.path("outside/ProjectVersion.txt"), "m_EditorVersion: 1\n");
    fs::create_directories(t.path("v1"));
    fs::create_symlink(t.path("outside/project.godot"), t.path("v1/project.godot"));
    // Had the linked file been read, the result would also hold project version "9" and engine
    // version "4.x".
    EXPECT_EQ(detect_engine(t.path("v1")), EngineInfo{.kind = EngineKind::Godot});
    // A linked sub-folder is not the version's own: its files are not the marker.
    fs::create_directories(t.path("v2"));
    // Here the link is the folder and the marker inside it is a regular file, so checking the last
    // part of the path alone would find Unity.
    fs::create_directory_symlink(t.path("outside"), t.path("v2/ProjectSettings"));
    EXPECT_EQ(detect_engine(t.path("v2")), std::nullopt);
    // A missing folder counts as having no engine; it is not an error.
    EXPECT_EQ(detect_engine(t.path("missing")), std::nullopt);
}

TEST(EngineDetection, DisplayNames) {
    EXPECT_EQ(engine_display_name(EngineKind::Unity), "Unity");
    EXPECT_EQ(engine_display_name(EngineKind::Unreal), "Unreal Engine");
    EXPECT_EQ(engine_display_name(EngineKind::Godot), "Godot");
    EXPECT_EQ(engine_display_name(EngineKind::GameMaker), "GameMaker");
    EXPECT_EQ(engine_display_name(EngineKind::Construct3), "Construct 3");
    EXPECT_EQ(engine_display_name(EngineKind::Construct2), "Construct 2");
    // None has an empty name, not a placeholder word.
    EXPECT_EQ(engine_display_name(EngineKind::None), "");
}

// The key includes its separator and must match exactly, case included, after leading blanks on
// the line; "ProjectVersion =1.2" fails because of the space before "=". The first line with the
// key decides: if its value is empty, a later line with a value is not used. Blanks and quotes
// around the value are removed, so a value made of quotes alone counts as empty.
TEST(EngineReaders, KeyValueLines) {
    struct Case {
        const char* text;
        const char* key;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"  m_EditorVersion: 2022.3.1f1\n", "m_EditorVersion:", "2022.3.1f1"},
        {"m_EditorVersion:\nm_EditorVersion: 1\n", "m_EditorVersion:", std::nullopt},
        {"ProjectVersion=\"1.2.0\"\r\n", "ProjectVersion=", "1.2.0"},
        {"ProjectVersion =1.2\n", "ProjectVersion=", std::nullopt},
        {"projectversion=1.2\n", "ProjectVersion=", std::nullopt},
        {"a\nProjectVersion= 2 ", "ProjectVersion=", "2"},
        {"ProjectVersion=\"\"\"\"\n", "ProjectVersion=", std::nullopt},
        {"", "ProjectVersion=", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(key_value_in(c.text, c.key), c.expected) << c.text;

    TempTree t;
    put(t.path("DefaultGame.ini"), "x\nProjectVersion=3.1\n");
    EXPECT_EQ(read_key_value(t.path("DefaultGame.ini"), 65536, "ProjectVersion="), "3.1");
    // Beyond the limit nothing is found.
    EXPECT_EQ(read_key_value(t.path("DefaultGame.ini"), 5, "ProjectVersion="), std::nullopt);
    EXPECT_EQ(read_key_value(t.path("missing.ini"), 65536, "ProjectVersion="), std::nullopt);
}

TEST(EngineReaders, ElementsDigitsAndReleases) {
    // Surrounding blanks are trimmed. An element that is present but empty gives "", while one
    // that is not closed, or is closed before it opens, gives nullopt.
    EXPECT_EQ(xml_element_text("<version> 3 </version>", "version"), "3");
    EXPECT_EQ(xml_element_text("<version>3", "version"), std::nullopt);
    EXPECT_EQ(xml_element_text("</version><version>", "version"), std::nullopt);
    EXPECT_EQ(xml_element_text("<a><version></version></a>", "version"), "");
    // Leading blanks are skipped and the digits end at the first other character; text that starts
    // with a letter gives an empty string.
    EXPECT_EQ(leading_digits("  42abc"), "42");
    EXPECT_EQ(leading_digits("a42"), "");
    // Needs the quoted key and a bare number as its value. Blanks on either side of the colon are
    // accepted, and the digits get an "r" in front.
    EXPECT_EQ(construct3_release("\"savedWithRelease\":  385,"), "r385");
    EXPECT_EQ(construct3_release("\"savedWithRelease\" : 38500}"), "r38500");
    EXPECT_EQ(construct3_release("\"savedWithRelease\": \"r1\""), std::nullopt);
    EXPECT_EQ(construct3_release("savedWithRelease: 1"), std::nullopt);
}

// A missing EngineAssociation is a success with an empty string, but one that is null, a number or
// given twice is an error. Unknown keys are ignored whatever their type, such as the lower-case
// "engineassociation" with 5. An array is read by position and may hold one element at most. Text
// after the closing brace, or no closing brace, is an error.
TEST(EngineReaders, UProjectTable) {
    struct Case {
        const char* text;
        std::optional<std::string> expected; // nothing: a parse error
    };
    const Case cases[] = {
        {"{\"EngineAssociation\": \"5.3\"}", "5.3"},
        {"{\"FileVersion\": 3, \"Modules\": [{\"Name\": \"G\"}]}", ""},
        {"{\"EngineAssociation\": null}", std::nullopt},
        {"{\"EngineAssociation\": 5}", std::nullopt},
        {"{\"EngineAssociation\": \"5\", \"EngineAssociation\": \"5\"}", std::nullopt},
        {"{\"engineassociation\": 5}", ""},
        {"[\"5.1\"]", "5.1"},
        {"[]", ""},
        {"[\"5.1\", \"x\"]", std::nullopt},
        {"\"5.1\"", std::nullopt},
        {"{\"EngineAssociation\": \"5.3\"} x", std::nullopt},
        {"{\"EngineAssociation\": \"5.3\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        Result<UProject> r = read_uproject(c.text);
        EXPECT_EQ(r.ok(), c.expected.has_value()) << c.text;
        // Reads the value only after a successful parse; a mismatch between success and
        // expectation has already been reported by the line above.
        if (r && c.expected) {
            EXPECT_EQ(r.value().engine_association, *c.expected) << c.text;
        }
    }
}

TEST(EngineReaders, TextPrefixIsBoundedLossyAndNeverWaits) {
    TempTree t;
    // The literal is split because "d" is a hex digit: written in one piece, "\xffd" would be read
    // as a single escape.
    put(t.path("ok.txt"), "abc\xff"
                          "d\xC3\xA9");
    // The invalid byte 0xFF becomes U+FFFD, written EF BF BD in UTF-8, while the valid two-byte
    // letter passes unchanged.
    EXPECT_EQ(read_text_prefix(t.path("ok.txt"), 100), "abc\xEF\xBF\xBD"
                                                       "d\xC3\xA9");
    // The limit cuts the two-byte letter: its first byte is replaced.
    EXPECT_EQ(read_text_prefix(t.path("ok.txt"), 6), "abc\xEF\xBF\xBD"
                                                     "d\xEF\xBF\xBD");
    EXPECT_EQ(read_text_prefix(t.path("ok.txt"), 2), "ab");
    EXPECT_EQ(read_text_prefix(t.path("missing"), 10), std::nullopt);
    // A folder, a FIFO and a link give nullopt just like a missing file. The FIFO has no writer,
    // so a blocking open for reading would hang the test.
    EXPECT_EQ(read_text_prefix(t.root, 10), std::nullopt);
    ASSERT_EQ(mkfifo(t.path("fifo").c_str(), 0600), 0);
    EXPECT_EQ(read_text_prefix(t.path("fifo"), 10), std::nullopt);
    fs::create_symlink(t.path("ok.txt"), t.path("link"));
    // The link is refused although its target is the readable file used above.
    EXPECT_EQ(read_text_prefix(t.path("link"), 10), std::nullopt);
}

TEST(EngineReaders, ExtensionSearchFollowsTheListing) {
    using platform::DirEntry;
    using platform::EntryType;
    const std::vector<DirEntry> entries = {{"a.txt", EntryType::File},
                                           {"B.YYP", EntryType::Folder},
                                           {"c.yyp", EntryType::File},
                                           {"\xff.caproj", EntryType::File},
                                           {".yyp", EntryType::Skipped}};
    // The extension matches in any case, folders count too, and the first match in the listing
    // wins, so "B.YYP" comes before "c.yyp". This is what makes a folder named "x.uproject" an
    // Unreal marker.
    EXPECT_EQ(find_file_with_extension(entries, ".yyp"), "B.YYP");
    // The name comes back byte for byte, even when it is not valid UTF-8; a replaced byte would no
    // longer name the file on disk.
    EXPECT_EQ(find_file_with_extension(entries, ".caproj"), "\xff.caproj");
    EXPECT_EQ(find_file_with_extension(entries, ".uproject"), std::nullopt);
    EXPECT_EQ(find_file_with_extension({}, ".yyp"), std::nullopt);
}
