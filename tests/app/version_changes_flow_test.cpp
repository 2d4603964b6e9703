// Editing a version and showing its changes through the App: the Edit window's form and save,
// the change requests' refusals, the comparison fed by the test up to the changes page with
// its first selection, and the file diffs of that page.
#include "archive/hunks.hpp"
#include "archive/stored_changes.hpp"
#include "archive/zip_writer.hpp"
#include "compare/text_diff.hpp"
#include "projects/project_json.hpp"
#include "support/app_fixture.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using namespace twk;
using namespace twk::test;

namespace {

// Creates the missing parent folders, and writes in binary so that line ends such as "\r\n" reach
// the disk as given. The stream is a temporary, so the file is closed and complete on return.
void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Reads in binary so that line ends can be compared byte for byte. A missing file gives an empty
// string.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// G1 <- G2 (a folder version), G3 archived, G4 patched against G1, G5 archived and patched.
Project sample_project() {
    // The tests name a version by its position here: 1 is a plain folder, 2 an archive, 3 a patch
    // and 4 both archived and patched. G1 has no parent. G5 has the parent G2 but the patch base
    // G3, which shows which of the two a patch is viewed against.
    return {.schema = 1,
            .name = "Game",
            .versions = {{.dir_name = "G1", .version = "1"},
                         {.dir_name = "G2", .version = "2", .parent = "G1"},
                         {.dir_name = "G3", .version = "3", .parent = "G2", .archived = true},
                         {.dir_name = "G4",
                          .version = "4",
                          .parent = "G1",
                          .patched = true,
                          .patch = "G4.patch",
                          .patch_base = "G1"},
                         {.dir_name = "G5",
                          .parent = "G2",
                          .archived = true,
                          .patched = true,
                          .patch = "G5.patch",
                          .patch_base = "G3"}}};
}

// A row's diff is built on a job thread: frames run until it is in.
void wait_for_diff(AppFixture& f) {
    // The page is looked up again on each round, because a frame may replace it. Any other page
    // counts as not ready, so the wait also covers the step from finding to showing the changes.
    f.run_until([&] {
        const auto* v = std::get_if<page::VersionChanges>(&f.app->page);
        return v && !v->diff_rx;
    });
}

// Puts the page in place directly, with nothing read from or written to root. The project and the
// folders on disk are therefore independent, and there is no project.json until a test saves one.
void show_project(AppFixture& f, const fs::path& root, Project project = sample_project()) {
    f.app->page = page::ProjectPage{.path = root, .project = std::move(project)};
}

// The reference points into the page variant and holds as long as the app stays on this page. On
// another page std::get throws, which fails the test.
page::VersionChanges& changes_page(AppFixture& f) {
    return std::get<page::VersionChanges>(f.app->page);
}

// Clicks the last widget drawn with this text: the windows come after the page, whose version
// rows have buttons of the same names.
bool click_last(AppFixture& f, std::string_view text) {
    const ui::Drawn* found = nullptr;
    for (const ui::Drawn& d : f.ui.drawn())
        if (d.text == text) found = &d;
    // False means that the last frame drew no such text, so callers wrap the call in ASSERT_TRUE.
    if (!found) return false;
    // The centre is copied out before the frames below run, since they draw the widgets anew and
    // found would then point at outdated entries.
    const float x = (found->min.x + found->max.x) / 2, y = (found->min.y + found->max.y) / 2;
    // Move, press and release each get a frame of their own, so the interface sees the pointer
    // over the widget before the button goes down and sees the button change twice.
    f.ui.move_mouse(x, y);
    f.ui.run(*f.app);
    f.ui.mouse_down(0, true);
    f.ui.run(*f.app);
    f.ui.mouse_down(0, false);
    f.ui.run(*f.app);
    return true;
}

// A failed ASSERT leaves just this helper, not the calling test, though the test is still marked
// as failed.
void write_zip(const fs::path& p, const std::vector<std::pair<std::string, std::string>>& entries) {
    platform::WriteFile fd = *platform::create_file(p, platform::NewFile::Truncate);
    ASSERT_GE(fd.fd(), 0);
    ZipWriter w(std::move(fd));
    for (const auto& [name, bytes] : entries) ASSERT_TRUE(w.add_bytes(name, bytes).ok());
    // finish writes the central directory that readers look for, so without it the file would not
    // open as a zip.
    ASSERT_TRUE(w.finish().ok());
}

} // namespace

