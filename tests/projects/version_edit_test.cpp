// Editing a version: version.ini's version line, the parent choices, the form and what a save
// does to the project.
#include "projects/version_edit.hpp"

#include "platform/fs.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace twk;
using namespace twk::test;

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as given, which the line-ending cases rely on. The temporary stream
// is closed by the end of the statement, so the file is complete when the next call opens it.
void write_text(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Also binary, so a stray carriage return would show up in a comparison. A file that cannot be
// opened reads as an empty string, which is why absence is tested with exists().
std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// Each case gives the whole file before and after, so a change to any other line fails as well.
TEST(VersionIni, RewritesOnlyTheFirstVersionSetting) {
    struct Case {
        const char* what;
        std::string before, label, after;
    };
    // A key counts when the text before "=", trimmed, is exactly "version" in lower case. The
    // first such line is written anew as "version = " and the label; with none, a line is added at
    // the end, after closing an unfinished last line. The label goes in as it is: " 2 " gives two
    // spaces after the "=" and one at the end.
    const Case cases[] = {
        {"CRLF lines end in LF, the comment stays",
         "name = Demo\r\nversion = 1.0\r\n# version = old\r\n", "1.1",
         "name = Demo\nversion = 1.1\n# version = old\n"},
        {"a spaced key", "  version   =  1.0\n", "2", "version = 2\n"},
        {"capital Version is another key", "Version = 1.0\n", "2", "Version = 1.0\nversion = 2\n"},
        {"two version lines: the first", "version = 1\nversion = 2\n", "3",
         "version = 3\nversion = 2\n"},
        {"no = is no setting", "version\n", "3", "version\nversion = 3\n"},
        {"an empty file", "", "1.0", "version = 1.0\n"},
        {"a last line without its end", "name = x", "1", "name = x\nversion = 1\n"},
        {"an empty label", "version = 9\n", "", "version = \n"},
        {"blank lines and a label kept untrimmed", "\n\nversion=1\n", " 2 ", "\n\nversion =  2 \n"},
        {"a comment line never counts", "  # version = 1\nversion = 1\n", "2",
         "  # version = 1\nversion = 2\n"},
    };
    for (const Case& c : cases) {
        TempTree t;
        write_text(t.path("version.ini"), c.before);
        // This form takes the folder that holds version.ini. The form with three arguments takes
        // the project folder and a version's folder name.
        Result<void> r = write_version_ini(t.root, c.label);
        ASSERT_TRUE(r) << c.what << ": " << r.error().text;
        EXPECT_EQ(read_text(t.path("version.ini")), c.after) << c.what;
    }
}

// An empty file gets a version line added, but a missing file is an error: the setting is not a
// reason to create one.
TEST(VersionIni, AMissingFileIsAReadErrorAndNothingIsCreated) {
    TempTree t;
    Result<void> r = write_version_ini(t.root, "1");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text,
              "read " + t.path("version.ini").string() + ": No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(t.path("version.ini")));
}

// The byte 0xff cannot occur in UTF-8. Rewriting such a file as text could damage what the user
// has in it, so it is refused whole.
TEST(VersionIni, NotUtf8IsAReadErrorAndTheFileStays) {
    TempTree t;
    write_text(t.path("version.ini"), "version = \xff\n");
    Result<void> r = write_version_ini(t.root, "1");
    ASSERT_FALSE(r);
    // rfind with position 0 tests for a prefix, so the path is checked while the wording of the
    // reason stays open.
    EXPECT_EQ(r.error().text.rfind("read " + t.path("version.ini").string() + ": ", 0), 0u);
    EXPECT_EQ(read_text(t.path("version.ini")), "version = \xff\n");
}

// If the new text were first written to a neighbour called version.tmp, this user's file would be
// lost.
TEST(VersionIni, AUsersVersionTmpBesideItIsLeftAlone) {
    TempTree t;
    write_text(t.path("version.ini"), "version = 1\n");
    write_text(t.path("version.tmp"), "my notes");
    ASSERT_TRUE(write_version_ini(t.root, "2"));
    EXPECT_EQ(read_text(t.path("version.tmp")), "my notes");
    EXPECT_EQ(read_text(t.path("version.ini")), "version = 2\n");
    // Nothing else is left behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(t.root)) ++entries;
    // The two files made above; a temporary file left over from the write would make three.
    EXPECT_EQ(entries, 2u);
}

// The parts are the display name, the trimmed version with a "v" and the folder name. A blank
// display name is replaced by the folder name, so Game.006 shows it twice around v6. Without a
// version, a label that would just repeat the folder name shows it once, as for Game.002 and
// Game.004.
TEST(ParentChoices, LabelsEveryOtherVersionInProjectOrder) {
    const std::vector<Version> versions = {
        {.dir_name = "Game.001", .version = " 1 ", .display_name = "First build"},
        {.dir_name = "Game.002"},
        {.dir_name = "Game.003"}, // the edited one
        {.dir_name = "Game.004", .display_name = "Game.004"},
        {.dir_name = "Game.005", .display_name = " Hotfix "},
        {.dir_name = "Game.006", .version = "6", .display_name = "  "},
    };
    // The first of each pair is the folder name that is stored as the parent, the second the text
    // shown for it.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"Game.001", "First build  \u00b7  v1  \u00b7  Game.001"},
        {"Game.002", "Game.002"},
        {"Game.004", "Game.004"},
        {"Game.005", " Hotfix   \u00b7  Game.005"},
        {"Game.006", "Game.006  \u00b7  v6  \u00b7  Game.006"},
    };
    // Index 2 is the edited version: Game.003 is left out, since a version cannot be its own
    // parent.
    EXPECT_EQ(parent_choices(versions, 2), want);
}

