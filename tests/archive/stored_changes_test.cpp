// The changes of stored versions on small real archives and patches: the archive's listing with
// the names extraction refuses left out, the patch's rows in their order, and every note the
// two diffs can show, each reached from the file that causes it.
#include "archive/stored_changes.hpp"

#include "archive/hunks.hpp"
#include "archive/zip_writer.hpp"
#include "compare/text_diff.hpp"
#include "compare/version_compare.hpp"
#include "support/temp_tree.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t mib = 1024 * 1024;

using Entries = std::vector<std::pair<std::string, std::string>>;

// Entry order and repeated names in the list are passed to the writer as given, which the tests
// for duplicate paths depend on. The ASSERT macros return from this helper alone; the calling test
// still runs on after a failure here.
void write_zip(const fs::path& p, const Entries& entries) {
    platform::WriteFile fd = *platform::create_file(p, platform::NewFile::Truncate);
    ASSERT_GE(fd.fd(), 0);
    ZipWriter w(std::move(fd));
    for (const auto& [name, bytes] : entries) ASSERT_TRUE(w.add_bytes(name, bytes).ok());
    ASSERT_TRUE(w.finish().ok());
}

// Flips a bit of the entry's CRC-32 in its local header and in the directory, so the reader
// finds the damage only when the data ends.
void damage_crc(const fs::path& zip, const std::string& name) {
    // The fixed part of a local header is 30 bytes and the name follows it, so the first hit of
    // the name minus 30 is the header's start, with the CRC-32 at offset 14. This holds as long as
    // the name does not appear earlier in the file, for example inside another entry's name or
    // data.
    std::string z = bytes_of(zip);
    const std::size_t local = z.find(name) - 30;
    z[local + 14] = static_cast<char>(z[local + 14] ^ 1);
    // The directory comes after all entry data, so the last hit of the name is its directory
    // record, whose fixed part is 46 bytes with the CRC-32 at offset 16. Both copies get the same
    // flip and so still agree with each other; a reader that compares just the two headers sees
    // nothing wrong.
    const std::size_t central = z.rfind(name) - 46;
    z[central + 16] = static_cast<char>(z[central + 16] ^ 1);
    put(zip, z);
}

// Makes the entry's local header and directory claim `size` bytes once inflated.
void claim_size(const fs::path& zip, const std::string& name, u32 size) {
    // Finds the two headers the way damage_crc does, so the same rule about the name applies. The
    // inflated size sits at offset 22 of the local header and at offset 24 of the directory
    // record. The stored data and its compressed size stay as they were.
    std::string z = bytes_of(zip);
    const auto set = [&](std::size_t at) {
        // Zip fields are little-endian, so the low byte goes first: 268435457, which is
        // 0x10000001, is written as 01 00 00 10.
        for (int i = 0; i < 4; ++i) z[at + i] = static_cast<char>(size >> (8 * i));
    };
    set(z.find(name) - 30 + 22);
    set(z.rfind(name) - 46 + 24);
    put(zip, z);
}

// A patch as the program lays it out: the data entries, then "manifest.json".
void write_patch(const fs::path& p, const std::vector<PatchEntry>& entries, Entries data = {}) {
    // The data entries are named by position: "t/N" holds the hunks and "b/N" the blob of
    // entries[N]. Callers number them by hand, so inserting an entry in the middle of a list
    // shifts the number of each one after it.
    Result<std::string> manifest =
        write_patch_manifest({.schema = 1, .reference = "R", .entries = entries});
    ASSERT_TRUE(manifest.ok());
    data.emplace_back("manifest.json", manifest.value());
    write_zip(p, data);
}

// Builds the JSON of a "t/N" entry with the program's own hunk maker and writer, so a test that
// uses it starts from well-formed patch data and can fail for the one reason it sets up.
std::string hunks_of(std::string_view old_text, std::string_view new_text) {
    return write_hunks(make_hunks(old_text, new_text)).value();
}

// The rows of a view as "+line", "-line" and " line".
std::vector<std::string> shown(const TextDiffView& v) {
    std::vector<std::string> out;
    for (const DiffLine& row : v.rows) {
        // A kind that is neither Insert nor Delete gets a space, so a context line whose text is "
        // two" comes out as "   two", with three spaces.
        std::string line = row.kind == DiffLineKind::Insert   ? "+"
                           : row.kind == DiffLineKind::Delete ? "-"
                                                              : " ";
        // Segments are joined without a mark between them, so these tests check the text of a row
        // but not how the diff split it within the line.
        for (const DiffSegment& s : row.segments) line += s.text;
        out.push_back(std::move(line));
    }
    return out;
}