// Index 1 would be valid on the project page, so it is the page alone that makes both actions do
// nothing: no message, no dialog and no comparison.
TEST(VersionChangesFlow, NothingHappensOffTheProjectPage) {
    AppFixture f;
    f.app->page = page::Home{};
    f.app->handle_action(act::ShowVersionChanges{1});
    f.app->handle_action(act::EditVersion{1});
    EXPECT_TRUE(std::holds_alternative<page::Home>(f.app->page));
    EXPECT_FALSE(f.app->project_message);
    EXPECT_FALSE(f.app->edit_version_dialog);
    EXPECT_TRUE(f.feed->version_compares.empty());
}

TEST(VersionChangesFlow, RefusalsSayWhyAndStayOnTheProjectPage) {
    TempTree t{{"G1/", 0}, {"G2/", 0}};
    struct Case {
        // The position handed to the action, which may lie past the end of the project.
        std::size_t version;
        bool g1_present, g2_present;
        const char* message;
    };
    // Version 0 has no parent, and 17 lies past the five versions; both get the same answer. The
    // other rows each lack the folder their comparison needs: G1 for the patch G4, G3 for the
    // patch G5 and G2 for the archive G3.
    const Case cases[] = {
        {0, true, true, "This version has no previous version to compare."},
        {17, true, true, "This version has no previous version to compare."},
        {3, false, true,
         "the reference version's folder must be present to view a patch "
         "(restore it first)"},
        // Both archived and patched: a patch, whose reference G3 has no folder.
        {4, true, true,
         "the reference version's folder must be present to view a patch "
         "(restore it first)"},
        {2, true, false,
         "the reference version's folder must be present to view this archive's "
         "changes (restore/extract it first)"},
    };
    for (const Case& c : cases) {
        // Each case gets a new app, so a message or a back entry from the case before cannot make
        // this one pass. The folders are shared, which is why they are put back at the end of the
        // round.
        AppFixture f;
        if (!c.g1_present) fs::remove_all(t.path("G1"));
        if (!c.g2_present) fs::remove_all(t.path("G2"));
        show_project(f, t.root);
        f.app->handle_action(act::ShowVersionChanges{c.version});
        EXPECT_EQ(f.app->project_message, c.message) << c.version;
        EXPECT_TRUE(std::holds_alternative<page::ProjectPage>(f.app->page));
        EXPECT_TRUE(f.app->back_stack.empty());
        EXPECT_TRUE(f.feed->version_compares.empty());
        fs::create_directories(t.path("G1"));
        fs::create_directories(t.path("G2"));
    }
    // A refused reference name counts as a missing folder.
    AppFixture f;
    Project p = sample_project();
    // The name climbs out of the project with "..". The answer is the same as for a reference that
    // is absent, although G1 itself is present.
    p.versions[3].patch_base = "../G1";
    show_project(f, t.root, p);
    f.app->handle_action(act::ShowVersionChanges{3});
    EXPECT_EQ(f.app->project_message, "the reference version's folder must be present to view a "
                                      "patch (restore it first)");
    // With its reference present, a patch whose file cannot be read says why.
    f.app->project_message.reset();
    // The sample names G1 as reference again and that folder exists, so the request gets as far as
    // opening G4.patch, which was not written.
    show_project(f, t.root);
    f.app->handle_action(act::ShowVersionChanges{3});
    EXPECT_EQ(f.app->project_message, "open patch: No such file or directory");
    EXPECT_TRUE(std::holds_alternative<page::ProjectPage>(f.app->page));
    EXPECT_TRUE(f.app->back_stack.empty());
    // A refused patch name counts as a missing file, though a file stands where it leads.
    f.app->project_message.reset();
    // Starts again from the sample so that the patch base is G1 once more and the patch name is
    // the one thing wrong.
    p = sample_project();
    p.versions[3].patch = "G2/G4.patch";
    // This text is no zip, so if the file were opened the message would be a different one from
    // "No such file or directory".
    write_text(t.path("G2/G4.patch"), "never read");
    show_project(f, t.root, p);
    f.app->handle_action(act::ShowVersionChanges{3});
    EXPECT_EQ(f.app->project_message, "open patch: No such file or directory");
    EXPECT_TRUE(f.feed->archive_compares.empty());
}