// A trailing slash makes a folder in the test tree, so v2 has a folder called version.ini and v3
// is empty.
TEST(EditVersionForm, OpensWithTheVersionsFieldsAndTheIniFlag) {
    TempTree t{{"v1/version.ini", 3}, {"v2/version.ini/", 0}, {"v3/", 0}};
    Project project{.schema = 1,
                    .versions = {{.dir_name = "v1",
                                  .version = "1",
                                  .display_name = "One",
                                  .description = "d",
                                  .engine_version = "4.2",
                                  .project_version = "1.0.3",
                                  .version_source = "version.ini",
                                  .parent = "v0",
                                  .detached = true,
                                  .is_current = true,
                                  .tag = "beta"},
                                 {.dir_name = "v2"},
                                 {.dir_name = "v3"}}};
    // The form doesn't look at the disk for the ini flag; the caller finds it out first and passes
    // it in.
    const EditVersionForm form =
        edit_version_form(t.root, project, 0, version_folder_has_ini(t.root, "v1"));
    // The parent v0 matches no version and so is missing from the choices, but the form keeps it
    // rather than dropping it. write_ini starts off even though there is a version.ini, so writing
    // that file has to be asked for.
    const EditVersionForm want{.root = t.root,
                               .display_name = "One",
                               .description = "d",
                               .version = "1",
                               .parent = "v0",
                               .choices = {{"v2", "v2"}, {"v3", "v3"}},
                               .engine_version = "4.2",
                               .project_version = "1.0.3",
                               .version_source = "version.ini",
                               .tag = "beta",
                               .index = 0,
                               .detached = true,
                               .is_current = true,
                               .has_version_ini = true,
                               .write_ini = false};
    EXPECT_EQ(form, want);
    EXPECT_FALSE(version_folder_has_ini(t.root, "v2")); // a folder named version.ini
    EXPECT_FALSE(version_folder_has_ini(t.root, "v3"));
    // Neither ".." nor an empty name is a version folder; joined to the root they would mean the
    // parent folder or the project folder itself.
    EXPECT_FALSE(version_folder_has_ini(t.root, ".."));
    EXPECT_FALSE(version_folder_has_ini(t.root, ""));
}

