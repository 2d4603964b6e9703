// Version folder names: the pattern, forbidden characters, the next label and a name not taken.
#include "projects/folder_names.hpp"

#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;

TEST(FolderNames, VersionFolderNameTable) {
    struct Case {
        std::string pattern, name, label, expected;
    };
    const Case cases[] = {
        {"{name}.{version}", "MyGame", "002", "MyGame.002"},
        {"{version} - {name}", "MyGame", "002", "002 - MyGame"},
        // Without "{version}" the pattern is not used, and the name is trimmed.
        {"{name}-build", "MyGame", "002", "MyGame.002"},
        {"{name}-build", " MyGame ", "002", "MyGame.002"},
        {"{name}.{version}", "MyGame", " 002 ", "MyGame.002"},
        {"{name}-build", "MyGame", " 002 ", "MyGame.002"},
        {"{version}_{name}", "Game ", "002", "002_Game"},
        {"{name}.{version}", "A:B", "1/2", "A-B.1-2"},
        {"{name}.{version}", "MyGame", "", "MyGame"},
        {"{name}.{version}", "", "", "version"},
        // A dot, a blank, a dot: the blank stops the removal of trailing dots.
        {"{name}{version}", "Game. .", "", "Game."},
        {"{name}.{version}", "a\\b*c?d\"e<f>g|h", "1", "a-b-c-d-e-f-g-h.1"},
        {"{name}.{version}{version}", "G", "1", "G.11"},
        {"{name} {name}.{version}", "G", "2", "G G.2"},
        {"{name}.{version}", "...", "", "version"},
        {"{name}.{version}", "Spiel \u00e4", "\u00df", "Spiel \u00e4.\u00df"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(version_folder_name(c.pattern, c.name, c.label), c.expected)
            << c.pattern << " | " << c.name << " | " << c.label;
}

TEST(FolderNames, ForbiddenCharactersAndNulBecomeDashes) {
    EXPECT_EQ(replace_forbidden_chars("a/b (saved)"), "a-b (saved)");
    EXPECT_EQ(replace_forbidden_chars("../../x (saved)"), "..-..-x (saved)");
    EXPECT_EQ(replace_forbidden_chars(std::string("a\0b", 3)), "a-b");
    // Control characters and non-ASCII characters stay.
    EXPECT_EQ(replace_forbidden_chars("\t\u00e9\u2603"), "\t\u00e9\u2603");
    EXPECT_EQ(replace_forbidden_chars("plain name"), "plain name");
}

TEST(FolderNames, NextVersionLabelTable) {
    const std::pair<std::string, std::string> cases[] = {
        {"009", "010"},
        {"1.9", "1.10"},
        {"v2-beta", "v3-beta"},
        {"099", "100"},
        {"0999", "1000"},
        {"beta", "beta.1"},
        {" 7 ", "8"},
        {"", "1"},
        {"   ", "1"},
        {"v1.9-beta", "v1.10-beta"},
        {"1.2", "1.3"},
        {"1.2.1", "1.2.2"},
        {"branch", "branch.1"},
        {"branch.1", "branch.2"},
        {"18446744073709551614", "18446744073709551615"},
        // 25 digits do not fit in 64 bits: 1, padded to the run's width.
        {"r1234567890123456789012345-x", "r0000000000000000000000001-x"},
    };
    for (const auto& [label, next] : cases) EXPECT_EQ(next_version_label(label), next) << label;
}

TEST(FolderNames, UniqueNameSkipsDiskEntriesAndRecordedNamesOfAnyCase) {
    TempTree t{{"MyGame.003/", 0}, {"Other (2)", 4}};
    Project p{.schema = 1, .versions = {{.dir_name = "mygame.003 (2)"}}};
    EXPECT_TRUE(name_taken(t.root, p, "MyGame.003"));
    EXPECT_TRUE(name_taken(t.root, p, "MYGAME.003 (2)"));
    EXPECT_FALSE(name_taken(t.root, p, "MyGame.004"));
    EXPECT_EQ(unique_folder_name(t.root, p, "MyGame.003"), "MyGame.003 (3)");
    EXPECT_EQ(unique_folder_name(t.root, p, "MyGame.004"), "MyGame.004");
    // A file named like the candidate takes the name too.
    EXPECT_EQ(unique_folder_name(t.root, p, "Other"), "Other");
    EXPECT_EQ(unique_folder_name(t.root, Project{}, "Other (2)"), "Other (2) (2)");
}

// The entry itself counts: a link takes its name whatever it leads to, or if it leads nowhere.
TEST(FolderNames, ALinkOfAnyKindTakesItsName) {
    TempTree t{{"real/", 0}, {"file", 1}};
    fs::create_symlink(t.path("nowhere"), t.path("dangling"));
    fs::create_directory_symlink(t.path("real"), t.path("to-folder"));
    fs::create_symlink(t.path("file"), t.path("to-file"));
    for (const char* name : {"dangling", "to-folder", "to-file"}) {
        EXPECT_TRUE(name_taken(t.root, Project{}, name)) << name;
        EXPECT_EQ(unique_folder_name(t.root, Project{}, name), std::string(name) + " (2)") << name;
    }
    EXPECT_FALSE(name_taken(t.root, Project{}, "nowhere"));
}

TEST(FolderNames, PatternInEffect) {
    EXPECT_EQ(naming_pattern(Project{.naming = "  "}), "{name}.{version}");
    EXPECT_EQ(naming_pattern(Project{.naming = " {version}-{name} "}), "{version}-{name}");
}