TEST(VersionChangesFlow, AFolderVersionIsComparedWithItsParentAndOpensOnItsFirstTextFile) {
    TempTree t;
    write_text(t.path("G1/src/a.txt"), "one\ntwo\n");
    write_text(t.path("G2/src/a.txt"), "one\n  two\nthree\n");
    AppFixture f;
    // The page notes when the search started; a fixed clock lets that be compared exactly.
    FakeClock::now = 7;
    show_project(f, t.root);
    f.app->handle_action(act::ShowVersionChanges{1});
    auto* finding = std::get_if<page::FindingChanges>(&f.app->page);
    ASSERT_TRUE(finding);
    EXPECT_TRUE(std::holds_alternative<page::FromFolder>(finding->source));
    EXPECT_EQ(finding->request.title, "v1  \u2192  v2");
    EXPECT_EQ(finding->request.project_folder, t.root);
    EXPECT_EQ(finding->started, 7);
    // The fixture records the requested comparison and does not run it. The test checks the two
    // folders and later sends the result itself.
    ASSERT_EQ(f.feed->version_compares.size(), 1u);
    EXPECT_EQ(f.feed->version_compares[0].a, t.path("G1"));
    EXPECT_EQ(f.feed->version_compares[0].b, t.path("G2"));
    EXPECT_EQ(f.app->back_stack.size(), 1u);
    EXPECT_FALSE(f.app->project_message);

    f.ui.run(*f.app); // nothing yet: still finding
    ASSERT_TRUE(std::holds_alternative<page::FindingChanges>(f.app->page));
    // Kept to show that the generation goes up once the rows have arrived.
    const u64 generation = f.app->tree_generation;
    // The rows are made up by hand and not measured: a binary, an ignored text and a plain text
    // file, in that order, so the row to open is the last one.
    CompareMsg msg{
        .entries = {{.path = "logo.png", .is_text = false, .kind = ChangeKind::Added},
                    {.path = "notes.txt", .ignored = true, .kind = ChangeKind::Added},
                    {.path = "src/a.txt", .size_a = 8, .size_b = 17, .kind = ChangeKind::Grew}}};
    // Sending alone changes nothing on the page; the next frame picks the message up.
    f.feed->version_compares[0].tx.send(msg);
    f.ui.run(*f.app);
    // The page variant now holds another type, so finding no longer points at anything valid. From
    // here on v is used.
    page::VersionChanges& v = changes_page(f);
    EXPECT_EQ(v.rows, msg.entries);
    EXPECT_EQ(v.request.title, "v1  \u2192  v2");
    EXPECT_TRUE(v.text_only && v.show_all_lines && v.ignore_whitespace);
    EXPECT_EQ(v.selected, 2u); // the ignored text file is passed over
    wait_for_diff(f);
    ASSERT_TRUE(v.diff);
    // The expected view comes from the same builder, so this checks which folders, row and white
    // space setting the page passed on rather than how a diff looks.
    EXPECT_EQ(*v.diff, build_text_diff_view(t.path("G1"), t.path("G2"), msg.entries[2], true));
    EXPECT_GT(f.app->tree_generation, generation);
    // The panel shows the tree of the text files that are not ignored.
    EXPECT_TRUE(f.ui.has_text("\U0001F4C1  src")) << f.ui.dump();
    EXPECT_TRUE(f.ui.has_text("~  a.txt"));
    EXPECT_FALSE(f.ui.has_text("+  notes.txt"));

    // A row's diff: opened with the page's white space setting, changes only.
    f.app->handle_action(act::ToggleIgnoreWhitespace{});
    wait_for_diff(f);
    EXPECT_FALSE(v.ignore_whitespace);
    EXPECT_EQ(*v.diff, build_text_diff_view(t.path("G1"), t.path("G2"), msg.entries[2], false));
    EXPECT_TRUE(v.show_all_lines);
    // Row 1 is ignored and so is not listed in the panel, yet it opens when asked for by its
    // index. Opening a row this way also turns show_all_lines off.
    f.app->handle_action(act::OpenFileDiff{1});
    wait_for_diff(f);
    EXPECT_EQ(v.selected, 1u);
    EXPECT_FALSE(v.show_all_lines);
    EXPECT_EQ(*v.diff, build_text_diff_view(t.path("G1"), t.path("G2"), msg.entries[1], false));
    // The three rows have the indexes 0 to 2, so 3 is out of range and both the selection and the
    // diff stay.
    f.app->handle_action(act::OpenFileDiff{3}); // past the rows: nothing
    EXPECT_EQ(v.selected, 1u);
}