using Lines = std::vector<std::string>;

} // namespace

TEST(ArchiveTree, FoldersFromTheNamesFilesWithTheirSizes) {
    // The entry "top/" comes after the files beneath it, so the folder already exists by then. It
    // must neither add a second "top" nor empty the first one.
    TempTree t;
    // A file one folder deep, one two deep under the same folder, and that folder's entry.
    write_zip(t.path("v.zip"), {{"top/a.txt", "abc"}, {"top/sub/b.txt", "hello"}, {"top/", ""}});
    const Node want("", 0, true, 0,
                    {Node("top", 0, true, 0,
                          {Node("a.txt", 3, false, 0),
                           Node("sub", 0, true, 0, {Node("b.txt", 5, false, 0)})})});
    EXPECT_EQ(archive_tree(t.path("v.zip")), want);
}

TEST(ArchiveTree, NamesAsExtractionTakesThemAndNothingThatClimbs) {
    TempTree t;
    // The first seven names climb out, are absolute, carry a drive or a NUL, or reduce to nothing,
    // and must leave no node. The NUL name needs its length of 12 spelled out (3 + 1 + 8), since a
    // plain literal would end at "nul". "docs/" is a folder entry with no file under it and gets
    // no node either.
    write_zip(t.path("v.zip"), {{"../evil.txt", "e"},
                                {"/abs.txt", "e"},
                                {"C:/x.txt", "e"},
                                {"a/../../b.txt", "e"},
                                {std::string("nul\0name.txt", 12), "e"},
                                {"x/..", "e"},
                                {".", "e"},
                                {"docs/", ""},
                                {"a/../b.txt", "bb"},
                                {"./d\\w.txt", "www"},
                                {"Src/x", "1"},
                                {"src/y", "22"},
                                {"f", "file first"},
                                {"f/g", "then a folder"},
                                {"b.txt", "later"}});
    // Nodes stand in the order in which their paths first appear. "b.txt" keeps its early place
    // but takes the size of the later entry, 5 instead of 2. A backslash separates folders, "Src"
    // and "src" stay apart, and the file "f" gives way to a folder once "f/g" needs one.
    const Node want("", 0, true, 0,
                    {Node("b.txt", 5, false, 0), // the later entry of the same path
                     Node("d", 0, true, 0, {Node("w.txt", 3, false, 0)}),
                     Node("Src", 0, true, 0, {Node("x", 1, false, 0)}),
                     Node("src", 0, true, 0, {Node("y", 2, false, 0)}),
                     Node("f", 0, true, 0, {Node("g", 13, false, 0)})});
    EXPECT_EQ(archive_tree(t.path("v.zip")), want);
}

TEST(ArchiveTree, AnArchiveThatCannotBeReadIsTheBareRoot) {
    TempTree t;
    put(t.path("junk.zip"), "no zip here");
    fs::create_directories(t.path("folder.zip"));
    const Node bare("", 0, true, 0);
    // Three different failures: a file without zip structure, a directory in place of a file, and
    // a path that does not exist. None may surface as an error, because the result is a plain tree
    // with no room for a message.
    for (const char* name : {"junk.zip", "folder.zip", "missing.zip"})
        EXPECT_EQ(archive_tree(t.path(name)), bare) << name;
}

TEST(ArchiveTree, NormalComponents) {
    // An empty list stands both for a refused name and for one with nothing left, such as "a/..".
    // In "a/../b.txt" the ".." takes back "a" and leaves "b.txt"; in "a/../.." the second ".." has
    // nothing to take back, so the whole name is refused. Empty and "." parts drop out.
    const std::vector<std::pair<std::string, Lines>> cases = {
        {"a/b.txt", {"a", "b.txt"}},
        {"a/../b.txt", {"b.txt"}},
        {"./a//b", {"a", "b"}},
        {"a\\b", {"a", "b"}},
        {"../x", {}},
        {"/x", {}},
        {"C:x", {}},
        {"a/../..", {}},
        {"a/..", {}},
        {std::string("a\0b", 3), {}},
        {"a/./b/", {"a", "b"}},
        {"", {}},
    };
    for (const auto& [name, parts] : cases) EXPECT_EQ(normal_components(name), parts) << name;
}