// A lineage follows the parent links. The inferred parent "zz" of e names no version, so e stands
// alone. c and d start out both current, which shows whether a save touches a lineage it has no
// business with.
TEST(ApplyVersionEdits, TrimsSetsFlagsAndKeepsOneCurrentPerLineage) {
    // Two lineages: a <- b, and c <- d. e is on its own.
    const Project base{.schema = 1,
                       .versions = {{.dir_name = "a", .is_current = true},
                                    {.dir_name = "b", .parent = "a"},
                                    {.dir_name = "c", .is_current = true},
                                    {.dir_name = "d", .parent = "c", .is_current = true},
                                    {.dir_name = "e", .parent_inferred = "zz", .tag = "t"}}};
    // The path /p is not created and the ini flag is given as false, so these forms need no files.
    auto form_for = [&](std::size_t i) { return edit_version_form("/p", base, i, false); };
    struct Case {
        const char* what;
        EditVersionForm form;
        std::vector<bool> current; // is_current of a..e after the save
    };
    std::vector<Case> cases;
    {
        // b is saved without being current. Nothing is cleared then, and even the two current
        // versions c and d stay as they were.
        EditVersionForm f = form_for(1);
        f.display_name = "  Second ";
        f.description = "\tline one\nline two\n";
        f.version = " 2.0 ";
        f.tag = " release ";
        f.parent = "  a ";
        cases.push_back({"texts trimmed", f, {true, false, true, true, false}});
    }
    {
        // b becomes current, so a, the other member of its lineage, is cleared; c and d belong to
        // another one.
        EditVersionForm f = form_for(1);
        f.is_current = true;
        cases.push_back({"current clears its lineage only", f, {false, true, true, true, false}});
    }
    {
        // The new parent has to be set before the lineage is worked out: e then hangs below d, and
        // both c and d are cleared. With the old links e would be alone and all three would stay
        // current.
        EditVersionForm f = form_for(4);
        f.parent = "d";
        f.is_current = true;
        cases.push_back({"a parent chosen in the same save joins the lineage",
                         f,
                         {true, false, false, false, true}});
    }
    {
        // Detached wins over the parent chosen in the same form: b ends up alone, so neither a nor
        // c and d lose their flag.
        EditVersionForm f = form_for(1);
        f.detached = true;
        f.parent = "c";
        f.is_current = true;
        cases.push_back(
            {"detached: no parent, a lineage of its own", f, {true, true, true, true, false}});
    }
    {
        // The list has five versions, so index 9 must be caught before it is used to reach a
        // record.
        EditVersionForm f = form_for(1);
        f.index = 9;
        f.is_current = true;
        cases.push_back(
            {"an index naming no version changes nothing", f, {true, false, true, true, false}});
    }
    for (const Case& c : cases) {
        const Project got = apply_version_edits(base, c.form);
        std::vector<bool> current;
        for (const Version& v : got.versions) current.push_back(v.is_current);
        EXPECT_EQ(current, c.current) << c.what;
    }
    // The result is kept in a named variable because b below refers into it; a reference into the
    // temporary would dangle after the statement.
    const Project trimmed = apply_version_edits(base, cases[0].form);
    const Version& b = trimmed.versions[1];
    EXPECT_EQ(b.display_name, "Second");
    // Trimming takes the tab and the newline at the ends, while the line break inside the text
    // stays.
    EXPECT_EQ(b.description, "line one\nline two");
    EXPECT_EQ(b.version, "2.0");
    EXPECT_EQ(b.tag, "release");
    EXPECT_EQ(b.parent, "a");
    // The neighbour's record is compared whole: an edit without the current flag leaves it
    // untouched.
    EXPECT_EQ(trimmed.versions[0], base.versions[0]);

    const Project detached_project = apply_version_edits(base, cases[3].form);
    const Version& detached = detached_project.versions[1];
    EXPECT_TRUE(detached.detached);
    EXPECT_EQ(detached.parent, "");
    // Equality of the whole project, not just of the current flags that the loop compared.
    EXPECT_EQ(apply_version_edits(base, cases[4].form), base);

    // "Auto (inferred)" saves an empty parent; the inferred one stays as it was.
    EditVersionForm autoparent = form_for(4);
    // An empty choice clears the explicit parent only. Clearing the inferred one as well would
    // lose what "Auto" falls back on.
    autoparent.parent = "";
    const Project autoparent_project = apply_version_edits(base, autoparent);
    const Version& e = autoparent_project.versions[4];
    EXPECT_EQ(e.parent, "");
    EXPECT_EQ(e.parent_inferred, "zz");
}