TEST(VersionChangesFlow, AnArchiveIsComparedWithItsParentFolderAndOpensOnItsFirstTextFile) {
    TempTree t;
    write_text(t.path("G2/src/a.txt"), "one\ntwo\nend\n");
    // Only the indentation of "two" and the added last line differ from the folder's text, so the
    // white space setting changes the result.
    write_zip(t.path("G3.zip"), {{"src/a.txt", "one\n  two\nend\nthree\n"}, {"logo.png", "PNG"}});
    AppFixture f;
    FakeClock::now = 9;
    show_project(f, t.root);
    f.app->handle_action(act::ShowVersionChanges{2});
    auto* finding = std::get_if<page::FindingChanges>(&f.app->page);
    ASSERT_TRUE(finding);
    ASSERT_EQ(f.feed->archive_compares.size(), 1u);
    const ScanFeed::ArchiveCompared& job = f.feed->archive_compares[0];
    EXPECT_EQ(job.folder, t.path("G2"));
    EXPECT_EQ(job.zip, t.path("G3.zip")); // the archive name is empty: "{dir_name}.zip"
    const auto* from = std::get_if<page::FromArchive>(&finding->source);
    ASSERT_TRUE(from);
    EXPECT_EQ(from->file, t.path("G3.zip"));
    EXPECT_EQ(finding->request.title, "v2  \u2192  v3");
    EXPECT_EQ(finding->started, 9);
    // The job's record counts the folder's scan; the second one stays at zero.
    EXPECT_EQ(finding->progress_a, job.progress);
    ASSERT_TRUE(finding->progress_b);
    EXPECT_NE(finding->progress_b, job.progress);
    EXPECT_EQ(finding->progress_b->files.load(), 0u);
    EXPECT_EQ(f.app->back_stack.size(), 1u);
    EXPECT_TRUE(f.feed->version_compares.empty());
    // Progress by itself must not end the search: after a frame with three files counted, the page
    // is still the finding one.
    job.progress->files = 3;
    f.ui.run(*f.app);
    ASSERT_TRUE(std::holds_alternative<page::FindingChanges>(f.app->page));

    // A binary row and an ignored text row come first; neither is opened.
    CompareMsg msg{
        .entries = {
            {.path = "logo.png", .size_b = 3, .is_text = false, .kind = ChangeKind::Added},
            {.path = "notes.txt", .size_b = 1, .ignored = true, .kind = ChangeKind::Added},
            {.path = "src/a.txt", .size_a = 8, .size_b = 17, .kind = ChangeKind::Modified}}};
    job.tx.send(msg);
    f.ui.run(*f.app);
    page::VersionChanges& v = changes_page(f);
    EXPECT_TRUE(std::holds_alternative<page::FromArchive>(v.source));
    EXPECT_EQ(v.rows, msg.entries);
    EXPECT_TRUE(v.text_only && v.show_all_lines && v.ignore_whitespace);
    EXPECT_EQ(v.selected, 2u);
    wait_for_diff(f);
    ASSERT_TRUE(v.diff);
    EXPECT_EQ(*v.diff, archive_file_diff(t.path("G2"), t.path("G3.zip"), msg.entries[2], true));
    // No note and some rows together mean that a real text diff was built and not a message
    // standing in for one.
    EXPECT_FALSE(v.diff->note);
    EXPECT_FALSE(v.diff->rows.empty());

    f.app->handle_action(act::ToggleIgnoreWhitespace{});
    wait_for_diff(f);
    EXPECT_EQ(*v.diff, archive_file_diff(t.path("G2"), t.path("G3.zip"), msg.entries[2], false));
    // Guards the check before it: if both settings gave the same view, the equality would hold
    // even when the toggle did nothing.
    EXPECT_NE(*v.diff, archive_file_diff(t.path("G2"), t.path("G3.zip"), msg.entries[2], true));
    f.app->handle_action(act::OpenFileDiff{1});
    wait_for_diff(f);
    EXPECT_EQ(v.selected, 1u);
    EXPECT_FALSE(v.show_all_lines);
    // The row was made up and the zip has no notes.txt, so the diff says so in its note and does
    // not fail.
    EXPECT_EQ(v.diff->note, "missing in the archive");
}