TEST(ArchiveTree, ListsTheZipForTheArchiveComparison) {
    TempTree t;
    // same.txt and edited.txt start with the same four bytes. The zip holds "SAME" for edited.txt,
    // so a comparison by size alone would miss that change.
    put(t.path("ref/same.txt"), "same");
    put(t.path("ref/edited.txt"), "same");
    put(t.path("ref/changed.txt"), "one\n");
    put(t.path("ref/gone.txt"), "gone\n");
    // An edit that keeps the size, a file the zip holds twice (the later entry counts) and a
    // binary file only the archive has.
    write_zip(t.path("v.zip"), {{"same.txt", "same"},
                                {"edited.txt", "SAME"},
                                {"changed.txt", "one\ntwo\n"},
                                {"twice.txt", "old\n"},
                                {"new/../new.txt", "new\n"},
                                {"twice.txt", "new\n"},
                                {"tool.bin", std::string("\x7f""ELF\0\x01", 6)},
                                {"../outside.txt", "x"}});
    // Equals the second "twice.txt" of the zip, so the file must not be listed. Had the first
    // entry counted, "old\n" would differ at the same size of 4 and add a Modified row.
    put(t.path("ref/twice.txt"), "new\n");
    JobProgress progress;
    CompareMsg msg;
    run_archive_compare(t.path("ref"), t.path("v.zip"), archive_reading(), progress, msg);
    // After the path come the size in the reference, the size in the archive and the flag for
    // text. Paths are the normalised ones: "new/../new.txt" is listed as "new.txt", and
    // "../outside.txt" is absent.
    const std::vector<FileDiffEntry> want = {
        {"changed.txt", 4, 8, true, false, ChangeKind::Modified},
        {"edited.txt", 4, 4, true, false, ChangeKind::Modified},
        {"gone.txt", 5, 0, true, false, ChangeKind::Removed},
        {"new.txt", 0, 4, true, false, ChangeKind::Added},
        {"tool.bin", 0, 6, false, false, ChangeKind::Added},
    };
    EXPECT_EQ(msg.entries, want);
    EXPECT_EQ(shown(archive_file_diff(t.path("ref"), t.path("v.zip"), want[0], true)),
              (Lines{" one", "+two"}));
    EXPECT_EQ(shown(archive_file_diff(t.path("ref"), t.path("v.zip"), want[1], true)),
              (Lines{"-same", "+SAME"}));
    // The row says "new.txt" while the zip stores "new/../new.txt", so the diff has to find the
    // entry by its listed path and not by its stored name.
    EXPECT_EQ(shown(archive_file_diff(t.path("ref"), t.path("v.zip"), want[3], true)),
              (Lines{"+new"}));
}

TEST(ZipEntryReads, ExactNamesListedPathsAndDamagedData) {
    TempTree t;
    // The first two entries both come to the path "b.txt", which separates the two ways of
    // reading: by stored name they are two entries, by listed path the second one hides the first.
    write_zip(t.path("v.zip"), {{"a/../b.txt", "first"},
                                {"b.txt", "second"},
                                {"dir/", ""},
                                {"bad.txt", "damaged"},
                                {std::string("n\0l", 3), "nul"}});
    damage_crc(t.path("v.zip"), "bad.txt");
    Result<ZipReader> reader = ZipReader::open(t.path("v.zip"));
    ASSERT_TRUE(reader.ok());
    // By the stored name: the first entry that has it.
    EXPECT_EQ(read_zip_entry(reader.value(), "a/../b.txt"), "first");
    EXPECT_EQ(read_zip_entry(reader.value(), "b.txt"), "second");
    EXPECT_EQ(read_zip_entry(reader.value(), "dir/"), std::nullopt);
    EXPECT_EQ(read_zip_entry(reader.value(), "bad.txt"), std::nullopt);
    EXPECT_EQ(read_zip_entry(reader.value(), "n l"), std::nullopt); // the reader's blanked NUL
    EXPECT_EQ(read_zip_entry(reader.value(), "missing"), std::nullopt);
    // By the path the listing shows: the last entry that comes to it, as extraction leaves it.
    EXPECT_EQ(read_archive_entry_text(t.path("v.zip"), "b.txt"), "second");
    // "a/../b.txt" is a stored name but not a path the listing shows, so this lookup must miss
    // although read_zip_entry finds it.
    EXPECT_EQ(read_archive_entry_text(t.path("v.zip"), "a/../b.txt"), std::nullopt);
    EXPECT_EQ(read_archive_entry_text(t.path("v.zip"), "bad.txt"), std::nullopt);
    EXPECT_EQ(read_archive_entry_text(t.path("missing.zip"), "b.txt"), std::nullopt);
}