// version.ini is reached in the version folder without following a link: a link there is left
// alone with a message, the version folder being a link finds no folder, and the mode stays.
TEST(VersionIni, NeverThroughALinkAndTheModeKept) {
    // The project is p, so outside.ini and elsewhere lie beyond it, and a write that followed a
    // link would change a file outside the project.
    TempTree t;
    write_text(t.path("outside.ini"), "version = secret\n");
    fs::create_directories(t.path("p/v1"));
    fs::create_symlink(t.path("outside.ini"), t.path("p/v1/version.ini"));
    Result<void> r = write_version_ini(t.path("p"), "v1", "2");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text,
              "write " + t.path("p/v1/version.ini").string() + ": it is a symbolic link, left as it is");
    EXPECT_TRUE(fs::is_symlink(t.path("p/v1/version.ini")));
    // The message alone would not prove that the link was left unfollowed, so the target's text is
    // checked too.
    EXPECT_EQ(read_text(t.path("outside.ini")), "version = secret\n");
    EXPECT_FALSE(version_folder_has_ini(t.path("p"), "v1"));

    fs::create_directories(t.path("elsewhere"));
    write_text(t.path("elsewhere/version.ini"), "version = 1\n");
    // Here version.ini is an ordinary file and the folder above it is the link. The refusal comes
    // as a read error, since the folder is turned down before its file is opened.
    fs::create_directory_symlink(t.path("elsewhere"), t.path("p/v2"));
    r = write_version_ini(t.path("p"), "v2", "2");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text,
              "read " + t.path("p/v2/version.ini").string() + ": not a folder of this project");
    EXPECT_EQ(read_text(t.path("elsewhere/version.ini")), "version = 1\n");
    EXPECT_FALSE(version_folder_has_ini(t.path("p"), "v2"));

    fs::create_directories(t.path("p/v3"));
    write_text(t.path("p/v3/version.ini"), "version = 1\n");
    // An owner-execute bit and a group-read bit are unlikely on a newly created file, so finding
    // them afterwards shows that the old mode was carried over.
    fs::permissions(t.path("p/v3/version.ini"), fs::perms::owner_read | fs::perms::owner_write |
                                                    fs::perms::owner_exec | fs::perms::group_read);
    ASSERT_TRUE(write_version_ini(t.path("p"), "v3", "2"));
    EXPECT_EQ(read_text(t.path("p/v3/version.ini")), "version = 2\n");
    EXPECT_EQ(fs::status(t.path("p/v3/version.ini")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec |
                  fs::perms::group_read);
    EXPECT_TRUE(version_folder_has_ini(t.path("p"), "v3"));
}

// A label from project.json may hold any character: one that would add lines is refused before
// anything is read or written.
TEST(VersionIni, ALabelOrTagWithALineBreakOrNulIsRefused) {
    // The first label would add a "name" setting of its own to the file, and a lone carriage
    // return is refused like a newline. The third needs its length of 3, because a string built
    // from the literal alone would end at the NUL.
    for (const std::string& label : {std::string("1\nname = evil"), std::string("1\r2"),
                                    std::string("1\0x", 3)}) {
        TempTree t;
        write_text(t.path("version.ini"), "version = 1\n");
        Result<void> r = write_version_ini(t.root, label);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text,
                  "write " + t.path("version.ini").string() + ": the label holds a line break or NUL");
        EXPECT_EQ(read_text(t.path("version.ini")), "version = 1\n");
        // The label comes first and the tag second, and the message names the one that was
        // refused, so each position is tried with a good value in the other.
        EXPECT_EQ(version_text_refusal(label, "ok"),
                  "The version label cannot hold a line break or NUL.");
        EXPECT_EQ(version_text_refusal("1", label), "The tag cannot hold a line break or NUL.");
    }
    // No value means no refusal; an ordinary space inside a label is allowed.
    EXPECT_EQ(version_text_refusal("1.0 beta", "release"), std::nullopt);
}