TEST(VersionChangesFlow, APatchShowsItsRowsAtOnceOnItsFirstTextFile) {
    TempTree t{{"G2/", 0}};
    write_text(t.path("G1/src/a.txt"), "one\ntwo\nend\n");
    write_text(t.path("G1/logo.png"), "PNG1");
    // The order here is the manifest's, and the page shows a different one. The position also
    // matters for the entry names in the zip below.
    const std::vector<PatchEntry> entries = {
        {.rel = "src/a.txt", .kind = PatchKind::Text, .size = 21},
        {.rel = "logo.png", .kind = PatchKind::Binary, .size = 5},
        {.rel = "Notes.txt", .kind = PatchKind::Added, .size = 3}};
    // A content entry is named by a letter and its position in the manifest: "t/0" holds the hunks
    // of a changed text, while "b/1" and "b/2" hold the whole new bytes of a binary and of an
    // added file.
    write_zip(
        t.path("G4.patch"),
        {{"t/0", write_hunks(make_hunks("one\ntwo\nend\n", "one\n  two\nend\nthree\n")).value()},
         {"b/1", "PNG22"},
         {"b/2", "hi\n"},
         {"manifest.json", write_patch_manifest({.reference = "G1", .entries = entries}).value()}});
    AppFixture f;
    show_project(f, t.root);
    const u64 generation = f.app->tree_generation;
    f.app->handle_action(act::ShowVersionChanges{3});
    EXPECT_FALSE(f.app->project_message);
    // A patch needs no comparison job: its rows come from the manifest and the reference folder,
    // so the page has changed by the time handle_action returns, with no frame run in between.
    EXPECT_TRUE(f.feed->archive_compares.empty());
    EXPECT_TRUE(f.feed->version_compares.empty());
    EXPECT_EQ(f.app->back_stack.size(), 1u);
    EXPECT_GT(f.app->tree_generation, generation);
    page::VersionChanges& v = changes_page(f);
    const auto* from = std::get_if<page::FromPatch>(&v.source);
    ASSERT_TRUE(from);
    EXPECT_EQ(from->file, t.path("G4.patch"));
    EXPECT_EQ(v.request.title, "v1  \u2192  v4");
    EXPECT_EQ(v.request.reference, t.path("G1"));
    // Sorted without regard to case, since by plain byte order "Notes.txt" would come before
    // "logo.png". The old sizes are those of the files in G1, 12 bytes for a.txt and 4 for
    // logo.png, and an added file has 0. The new sizes are those in the manifest.
    const std::vector<FileDiffEntry> want = {
        {"logo.png", 4, 5, false, false, ChangeKind::Modified},
        {"Notes.txt", 0, 3, true, false, ChangeKind::Added},
        {"src/a.txt", 12, 21, true, false, ChangeKind::Modified}};
    EXPECT_EQ(v.rows, want);
    EXPECT_TRUE(v.text_only && v.ignore_whitespace);
    // A patch opens on the changed lines alone, unlike a folder or an archive, which open with all
    // lines shown.
    EXPECT_FALSE(v.show_all_lines);
    // The binary row comes first and is passed over.
    EXPECT_EQ(v.selected, 1u);
    wait_for_diff(f);
    ASSERT_TRUE(v.diff);
    // The index 1 is that of Notes.txt in the sorted rows, not its position 2 in the manifest.
    EXPECT_EQ(*v.diff, open_patch_view(t.path("G1"), t.path("G4.patch"), want, 1));
    EXPECT_EQ(v.diff->note, "New file");

    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("+  Notes.txt")) << f.ui.dump();
    EXPECT_TRUE(f.ui.has_text("\U0001F4C1  src"));
    EXPECT_FALSE(f.ui.has_text("~  logo.png")); // text files only

    // Built on a job thread: the window's frame goes on meanwhile, the page says so.
    f.app->handle_action(act::OpenFileDiff{2});
    EXPECT_EQ(v.selected, 2u);
    // The old diff is dropped at once, so the previous file's lines cannot appear under the newly
    // selected name.
    EXPECT_FALSE(v.diff);
    EXPECT_TRUE(v.diff_rx);
    wait_for_diff(f);
    EXPECT_EQ(*v.diff, patch_file_diff(t.path("G1"), t.path("G4.patch"), "src/a.txt", true));
    f.app->handle_action(act::ToggleIgnoreWhitespace{});
    wait_for_diff(f);
    EXPECT_EQ(*v.diff, patch_file_diff(t.path("G1"), t.path("G4.patch"), "src/a.txt", false));
    // The text differs in white space, so the two settings must give different views; otherwise
    // the check before would prove nothing about the toggle.
    EXPECT_NE(*v.diff, patch_file_diff(t.path("G1"), t.path("G4.patch"), "src/a.txt", true));
    f.app->handle_action(act::OpenFileDiff{0});
    wait_for_diff(f);
    EXPECT_EQ(v.diff->note, "Binary file (no text diff)");
}