TEST(ReadSmallText, RegularUtf8FilesUpToTwoMebibytes) {
    TempTree t;
    put(t.path("small.txt"), "h\u00e9llo\n");
    // The limit is inclusive: 2097152 bytes are still read, and one byte more, in over.txt, is
    // refused.
    put(t.path("limit.txt"), std::string(2 * mib, 'a'));
    put(t.path("over.txt"), std::string(2 * mib + 1, 'a'));
    // 0xE9 opens a three-byte sequence in UTF-8, and here the file ends right after it, so the
    // text is invalid.
    put(t.path("latin1.txt"), "caf\xe9");
    fs::create_directories(t.path("folder"));
    // Opening a FIFO for reading normally blocks until a writer comes. No writer exists here, so a
    // reader that did not rule out such files first would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(t.path("fifo").c_str(), 0644), 0); // never waited on
    EXPECT_EQ(read_small_text(t.path("small.txt")), "h\u00e9llo\n");
    EXPECT_EQ(read_small_text(t.path("limit.txt"))->size(), 2 * mib);
    for (const char* name : {"over.txt", "latin1.txt", "folder", "fifo", "missing"})
        EXPECT_EQ(read_small_text(t.path(name)), std::nullopt) << name;
}

TEST(ArchiveFileDiff, EveryNoteFromTheFileThatCausesIt) {
    TempTree t;
    // At 3145729 bytes this is over the 2 MiB that read_small_text accepts, yet it is valid text,
    // so a refusal can only come from its size.
    const std::string big_text = std::string(3 * mib, 'a') + "\n";
    put(t.path("ref/edit.txt"), "one\ntwo\nend\n");
    put(t.path("ref/gone.txt"), "gone\n");
    put(t.path("ref/big_gone.txt"), big_text);
    put(t.path("ref/bin_ref.txt"), "caf\xe9\n");
    put(t.path("ref/bin_zip.txt"), "text\n");
    put(t.path("ref/missing.txt"), "here\n");
    put(t.path("ref/large.txt"), "small\n");
    write_zip(t.path("v.zip"), {{"edit.txt", "one\n  two\nend\nthree\n"},
                                {"new.txt", "fresh\n"},
                                {"new_bin.txt", "\xff\xfe"},
                                {"new_big.txt", big_text},
                                {"bin_ref.txt", "cafe\n"},
                                {"bin_zip.txt", "\xff"},
                                {"large.txt", big_text}});
    struct Case {
        FileDiffEntry row;
        std::optional<std::string> note;
        Lines rows;
    };
    // The reference size and the flags keep their defaults, so the notes have to follow from the
    // kind, the archive size and the files themselves. The default of 1 is a stand for "small";
    // cases that expect the note on large files pass the real size.
    const auto row = [](std::string path, ChangeKind kind, u64 size_b = 1) {
        return FileDiffEntry{.path = std::move(path), .size_b = size_b, .kind = kind};
    };
    const u64 big = big_text.size();
    // White space is ignored in these cases, so "two" against "  two" is a context row that shows
    // the archive's text. Grew gives the same diff as Modified. "absent.txt" is on neither side
    // and "missing.txt" is in the reference alone; both get the same note, since what counts is
    // the missing archive entry.
    const std::vector<Case> cases = {
        {row("edit.txt", ChangeKind::Modified), std::nullopt, {" one", "   two", " end", "+three"}},
        {row("edit.txt", ChangeKind::Grew), std::nullopt, {" one", "   two", " end", "+three"}},
        {row("new.txt", ChangeKind::Added), "New file", {"+fresh"}},
        {row("gone.txt", ChangeKind::Removed, 0), "Deleted file", {"-gone"}},
        // Only in the reference, and 3 MiB: no text for the read, whatever its size.
        {row("big_gone.txt", ChangeKind::Removed, 0), "Binary file (no text diff)", {}},
        {row("nowhere.txt", ChangeKind::Removed, 0), "Binary file (no text diff)", {}},
        {row("new_big.txt", ChangeKind::Added, big), "File too large to show a text diff", {}},
        {row("large.txt", ChangeKind::Modified, big), "File too large to show a text diff", {}},
        {row("absent.txt", ChangeKind::Added), "missing in the archive", {}},
        {row("missing.txt", ChangeKind::Modified), "missing in the archive", {}},
        {row("new_bin.txt", ChangeKind::Added), "Binary file (no text diff)", {}},
        {row("bin_ref.txt", ChangeKind::Modified), "Binary file (no text diff)", {}},
        {row("bin_zip.txt", ChangeKind::Modified), "Binary file (no text diff)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.path);
        const TextDiffView v = archive_file_diff(t.path("ref"), t.path("v.zip"), c.row, true);
        EXPECT_EQ(v.note, c.note);
        EXPECT_EQ(shown(v), c.rows);
        // Holds for the cases with a note too: a file refused for its size gives no rows at all,
        // not a shortened diff.
        EXPECT_FALSE(v.truncated);
    }
    // The white space setting reaches the line diff.
    EXPECT_EQ(shown(archive_file_diff(t.path("ref"), t.path("v.zip"), cases[0].row, false)),
              (Lines{" one", "-two", "+  two", " end", "+three"}));
}

TEST(PatchChanges, RowsInUpperCaseOrderWithTheReferenceSizes) {
    TempTree t;
    put(t.path("ref/ab"), "12345");
    put(t.path("ref/gone.txt"), "123");
    put(t.path("ref/Mid.bin"), "1234567");
    // This file exists with one byte, yet its row must show a reference size of 0. That proves the
    // name was refused before any lookup, which a missing file could not show.
    put(t.path("ref/sub/c:d"), "1");
    put(t.path("outside.txt"), "1234"); // where "../outside.txt" would lead
    // The order here is unsorted on purpose, and the positions matter for the blobs below: "b/0"
    // belongs to "zeta.txt" and "b/7" to "mid.bin", whose single zero byte makes it binary.
    // "lost.txt" is entry 8 and has no blob, so it is not marked as text.
    write_patch(t.path("v.patch.zip"),
                {{.rel = "zeta.txt", .kind = PatchKind::Added, .size = 9},
                 {.rel = "a_b", .kind = PatchKind::Text, .size = 6},
                 {.rel = "gone.txt", .kind = PatchKind::Removed},
                 {.rel = "Mid.bin", .kind = PatchKind::Binary, .size = 8},
                 {.rel = "ab", .kind = PatchKind::Text, .size = 4},
                 {.rel = "../outside.txt", .kind = PatchKind::Text, .size = 2},
                 {.rel = "sub/c:d", .kind = PatchKind::Text, .size = 2},
                 {.rel = "mid.bin", .kind = PatchKind::Added, .size = 1},
                 {.rel = "lost.txt", .kind = PatchKind::Added, .size = 3}},
                // An added file is text when its blob's first bytes are; "lost.txt" has none.
                {{"b/0", "zeta text"}, {"b/7", std::string(1, '\0')}});
    Result<std::vector<FileDiffEntry>> rows =
        load_patch_changes(t.path("v.patch.zip"), t.path("ref"));
    ASSERT_TRUE(rows.ok()) << rows.error().text;
    // "AB" before "A_B" (by lower case "a_b" would come first); "Mid.bin" and "mid.bin" share a
    // key and keep their manifest order. Names the restore refuses are never looked up.
    const std::vector<FileDiffEntry> want = {
        {"../outside.txt", 0, 2, true, false, ChangeKind::Modified},
        {"ab", 5, 4, true, false, ChangeKind::Modified},
        {"a_b", 0, 6, true, false, ChangeKind::Modified},
        {"gone.txt", 3, 0, true, false, ChangeKind::Removed},
        {"lost.txt", 0, 3, false, false, ChangeKind::Added},
        {"Mid.bin", 7, 8, false, false, ChangeKind::Modified},
        {"mid.bin", 0, 1, false, false, ChangeKind::Added},
        {"sub/c:d", 0, 2, true, false, ChangeKind::Modified},
        {"zeta.txt", 0, 9, true, false, ChangeKind::Added},
    };
    // A reference file that does not exist, as for "a_b", counts as size 0 and does not fail the
    // load. Text and Removed rows are marked as text, and Binary rows are not.
    EXPECT_EQ(rows.value(), want);
}

TEST(PatchChanges, LoadingFailuresNameTheirStep) {
    TempTree t{{"ref/", 0}};
    put(t.path("junk.zip"), "no zip here");
    write_zip(t.path("bare.zip"), {{"b/0", "x"}});
    // The manifest is 12 bytes long, and the expected message gives column 13, just past the
    // closing brace, where the missing field becomes certain.
    write_zip(t.path("bad.zip"), {{"manifest.json", "{\"schema\":1}"}});
    write_zip(t.path("huge.zip"), {{"manifest.json", "{\"schema\":1}"}});
    // One byte above the limit: 256 * 1048576 + 1 = 268435457. The data is the same as in bad.zip,
    // so the different message shows that the claimed size is checked before the manifest is
    // parsed.
    claim_size(t.path("huge.zip"), "manifest.json", (256u << 20) + 1);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"missing.zip", "open patch: No such file or directory"},
        {"huge.zip", "parse manifest: the manifest is larger than 256 MiB"},
        {"junk.zip", "read patch: Not a zip archive"},
        {"bare.zip", "patch manifest: not found in the archive"},
        {"bad.zip", "parse manifest: missing field \"reference\" at line 1 column 13"},
    };
    for (const auto& [name, message] : cases) {
        Result<std::vector<FileDiffEntry>> r = load_patch_changes(t.path(name), t.path("ref"));
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error().text, message);
    }
}