TEST(VersionChangesFlow, AnAddedBinaryOfAPatchIsNoTextFile) {
    TempTree t{{"G1/", 0}, {"G2/", 0}};
    // Both entries have the kind Added, which does not tell text from binary. The page has to look
    // at the stored bytes to decide.
    const std::vector<PatchEntry> entries = {
        {.rel = "art/hero.psd", .kind = PatchKind::Added, .size = 6},
        {.rel = "notes.txt", .kind = PatchKind::Added, .size = 3}};
    // The explicit length of 6 keeps the NUL in the string. Built from the literal alone it would
    // end after "8BPS", with 4 bytes, and no longer agree with the size in the manifest.
    write_zip(t.path("G4.patch"),
              {{"b/0", std::string("8BPS\0\1", 6)},
               {"b/1", "hi\n"},
               {"manifest.json",
                write_patch_manifest({.reference = "G1", .entries = entries}).value()}});
    AppFixture f;
    show_project(f, t.root);
    f.app->handle_action(act::ShowVersionChanges{3});
    // The text after << is evaluated just when the check fails, and then the message is set, so
    // reading it through * is valid.
    ASSERT_FALSE(f.app->project_message) << *f.app->project_message;
    page::VersionChanges& v = changes_page(f);
    ASSERT_EQ(v.rows.size(), 2u);
    EXPECT_FALSE(v.rows[0].is_text); // its bytes are binary
    EXPECT_TRUE(v.rows[1].is_text);
    // The page opens on the text file, and "Text files only" leaves the other out.
    EXPECT_EQ(v.selected, 1u);
    wait_for_diff(f);
    ASSERT_TRUE(v.diff);
    EXPECT_EQ(v.diff->note, "New file");
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("+  notes.txt")) << f.ui.dump();
    EXPECT_FALSE(f.ui.has_text("+  hero.psd"));
}

TEST(VersionChangesFlow, WithIgnoreFilesOffAnIgnoredTextFileIsTheFirst) {
    TempTree t{{"G1/", 0}, {"G2/", 0}};
    AppFixture f;
    // Turns off what makes the page pass over ignored files elsewhere, so the ignored b.txt at
    // index 1 is chosen. The binary before it is still passed over.
    f.app->use_ignore_files = false;
    show_project(f, t.root);
    f.app->handle_action(act::ShowVersionChanges{1});
    ASSERT_EQ(f.feed->version_compares.size(), 1u);
    f.feed->version_compares[0].tx.send(
        CompareMsg{.entries = {{.path = "a.bin", .is_text = false},
                               {.path = "b.txt", .ignored = true, .kind = ChangeKind::Added}}});
    f.ui.run(*f.app);
    EXPECT_EQ(changes_page(f).selected, 1u);
}

TEST(VersionChangesFlow, AListWithoutATextFileSelectsNothing) {
    TempTree t{{"G1/", 0}, {"G2/", 0}};
    AppFixture f;
    show_project(f, t.root);
    f.app->handle_action(act::ShowVersionChanges{1});
    ASSERT_EQ(f.feed->version_compares.size(), 1u);
    f.feed->version_compares[0].tx.send(
        CompareMsg{.entries = {{.path = "a.bin", .is_text = false, .kind = ChangeKind::Modified}}});
    f.ui.run(*f.app);
    const page::VersionChanges& v = changes_page(f);
    // Without a selection there is no diff to build, so the frame shows the hint about the filters
    // in place of an empty list.
    EXPECT_FALSE(v.selected);
    EXPECT_FALSE(v.diff);
    EXPECT_TRUE(f.ui.has_text("Nothing to show with the current filters (untick one above to "
                              "reveal more)."))
        << f.ui.dump();
}