TEST(PatchFileDiff, EveryNoteFromTheEntryThatCausesIt) {
    TempTree t;
    put(t.path("ref/edit.txt"), "one\ntwo\nend\n");
    put(t.path("ref/five.txt"), "1\n2\n3\n4\n5\n");
    put(t.path("ref/gone.txt"), "gone\n");
    put(t.path("ref/big_gone.txt"), std::string(3 * mib, 'a'));
    put(t.path("ref/latin1.txt"), "caf\xe9\n");
    put(t.path("ref/nodata.txt"), "x\n");
    put(t.path("ref/badjson.txt"), "x\n");
    // Exists where "../outside.txt" leads from ref, so the expected "bad patch data" comes from
    // the refused name and not from a failed read.
    put(t.path("outside.txt"), "x\n");
    const std::vector<PatchEntry> entries = {
        {.rel = "edit.txt", .kind = PatchKind::Text},          // 0
        {.rel = "nodata.txt", .kind = PatchKind::Text},        // 1: no t/1
        {.rel = "badjson.txt", .kind = PatchKind::Text},       // 2
        {.rel = "latin1.txt", .kind = PatchKind::Text},        // 3
        {.rel = "five.txt", .kind = PatchKind::Text},          // 4: overlapping hunks
        {.rel = "gone.txt", .kind = PatchKind::Removed},       // 5
        {.rel = "never.txt", .kind = PatchKind::Removed},      // 6
        {.rel = "big_gone.txt", .kind = PatchKind::Removed},   // 7
        {.rel = "logo.png", .kind = PatchKind::Binary},        // 8
        {.rel = "new.txt", .kind = PatchKind::Added},          // 9
        {.rel = "noblob.txt", .kind = PatchKind::Added},       // 10: no b/10
        {.rel = "new.bin", .kind = PatchKind::Added},          // 11
        {.rel = "huge.txt", .kind = PatchKind::Added},         // 12
        {.rel = "../outside.txt", .kind = PatchKind::Removed}, // 13
        {.rel = "damaged.txt", .kind = PatchKind::Text},       // 14: CRC error
        {.rel = "edit.txt", .kind = PatchKind::Binary},        // 15: a second entry, not used
        {.rel = "bomb.txt", .kind = PatchKind::Text},          // 16: more than a text may make
    };
    std::string bomb = "[";
    for (int i = 0; i < 5; ++i)
        bomb += fmt::format(R"({}{{"start":0,"len":0,"lines":["{}\n"]}})", i ? "," : "",
                            std::string(mib, 'b'));
    bomb += "]";
    write_patch(t.path("v.patch.zip"), entries,
                {{"t/0", hunks_of("one\ntwo\nend\n", "one\n  two\nend\nthree\n")},
                 {"t/2", "[{\"start\":0"},
                 {"t/3", hunks_of("", "x\n")},
                 {"t/4", "[{\"start\":2,\"len\":3,\"lines\":[]},{\"start\":4,\"len\":0,"
                         "\"lines\":[\"x\\n\"]}]"},
                 {"b/9", "fresh\nlines\n"},
                 {"b/11", "\x89PNG"},
                 {"b/12", std::string(2 * mib + 1, 'a')},
                 {"t/14", hunks_of("", "y\n")},
                 {"t/16", bomb}});
    // Must follow write_patch, which creates the file this rewrites. The hunks of "t/14" are
    // valid, so the checksum alone makes the entry unreadable, and the note is then the same as
    // for an entry that is not there.
    damage_crc(t.path("v.patch.zip"), "t/14");
    struct Case {
        std::string rel;
        std::optional<std::string> note;
        Lines rows;
    };
    // "edit.txt" appears twice in the manifest, and the first entry wins; the second would give
    // the binary note. "Edit.txt" finds nothing because names match by case. A removed file that
    // is missing or too large to read keeps its "Deleted file" note and just has no rows, unlike
    // in the archive diff.
    const std::vector<Case> cases = {
        {"edit.txt", std::nullopt, {" one", "   two", " end", "+three"}},
        {"nodata.txt", "missing patch data", {}},
        {"damaged.txt", "missing patch data", {}},
        {"badjson.txt", "bad patch data", {}},
        {"latin1.txt", "the reference file is binary or too large", {}},
        {"five.txt", "bad patch data", {}},
        {"bomb.txt", "bad patch data", {}},
        {"gone.txt", "Deleted file", {"-gone"}},
        {"never.txt", "Deleted file", {}},
        {"big_gone.txt", "Deleted file", {}},
        {"logo.png", "Binary file (no text diff)", {}},
        {"new.txt", "New file", {"+fresh", "+lines"}},
        {"noblob.txt", "missing patch blob", {}},
        {"new.bin", "Binary file (no text diff)", {}},
        {"huge.txt", "File too large to show a text diff", {}},
        {"../outside.txt", "bad patch data", {}},
        {"Edit.txt", "not found in the patch", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        const TextDiffView v = patch_file_diff(t.path("ref"), t.path("v.patch.zip"), c.rel, true);
        EXPECT_EQ(v.note, c.note);
        EXPECT_EQ(shown(v), c.rows);
    }
    EXPECT_EQ(shown(patch_file_diff(t.path("ref"), t.path("v.patch.zip"), "edit.txt", false)),
              (Lines{" one", "-two", "+  two", " end", "+three"}));
    // The view opened for a row ignores white space.
    const std::vector<FileDiffEntry> rows = {{.path = "logo.png"}, {.path = "edit.txt"}};
    // Index 1 picks "edit.txt"; taking the first row instead would give the binary note of
    // "logo.png". The rows carry nothing but a path, so the view must come from the patch itself.
    EXPECT_EQ(open_patch_view(t.path("ref"), t.path("v.patch.zip"), rows, 1),
              patch_file_diff(t.path("ref"), t.path("v.patch.zip"), "edit.txt", true));
}

TEST(PatchFileDiff, APatchThatCannotBeReadIsANote) {
    TempTree t{{"ref/", 0}};
    put(t.path("junk.zip"), "no zip here");
    write_zip(t.path("bare.zip"), {{"b/0", "x"}});
    // Valid JSON, but an array where the manifest is an object, so the parse must fail on the
    // shape and not on the syntax.
    write_zip(t.path("bad.zip"), {{"manifest.json", "[1,\"R\"]"}});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"missing.zip", "could not open the patch"},
        {"junk.zip", "could not read the patch"},
        {"bare.zip", "the patch has no manifest"},
        {"bad.zip", "could not parse the patch"},
    };
    for (const auto& [name, note] : cases) {
        // "a.txt" is in none of these archives. The specific notes therefore also show that the
        // failure is reported before the name is looked up, which would end in "not found in the
        // patch".
        const TextDiffView v = patch_file_diff(t.path("ref"), t.path(name), "a.txt", true);
        EXPECT_EQ(v.note, note) << name;
        EXPECT_TRUE(v.rows.empty());
    }
}