TEST(VersionChangesFlow, ARefusedVersionFolderIsComparedAsAMissingOne) {
    // A refused name becomes an empty side, which the comparison treats as it treats a folder
    // that is not there; nothing outside the project is read.
    TempTree t{{"G2/a.txt", 3}};
    // Each run gets its own pair of records, so the counts of the second cannot hide what the
    // first did. pa belongs to the refused side and must stay at zero.
    JobProgress pa, pb, qa, qb;
    CompareMsg refused, missing;
    // Runs the comparison directly on this thread, without an app or a feed; the result comes back
    // through the last argument.
    run_version_compare(fs::path(), t.path("G2"), pa, pb, refused);
    run_version_compare(t.path("gone"), t.path("G2"), qa, qb, missing);
    EXPECT_EQ(refused, missing);
    EXPECT_EQ(pa.files.load(), 0u);
}

TEST(VersionChangesFlow, EditThenSaveWritesTheProjectAndVersionIni) {
    TempTree t{{"G1/", 0}};
    // The file starts with "\r\n" line ends and a name line. The save below rewrites it with "\n",
    // replaces the version and keeps the name.
    write_text(t.path("G2/version.ini"), "name = Demo\r\nversion = 0.1\r\n");
    AppFixture f;
    show_project(f, t.root);
    f.app->handle_action(act::EditVersion{1});
    ASSERT_TRUE(f.app->edit_version_dialog);
    // Copied, because saving closes the dialog and the same form is used again further down.
    EditVersionForm form = *f.app->edit_version_dialog;
    EXPECT_EQ(form.root, t.root);
    EXPECT_EQ(form.index, 1u);
    EXPECT_TRUE(form.has_version_ini);
    EXPECT_EQ(form.choices.size(), 4u);
    EXPECT_EQ(form.choices[0],
              (std::pair<std::string, std::string>{"G1", "G1  \u00b7  v1  \u00b7  G1"}));

    // The blanks around both values are trimmed on saving: " 2.5 " is stored as "2.5".
    form.version = " 2.5 ";
    form.tag = " test ";
    form.write_ini = true;
    f.app->handle_action(act::SaveVersionEdits{form});
    EXPECT_FALSE(f.app->edit_version_dialog);
    // A job: the write holds the project's lock.
    ASSERT_EQ(f.feed->project_jobs.size(), 1u);
    EXPECT_EQ(f.feed->project_jobs[0].start.kind, ProjectJobKind::SaveEdits);
    // Runs the recorded job and hands its result to the app. Before this call nothing has been
    // written.
    f.finish_project_job();
    EXPECT_FALSE(f.app->project_message);
    const Project& shown = std::get<page::ProjectPage>(f.app->page).project;
    EXPECT_EQ(shown.versions[1].version, "2.5");
    EXPECT_EQ(shown.versions[1].tag, "test");
    // The file on disk and the project on the page must agree, or the next save would start from
    // different data than the user sees.
    EXPECT_EQ(read_project_json(t.root), shown);
    EXPECT_EQ(read_text(t.path("G2/version.ini")), "name = Demo\nversion = 2.5\n");

    // A label with a line break (a project.json may hold one) saves nothing.
    EditVersionForm broken = form;
    // Written as it stands, this label would add a second line, "name = other", to version.ini.
    broken.version = "3\nname = other";
    f.app->handle_action(act::SaveVersionEdits{broken});
    // The count is still 1: the label is refused before a job is started, so the lock is not taken
    // and neither file is touched.
    EXPECT_EQ(f.feed->project_jobs.size(), 1u);
    EXPECT_EQ(f.app->project_message,
              "The version label cannot hold a line break or NUL. Nothing was saved.");
    EXPECT_EQ(read_project_json(t.root), shown);
    EXPECT_EQ(read_text(t.path("G2/version.ini")), "name = Demo\nversion = 2.5\n");
    f.app->project_message.reset();

    // A form of another project folder is dropped.
    EditVersionForm other = form;
    // G1 exists, but it is not the root of the page shown. The form is dropped without a job, so a
    // form left from another project cannot change this one.
    other.root = t.path("G1");
    other.tag = "changed";
    f.app->handle_action(act::SaveVersionEdits{other});
    EXPECT_EQ(f.feed->project_jobs.size(), 1u);
    EXPECT_EQ(std::get<page::ProjectPage>(f.app->page).project.versions[1].tag, "test");
}

// project.json is written first; a version.ini that cannot be written is told after it.
TEST(VersionChangesFlow, AVersionIniFailureIsToldAfterTheProjectIsSaved) {
    TempTree t{{"G1/", 0}, {"G2/", 0}};
    AppFixture f;
    show_project(f, t.root);
    // Takes a form filled in by the app itself, so the fields the test does not set hold what the
    // dialog would hold.
    EditVersionForm form = [&] {
        f.app->handle_action(act::EditVersion{1});
        return *f.app->edit_version_dialog;
    }();
    form.write_ini = true; // though G2 has no version.ini
    form.tag = "kept";
    f.app->handle_action(act::SaveVersionEdits{form});
    f.finish_project_job();
    // The tag is in project.json although the ini step failed: the first write is not undone when
    // the second one fails.
    EXPECT_EQ(read_project_json(t.root)->versions[1].tag, "kept");
    EXPECT_EQ(f.app->project_message,
              "read " + t.path("G2/version.ini").string() + ": No such file or directory");
    EXPECT_FALSE(fs::exists(t.path("G2/version.ini")));

    // project.json cannot be written (".twk" is a file): its text stays, the ini one is dropped.
    f.app->project_message.reset();
    // The first save created .twk as a folder. It has to go before a plain file can take the name
    // and block the next save.
    fs::remove_all(t.path(".twk"));
    write_text(t.path(".twk"), "in the way");
    f.app->handle_action(act::SaveVersionEdits{form});
    f.finish_project_job();
    ASSERT_TRUE(f.app->project_message);
    // Compares the start alone, since what follows is the system's own error text.
    EXPECT_EQ(f.app->project_message->rfind("create .twk folder: ", 0), 0u)
        << *f.app->project_message;

    // A refused dir_name: a read error, and nothing is written outside the project.
    fs::remove_all(t.path(".twk"));
    f.app->project_message.reset();
    Project p = sample_project();
    // The form still asks for the ini to be written, so the save would have to go through this
    // name. It ends in a read error that the page reports.
    p.versions[1].dir_name = "../G2";
    show_project(f, t.root, p);
    f.app->handle_action(act::SaveVersionEdits{form});
    f.finish_project_job();
    ASSERT_TRUE(f.app->project_message);
    EXPECT_EQ(f.app->project_message->rfind("read ", 0), 0u) << *f.app->project_message;
}

TEST(VersionChangesFlow, TheEditWindowSavesThroughItsButton) {
    TempTree t{{"G1/", 0}};
    write_text(t.path("G2/version.ini"), "version = 2\n");
    AppFixture f;
    show_project(f, t.root);
    f.app->handle_action(act::EditVersion{1});
    f.ui.run(*f.app);
    f.ui.run(*f.app);
    ASSERT_TRUE(f.ui.has_text("Also write this version into the project's version.ini"))
        << f.ui.dump();
    // Set directly in the open form in place of typing; the button must save what the form holds
    // at that moment.
    f.app->edit_version_dialog->tag = "release";
    ASSERT_TRUE(click_last(f, "Also write this version into the project's version.ini"));
    // Ticking the box must leave the window open, and the next line reads the form through the
    // dialog.
    ASSERT_TRUE(f.app->edit_version_dialog);
    EXPECT_TRUE(f.app->edit_version_dialog->write_ini);
    ASSERT_TRUE(click_last(f, "Save"));
    EXPECT_FALSE(f.app->edit_version_dialog);
    f.finish_project_job();
    EXPECT_EQ(std::get<page::ProjectPage>(f.app->page).project.versions[1].tag, "release");
    // The version label was not changed, so writing it into version.ini leaves the text as it was.
    EXPECT_EQ(read_text(t.path("G2/version.ini")), "version = 2\n");
    // Checks that project.json could be read before its content is used.
    ASSERT_TRUE(read_project_json(t.root));
    EXPECT_EQ(read_project_json(t.root)->versions[1].tag, "release");
}
