// Archiving and extracting versions on temporary projects: every failure with what it leaves,
// the names that cannot come back, the names project.json may hold, and a round trip that
// restores every file byte for byte. The Trash is the real one, under the test's own data home,
// or a refusing stand-in.
#include "archive/version_archive.hpp"

#include "archive/version_patch.hpp"
#include "archive/zip_reader.hpp"
#include "archive/zip_writer.hpp"
#include "projects/project_json.hpp"
#include "support/mount_namespace.hpp"
#include "support/run_command.hpp"
#include "support/swap_race.hpp"
#include "support/temp_tree.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <thread>
#include <vector>

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;

namespace {

// The generator's sequence is fixed by the standard, so the same size and seed give the same bytes
// on every call. Tests use this to rebuild the expected content instead of keeping it, and they
// rely on such bytes not getting smaller when compressed.
std::string noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// The variable is read on each call, so it must be set, and a test that changes it for a while
// moves this path too.
fs::path trash_files() { return fs::path(std::getenv("XDG_DATA_HOME")) / "Trash" / "files"; }

// Every entry below `root` with its kind and content, links as their target text.
bool unzip_accepts(const fs::path& zip) {
    // Asks a reader other than our own to test the archive. A tool that cannot be started and one
    // that ends with a warning both count as a refusal, since only exit code 0 passes.
    std::optional<CommandOutput> r = run_command({"unzip", "-t", "-q", zip.string()});
    return r && r->exit_code == 0;
}

// Names come in the order of the archive's index, so comparing the list also checks the order in
// which entries were written. An archive that does not open is reported and gives an empty list,
// and the test goes on.
std::vector<std::string> entry_names(const fs::path& zip) {
    Result<ZipReader> r = ZipReader::open(zip);
    EXPECT_TRUE(r.ok());
    std::vector<std::string> out;
    if (!r) return out;
    for (u64 i = 0; i < r.value().count(); ++i) out.push_back(r.value().entry(i).value().name);
    return out;
}

// A project folder "proj" inside a temporary folder, its versions' records written.
struct ProjectFixture {
    // Declared first because the folder below is built from its root.
    TempTree t;
    fs::path folder = t.root / "proj";
    Project project;

    // Writes the records alone. The version folders and archives are up to each test, so a record
    // may well name something that is not on disk.
    explicit ProjectFixture(std::vector<Version> versions) {
        fs::create_directories(folder);
        project.schema = 1;
        project.name = "Game";
        // A small known value, so that a test can see a job set a later one.
        project.last_scanned = 5;
        project.versions = std::move(versions);
        EXPECT_TRUE(write_project_json(folder, project).ok());
    }
    fs::path path(const std::string& rel) const { return folder / rel; }
    // The raw text and not the parsed project, so a file rewritten with the same meaning but other
    // bytes would be noticed as well.
    std::string json() const { return bytes_of(folder / ".twk" / "project.json"); }
};

Version live(std::string dir) {
    Version v;
    v.dir_name = std::move(dir);
    v.is_current = true;
    // Does not follow the files a test writes. The spawner test relies on this number to see that
    // the expected size is taken from the record.
    v.size = 10;
    return v;
}

// With no archive name given, extraction looks for the folder's name with ".zip" added, which is
// why many tests write "v1.zip" beside a record that does not name it.
Version archived(std::string dir, std::string archive = {}) {
    Version v;
    v.dir_name = std::move(dir);
    v.archived = true;
    v.archive = std::move(archive);
    return v;
}

const TrashFunction refusing_trash = [](const TrashTarget&) -> Result<void> {
    return Error{"trash: refused by the test"};
};

// Turns success into the text "ok", so one comparison covers both outcomes and a failing test
// prints the job's own message.
std::string message(const Result<Project>& r) { return r ? std::string("ok") : r.error().text; }

} // namespace

TEST(VersionArchive, ArchiveThenExtractRestoresEveryFileByteForByte) {
    ProjectFixture f({live("v1"), live("v2")});
    put(f.path("v1/a.txt"), "alpha\n");
    put(f.path("v1/sub/b.bin"), noise(300'000, 1)); // several blocks
    put(f.path("v1/sub/deep/er/c.txt"), std::string(200'000, 'c'));
    put(f.path("v1/.hidden"), "h");
    put(f.path("v1/\xc3\xa9t\xc3\xa9.txt"), "summer");
    put(f.path("v1/empty"), "");
    put(f.path("v2/other.txt"), "untouched");
    fs::create_directories(f.path("v1/sub/nothing"));
    // The copy is the expected tree, made before archiving because the original folder is moved to
    // the Trash.
    fs::copy(f.path("v1"), f.t.root / "kept", fs::copy_options::recursive);
    fs::remove(f.t.root / "kept" / "sub" / "nothing"); // empty folders are not kept

    JobProgress p;
    Result<Project> a = archive_version(f.folder, f.project, 0, p);
    ASSERT_TRUE(a.ok()) << a.error().text;
    EXPECT_EQ(p.files.load(), 6u);
    // The sum follows the files above: 6 for "alpha" with its newline, the two large files, 1 for
    // "h", 6 for "summer" and 0 for the empty file, 500,013 bytes in all.
    EXPECT_EQ(p.bytes.load(), 6u + 300'000 + 200'000 + 1 + 6 + 0);
    const Version& v = a.value().versions[0];
    EXPECT_TRUE(v.archived);
    EXPECT_EQ(v.archive, "v1.zip");
    EXPECT_FALSE(v.is_current);
    EXPECT_GT(a.value().last_scanned, 5u);
    EXPECT_EQ(a.value().versions[1], f.project.versions[1]);
    // The returned project must be the one saved on disk, because the caller goes on with the
    // returned one.
    EXPECT_EQ(read_project_json(f.folder), a.value());
    EXPECT_FALSE(fs::exists(f.path("v1")));
    EXPECT_FALSE(fs::exists(f.path(".v1.zip.part")));
    EXPECT_TRUE(fs::is_directory(trash_files() / "v1"));
    // Stops the test here on a bad archive, since the extraction below depends on it.
    ASSERT_TRUE(unzip_accepts(f.path("v1.zip")));
    // The strict listing's order, depth first; files only.
    EXPECT_EQ(entry_names(f.path("v1.zip")),
              (std::vector<std::string>{".hidden", "a.txt", "empty", "sub/b.bin",
                                        "sub/deep/er/c.txt", "\xc3\xa9t\xc3\xa9.txt"}));

    JobProgress q;
    Result<Project> x = extract_version(f.folder, a.value(), 0, q);
    ASSERT_TRUE(x.ok()) << x.error().text;
    EXPECT_EQ(q.files.load(), 6u);
    // An exit code of 0 means the same names and the same content on both sides. A folder found on
    // one side alone is a difference too, which is why the empty one was taken out of the copy.
    std::optional<CommandOutput> diff =
        run_command({"diff", "-r", (f.t.root / "kept").string(), f.path("v1").string()});
    ASSERT_TRUE(diff);
    EXPECT_EQ(diff->exit_code, 0) << diff->out;
    const Version& back = x.value().versions[0];
    EXPECT_FALSE(back.archived);
    EXPECT_EQ(back.archive, "");
    // Files and size are set by the extraction: the record began with a size of 10 and ends with
    // the real 500,013.
    EXPECT_EQ(back.files, 6u);
    EXPECT_EQ(back.size, 6u + 300'000 + 200'000 + 1 + 6);
    EXPECT_FALSE(fs::exists(f.path("v1.zip")));
    EXPECT_TRUE(fs::exists(trash_files() / "v1.zip"));
    EXPECT_EQ(read_project_json(f.folder), x.value());
    EXPECT_EQ(bytes_of(f.path("v2/other.txt")), "untouched");
}

TEST(VersionArchive, EmptyFoldersGiveTheBareEndRecord) {
    for (const bool with_subfolders : {false, true}) {
        ProjectFixture f({live("v1")});
        fs::create_directories(f.path("v1"));
        if (with_subfolders) fs::create_directories(f.path("v1/a/b"));
        JobProgress p;
        Result<Project> a = archive_version(f.folder, f.project, 0, p);
        ASSERT_TRUE(a.ok()) << a.error().text;
        // A zip without entries is just its end record, which is 22 bytes long when it has no
        // comment. The subfolders in the second round add nothing, because folders without files
        // are not stored.
        EXPECT_EQ(fs::file_size(f.path("v1.zip")), 22u);
        EXPECT_FALSE(fs::exists(f.path("v1")));
        Result<Project> x = extract_version(f.folder, a.value(), 0, p);
        ASSERT_TRUE(x.ok()) << x.error().text;
        // The version's folder must come back even though no entry asks for it.
        EXPECT_TRUE(fs::is_directory(f.path("v1")));
        EXPECT_TRUE(fs::is_empty(f.path("v1")));
        EXPECT_EQ(x.value().versions[0].size, 0u);
        EXPECT_EQ(x.value().versions[0].files, 0u);
    }
}

TEST(VersionArchive, LinksFifosAndMountsAreSkippedNeverFollowed) {
    ProjectFixture f({live("v1")});
    put(f.path("v1/a.txt"), "a");
    // Stands outside the project, reachable through both links below. If either were followed, an
    // extra entry would show in the list of names.
    put(f.t.root / "outside" / "secret.txt", "secret");
    fs::create_directory_symlink(f.t.root / "outside", f.path("v1/to_folder"));
    fs::create_symlink(f.t.root / "outside" / "secret.txt", f.path("v1/to_file"));
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so archiving
    // has to recognise it by its type before opening it.
    ASSERT_EQ(::mkfifo(f.path("v1/fifo").c_str(), 0644), 0);
    JobProgress p;
    Result<Project> a = archive_version(f.folder, f.project, 0, p);
    ASSERT_TRUE(a.ok()) << a.error().text;
    EXPECT_EQ(entry_names(f.path("v1.zip")), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(bytes_of(f.t.root / "outside" / "secret.txt"), "secret");
}

TEST(VersionArchive, FailuresOfArchivingAndWhatTheyLeave) {
    struct Row {
        std::string name;
        // Runs once the standard files of "v1" exist and before the snapshots are taken, so what a
        // row sets up belongs to the state that must survive the failure.
        std::function<void(ProjectFixture&, VersionArchiveSetup&, std::size_t&)> prepare;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"index", [](ProjectFixture&, VersionArchiveSetup&, std::size_t& i) { i = 7; },
         "version not found"},
        {"archived",
         [](ProjectFixture& f, VersionArchiveSetup&, std::size_t&) {
             f.project.versions[0].archived = true;
         },
         "this version is already archived"},
        {"missing",
         [](ProjectFixture& f, VersionArchiveSetup&, std::size_t&) { fs::remove_all(f.path("v1")); },
         "the version folder is missing: {P}/v1"},
        {"link",
         [](ProjectFixture& f, VersionArchiveSetup&, std::size_t&) {
             // The version's name now leads to a real folder with the right files, yet it is
             // refused as missing, because a link is not accepted as a version folder.
             fs::rename(f.path("v1"), f.t.root / "real");
             fs::create_directory_symlink(f.t.root / "real", f.path("v1"));
         },
         "the version folder is missing: {P}/v1"},
        {"taken",
         [](ProjectFixture& f, VersionArchiveSetup&, std::size_t&) { put(f.path("v1.zip"), "x"); },
         "an archive named \"v1.zip\" already exists"},
        {"taken by a folder",
         [](ProjectFixture& f, VersionArchiveSetup&, std::size_t&) {
             fs::create_directories(f.path("v1.zip"));
         },
         "an archive named \"v1.zip\" already exists"},
        {"create",
         [](ProjectFixture& f, VersionArchiveSetup&, std::size_t&) {
             // A folder with something in it stands where the partial archive would be created. It
             // was there before the job, so this is the one row where that name is expected to
             // exist afterwards.
             put(f.path(".v1.zip.part/inside"), "x");
         },
         "create archive: File exists"},
        {"cancel",
         [](ProjectFixture&, VersionArchiveSetup& s, std::size_t&) {
             // Only holds the place: the hook has to reach the progress object, which does not
             // exist yet. The loop below sets the real one for this row.
             s.before_entry = [](std::string_view) {};
         },
         "cancelled"},
        {"size",
         [](ProjectFixture& f, VersionArchiveSetup& s, std::size_t&) {
             s.limits.entry_size = 100;
             // One byte over the limit of 100. The size is known before any compression, so the
             // refusal comes when the entry is to be written.
             put(f.path("v1/sub/big.bin"), std::string(101, 'b'));
         },
         "write entry: " + zip_size_refusal(100)},
        {"compressed, then another entry",
         [](ProjectFixture& f, VersionArchiveSetup& s, std::size_t&) {
             // The file's 1000 bytes are exactly the limit and pass the first check, but noise
             // does not shrink and the compressed form comes out larger. That is noticed when the
             // following entry begins, and "a.bin" sorts before "a.txt", so there is one.
             s.limits.entry_size = 1000;
             put(f.path("v1/a.bin"), noise(1000, 9));
         },
         "zip entry: " + zip_size_refusal(1000)},
        {"compressed, last",
         [](ProjectFixture& f, VersionArchiveSetup& s, std::size_t&) {
             s.limits.entry_size = 1000;
             // The same overrun in the entry that sorts last: no further entry begins, so
             // finishing the archive has to notice it.
             put(f.path("v1/zz.bin"), noise(1000, 9));
         },
         "finish archive: " + zip_size_refusal(1000)},
        {"finalize",
         [](ProjectFixture& f, VersionArchiveSetup& s, std::size_t&) {
             // The name is taken while the archive is written: the rename never replaces.
             s.before_entry = [&f](std::string_view name) {
                 // "sub/c.txt" is the last entry, so the name is still free when the job starts
                 // and taken by the time the finished archive is to get it.
                 if (name == "sub/c.txt") put(f.path("v1.zip"), "someone else's");
             };
         },
         "finalize archive: File exists"},
        {"cannot come back",
         [](ProjectFixture& f, VersionArchiveSetup&, std::size_t&) {
             // These four names are legal on Linux but do not come back as they were: extraction
             // treats a backslash as a separator, so the last would become "b" inside "a". With
             // the three standard files they make the seven in the message.
             put(f.path("v1/..\\x"), "1");
             put(f.path("v1/C:x"), "2");
             put(f.path("v1/x\\"), "3");
             put(f.path("v1/a\\b"), "4");
         },
         "archive verification failed (3 of 7 files)"},
        {"collide",
         [](ProjectFixture& f, VersionArchiveSetup&, std::size_t&) {
             // Neither name is valid UTF-8. With the three standard files they make the five in
             // the message.
             put(f.path("v1/\xff.txt"), "1");
             put(f.path("v1/\xfe.txt"), "2");
         },
         "archive verification failed (4 of 5 files)"},
        {"trash refuses",
         [](ProjectFixture&, VersionArchiveSetup& s, std::size_t&) { s.trash = refusing_trash; },
         "could not recycle the original folder: trash: refused by the test"},
        {"folder replaced",
         [](ProjectFixture& f, VersionArchiveSetup& s, std::size_t&) {
             // Another folder with the same files stands at the name once the record is saved:
             // it is not the folder archived, so it stays.
             s.trash = [](const TrashTarget& target) -> Result<void> {
                 const fs::path& path = target.path;
                 ADD_FAILURE() << "trashed " << path;
                 return {};
             };
             // The record is saved before the folder goes to the Trash and written back when that
             // fails, so this hook is called more than once. The flag kept in the mutable lambda
             // limits the exchange of folders to the first call.
             s.write_project = [&f, first = true](const fs::path& folder,
                                                  const Project& p) mutable -> Result<void> {
                 if (std::exchange(first, false)) {
                     // The original keeps its identity under the new name, while the copy has the
                     // same names and bytes but is another folder. Comparing contents would not
                     // tell them apart, and for the same reason the snapshot of "v1" still matches
                     // afterwards.
                     fs::rename(f.path("v1"), f.path("v1.moved"));
                     fs::copy(f.path("v1.moved"), f.path("v1"), fs::copy_options::recursive);
                 }
                 return write_project_json(folder, p);
             };
         },
         "could not recycle the original folder: the folder changed while it was archived"},
        {"project file",
         [](ProjectFixture&, VersionArchiveSetup& s, std::size_t&) {
             s.write_project = [](const fs::path&, const Project&) -> Result<void> {
                 return Error{"write project.json: refused by the test"};
             };
         },
         "write project.json: refused by the test"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProjectFixture f({live("v1")});
        put(f.path("v1/a.txt"), "a");
        put(f.path("v1/sub/b.txt"), "b");
        put(f.path("v1/sub/c.txt"), "c");
        VersionArchiveSetup setup;
        std::size_t index = 0;
        row.prepare(f, setup, index);
        // Taken after the row's changes, so whatever the job itself alters shows as a difference.
        const std::string json_before = bytes_of(f.folder / ".twk" / "project.json");
        const auto before = tree_snapshot(f.path("v1"));
        JobProgress p;
        if (row.name == "cancel")
            setup.before_entry = [&p](std::string_view name) {
                // The hook is called before an entry is written, and "sub/b.txt" is the second
                // one. The cancel thus arrives when the partial archive already holds "a.txt" and
                // has to be removed.
                if (name == "sub/b.txt") p.cancel.store(true);
            };
        Result<Project> r = archive_version(f.folder, f.project, index, p, setup);
        std::string want = row.message;
        if (auto at = want.find("{P}"); at != std::string::npos)
            want.replace(at, 3, f.folder.string());
        EXPECT_EQ(message(r), want);
        // Holds even for the rows that fail after the new record was saved, so the job must have
        // put the old text back exactly.
        EXPECT_EQ(f.json(), json_before);
        EXPECT_EQ(tree_snapshot(f.path("v1")), before);
        // A partial archive never stays behind a failure, even one after it was started.
        EXPECT_EQ(fs::exists(f.path(".v1.zip.part")), row.name == "create");
        // The finished archive stays when the failure comes after it got its name, because it is
        // complete by then. In the "taken" and "finalize" rows the name belongs to something the
        // job did not make.
        const bool archive_left = row.name == "trash refuses" || row.name == "project file" ||
                                  row.name == "folder replaced" ||
                                  row.name.starts_with("taken") || row.name == "finalize";
        EXPECT_EQ(fs::exists(f.path("v1.zip")), archive_left);
        if (row.name == "trash refuses" || row.name == "project file") {
            EXPECT_TRUE(unzip_accepts(f.path("v1.zip")));
        }
        if (row.name == "finalize") {
            // The other file is untouched and the finished archive is not left beside it.
            EXPECT_EQ(bytes_of(f.path("v1.zip")), "someone else's");
        }
    }
}

TEST(VersionArchive, UnreadableFolderOrFileFails) {
    // Root is not held back by permission bits, so the failures below would not happen.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    for (const bool folder : {true, false}) {
        ProjectFixture f({live("v1")});
        put(f.path("v1/a.txt"), "a");
        put(f.path("v1/locked/b.txt"), "b");
        // Both cases are needed because a folder fails when it is listed and a file when it is
        // opened, and the message begins with a different word for each.
        const fs::path locked = folder ? f.path("v1/locked") : f.path("v1/a.txt");
        fs::permissions(locked, fs::perms::none);
        JobProgress p;
        Result<Project> r = archive_version(f.folder, f.project, 0, p);
        // The permissions come back before anything is checked, so that the temporary tree can be
        // read and removed even when a check fails.
        fs::permissions(locked, fs::perms::owner_all);
        EXPECT_EQ(message(r), (folder ? "read " : "open ") + locked.string() + ": Permission denied");
        EXPECT_TRUE(fs::exists(f.path(".v1.zip.part")));
        EXPECT_TRUE(fs::exists(f.path("v1/a.txt")));
    }
}

TEST(VersionArchive, EntriesPastTheOffsetLimitStillComeBack) {
    ProjectFixture f({live("v1")});
    put(f.path("v1/a.bin"), noise(5000, 3));
    put(f.path("v1/b.txt"), "b");
    put(f.path("v1/c.txt"), "c");
    VersionArchiveSetup setup;
    // The lowered limit stands in for the real one: 5000 bytes of noise put "b.txt" and "c.txt"
    // past offset 1000, so no file of several gigabytes is needed. Both our own reader and unzip
    // must then find those entries.
    setup.limits.offset = 1000;
    JobProgress p;
    Result<Project> a = archive_version(f.folder, f.project, 0, p, setup);
    ASSERT_TRUE(a.ok()) << a.error().text;
    EXPECT_TRUE(unzip_accepts(f.path("v1.zip")));
    Result<Project> x = extract_version(f.folder, a.value(), 0, p);
    ASSERT_TRUE(x.ok()) << x.error().text;
    EXPECT_EQ(bytes_of(f.path("v1/a.bin")), noise(5000, 3));
    EXPECT_EQ(bytes_of(f.path("v1/c.txt")), "c");
}

namespace {

// An archive "v1.zip" in the project folder with the given entries, written by our writer.
void write_zip(const fs::path& p, const std::vector<std::pair<std::string, std::string>>& entries) {
    // Truncating lets a test replace an archive that is already at the path, as several rows below
    // do.
    platform::WriteFile fd = *platform::create_file(p, platform::NewFile::Truncate);
    ASSERT_GE(fd.fd(), 0);
    ZipWriter w(std::move(fd));
    // An assertion that fails here leaves this helper alone and not the calling test, which then
    // goes on with an incomplete archive.
    for (const auto& [name, bytes] : entries) ASSERT_TRUE(w.add_bytes(name, bytes).ok());
    // Writes the archive's directory, which readers start from. Without this call the file would
    // not open as a zip.
    ASSERT_TRUE(w.finish().ok());
}

} // namespace

TEST(VersionArchive, FailuresOfExtractingAndWhatTheyLeave) {
    struct Row {
        std::string name;
        // The progress object is handed in here, so the cancel row can set its hook directly in
        // the table.
        std::function<void(ProjectFixture&, std::size_t&, VersionArchiveSetup&, JobProgress&)> prepare;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"index", [](ProjectFixture&, std::size_t& i, auto&, auto&) { i = 3; }, "version not found"},
        {"live",
         [](ProjectFixture& f, std::size_t&, auto&, auto&) { f.project.versions[0].archived = false; },
         "this version is not archived"},
        {"folder there",
         [](ProjectFixture& f, std::size_t&, auto&, auto&) { put(f.path("v1"), "a file"); },
         "a folder named \"v1\" already exists"},
        {"missing",
         [](ProjectFixture& f, std::size_t&, auto&, auto&) { fs::remove(f.path("v1.zip")); },
         "the archive file is missing: {P}/v1.zip"},
        {"not a file",
         [](ProjectFixture& f, std::size_t&, auto&, auto&) {
             fs::remove(f.path("v1.zip"));
             fs::create_directories(f.path("v1.zip"));
         },
         "the archive file is missing: {P}/v1.zip"},
        {"junk",
         [](ProjectFixture& f, std::size_t&, auto&, auto&) { put(f.path("v1.zip"), "no zip here"); },
         "read archive: Not a zip archive"},
        {"crc",
         [](ProjectFixture& f, std::size_t&, auto&, auto&) {
             // The second entry's CRC-32, in its local header and in the directory.
             std::string z = bytes_of(f.path("v1.zip"));
             // A local header has 30 fixed bytes followed by the name, so the header begins 30
             // bytes before the first place the name occurs. The CRC-32 is at offset 14 in it.
             const std::size_t local = z.find("sub/b.txt") - 30;
             z[local + 14] = static_cast<char>(z[local + 14] ^ 1);
             // The directory comes after the data, so the last place the name occurs is in the
             // directory record, whose fixed part is 46 bytes with the CRC-32 at offset 16.
             // Flipping the same bit in both keeps the headers in agreement, so the mismatch
             // appears when the inflated data is checked.
             const std::size_t central = z.rfind("sub/b.txt") - 46;
             z[central + 16] = static_cast<char>(z[central + 16] ^ 1);
             put(f.path("v1.zip"), z);
         },
         "extract: CRC error"},
        {"lying size",
         [](ProjectFixture& f, std::size_t&, auto&, auto&) {
             // A hostile archive: the entry inflates to 1 MiB, both headers say 10 bytes.
             write_zip(f.path("v1.zip"),
                       {{"a.txt", "a"}, {"sub/b.txt", std::string(1 << 20, 'b')}, {"sub/c.txt", "c"}});
             std::string z = bytes_of(f.path("v1.zip"));
             const std::size_t local = z.find("sub/b.txt") - 30;
             const std::size_t central = z.rfind("sub/b.txt") - 46;
             // The uncompressed size is at offset 22 in the local header and 24 in the directory,
             // four bytes with the lowest first, so 0a 00 00 00 reads as 10. The explicit length
             // is needed because the text contains zero bytes.
             for (const std::size_t at : {local + 22, central + 24})
                 z.replace(at, 4, std::string("\x0a\0\0\0", 4));
             put(f.path("v1.zip"), z);
         },
         "extract: the entry holds more data than the archive records for it"},
        {"local header",
         [](ProjectFixture& f, std::size_t&, auto&, auto&) {
             std::string z = bytes_of(f.path("v1.zip"));
             // The directory is untouched, so the archive opens and the first two entries can be
             // read. The failure comes at the third, after files were already written, and these
             // must go again.
             z[z.find("sub/c.txt") - 30] = 'X'; // its local header's signature
             put(f.path("v1.zip"), z);
         },
         "read entry: the entry's local header is damaged"},
        {"cancel",
         [](ProjectFixture&, std::size_t&, VersionArchiveSetup& s, JobProgress& p) {
             s.before_entry = [&p](std::string_view name) {
                 if (name == "sub/b.txt") p.cancel.store(true);
             };
         },
         "cancelled"},
        {"create",
         [](ProjectFixture& f, std::size_t&, auto&, auto&) {
             // The first entry makes "a.txt" a file and the second needs a folder of that name, so
             // the failure comes from the file system and not from the archive.
             write_zip(f.path("v1.zip"), {{"a.txt", "a"}, {"a.txt/b.txt", "b"}});
         },
         "create {P}/v1/a.txt/b.txt: Not a directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProjectFixture f({archived("v1", "v1.zip")});
        write_zip(f.path("v1.zip"), {{"a.txt", "a"}, {"sub/b.txt", "b"}, {"sub/c.txt", "c"}});
        std::size_t index = 0;
        VersionArchiveSetup setup;
        JobProgress p;
        row.prepare(f, index, setup, p);
        const std::string json_before = f.json();
        // Covers the whole temporary root and not just the project, so a half-extracted folder, a
        // leftover temporary name or a moved archive would all show.
        const auto before = tree_snapshot(f.t.root);
        Result<Project> r = extract_version(f.folder, f.project, index, p, setup);
        std::string want = row.message;
        if (auto at = want.find("{P}"); at != std::string::npos)
            want.replace(at, 3, f.folder.string());
        EXPECT_EQ(message(r), want);
        EXPECT_EQ(tree_snapshot(f.t.root), before);
        EXPECT_EQ(f.json(), json_before);
        if (row.name == "cancel") {
            // Nothing left behind: a second attempt goes through.
            JobProgress again;
            // Needs a new progress object, because the old one still has its cancel flag set.
            Result<Project> r2 = extract_version(f.folder, f.project, 0, again);
            ASSERT_TRUE(r2.ok()) << r2.error().text;
            EXPECT_EQ(bytes_of(f.path("v1/sub/c.txt")), "c");
        }
    }
}

// A link already in the folder extracted into, where an entry needs a folder or names its file,
// is never gone through: the entry fails as a link in the way always has, or (a folder entry)
// is left out, and nothing appears outside. On one thread and on several.
TEST(VersionArchive, ExtractionNeverGoesThroughALinkInTheWay) {
    struct Row {
        std::string entry;
        std::string message; // {R}: the folder extracted into
    };
    // "l" is a link to a folder and "f" a link to a file, each tried at the top and inside "a".
    // The error text is the system's for a link met where links are not followed. The two entries
    // ending in a slash ask for a folder and are passed over, so the job still succeeds.
    const std::vector<Row> rows = {
        {"l/x.txt", "create {R}/l/x.txt: Too many levels of symbolic links"},
        {"a/l/x.txt", "create {R}/a/l/x.txt: Too many levels of symbolic links"},
        {"a/l/b/x.txt", "create {R}/a/l/b/x.txt: Too many levels of symbolic links"},
        {"f", "create {R}/f: Too many levels of symbolic links"},
        {"a/f", "create {R}/a/f: Too many levels of symbolic links"},
        {"dangling", "create {R}/dangling: Too many levels of symbolic links"},
        {"l/sub/", "ok"},
        {"a/l/sub/", "ok"},
    };
    for (const unsigned workers : {1u, 8u}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(fmt::format("{} on {} threads", row.entry, workers));
            TempTree t;
            put(t.path("outside/file"), "keep");
            fs::create_directories(t.path("v/a"));
            for (const std::string at : {"v", "v/a"}) {
                fs::create_directory_symlink(t.path("outside"), t.path(at + "/l"));
                fs::create_symlink(t.path("outside/file"), t.path(at + "/f"));
            }
            // Its target does not exist. Following the link while creating a file would make
            // "outside/new", which the snapshot of the outside folder would show.
            fs::create_symlink(t.path("outside/new"), t.path("v/dangling"));
            // Enough other files that several threads take part.
            std::vector<std::pair<std::string, std::string>> entries;
            for (int i = 0; i < 20; ++i) entries.push_back({fmt::format("p/{}.txt", i), "p"});
            // Comes after the twenty ordinary entries, so work is already under way when the link
            // is met.
            entries.push_back({row.entry, "e"});
            write_zip(t.path("x.zip"), entries);
            const auto outside = tree_snapshot(t.path("outside"));
            Result<ZipReader> reader = ZipReader::open(t.path("x.zip"));
            ASSERT_TRUE(reader.ok()) << reader.error().text;
            std::optional<platform::OpenFolder> root = platform::open_folder_no_follow(t.path("v"));
            ASSERT_TRUE(root);
            VersionArchiveSetup setup;
            setup.workers = workers;
            JobProgress p;
            u64 skipped = 0;
            Result<void> r = extract_entries(reader.value(), *root, t.path("v"), p, skipped, setup);
            std::string want = row.message;
            if (auto at = want.find("{R}"); at != std::string::npos)
                want.replace(at, 3, t.path("v").string());
            // Several threads create only new files: a link where the file goes is a name taken.
            const bool link_is_the_file = row.entry == "f" || row.entry == "a/f" || row.entry == "dangling";
            // Keeps the text up to and including the last colon and space, which names the path,
            // and exchanges the reason behind it.
            if (workers > 1 && link_is_the_file)
                want.replace(want.rfind(": ") + 2, std::string::npos, "File exists");
            EXPECT_EQ(r ? std::string("ok") : r.error().text, want);
            EXPECT_EQ(tree_snapshot(t.path("outside")), outside);
        }
    }
}

TEST(VersionArchive, UnsafeEntriesAreSkippedAndTheArchiveKept) {
    ProjectFixture f({archived("v1")});
    // "a/../../b.txt" climbs out of the folder and is skipped, while "a/../b.txt" stays inside and
    // becomes "b.txt". The last name is built with its length, 12, because it has a zero byte
    // after "nul" that would otherwise end it.
    write_zip(f.path("v1.zip"), {{"../evil.txt", "e"},
                                 {"/abs.txt", "e"},
                                 {"C:/x.txt", "e"},
                                 {"a/../../b.txt", "e"},
                                 {"a/../b.txt", "b"},
                                 {"docs/", ""},
                                 {"x/..", "e"},
                                 {".", "e"},
                                 {std::string("nul\0name.txt", 12), "e"}});
    JobProgress p;
    Result<Project> r = extract_version(f.folder, f.project, 0, p);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(tree_snapshot(f.path("v1")),
              (std::map<std::string, std::string>{{"b.txt", "b"}, {"docs", "dir"}}));
    // Skipped entries exist nowhere but in the archive, so it is not sent to the Trash, although
    // the record below no longer counts the version as archived.
    EXPECT_TRUE(fs::exists(f.path("v1.zip")));
    EXPECT_FALSE(fs::exists(f.t.root / "evil.txt"));
    EXPECT_FALSE(fs::exists(f.path("nul name.txt")));
    EXPECT_FALSE(r.value().versions[0].archived);
    EXPECT_EQ(r.value().versions[0].archive, "");
    // Just "b.txt" counts as a file. The folder entry "docs/" is created without being counted.
    EXPECT_EQ(p.files.load(), 1u);
}

TEST(VersionArchive, NamesFromProjectJsonStayInsideTheProject) {
    struct Row {
        Version version;
        bool extract;
    };
    const std::vector<Row> rows = {
        {live(""), false},        {live("."), false},       {live(".."), false},
        {live("/abs"), false},    {live("a/b"), false},     {live(".twk"), false},
        {archived(""), true},     {archived("."), true},    {archived(".."), true},
        {archived("/abs"), true}, {archived("a/b"), true},
        {archived("v1", "../keep.zip"), true},              {archived("v1", "/abs.zip"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version.dir_name + " " + row.version.archive);
        ProjectFixture f({row.version});
        // Gives the names something real to hit: "a/b" is an existing folder and "." is the
        // project itself, so a refusal cannot come from nothing being there.
        put(f.path("a/b/x.txt"), "x");
        put(f.path("x.txt"), "x");
        put(f.t.root / "keep.zip", "");
        {
            platform::WriteFile fd = *platform::create_file(f.t.root / "keep.zip", platform::NewFile::Truncate);
            // A complete archive outside the project, so "../keep.zip" would extract without
            // trouble if the name were accepted. The inner scope ends the writer's life before the
            // snapshot is taken.
            ZipWriter w(std::move(fd));
            ASSERT_TRUE(w.add_bytes("k.txt", "k").ok());
            ASSERT_TRUE(w.finish().ok());
        }
        const auto before = tree_snapshot(f.t.root);
        JobProgress p;
        Result<Project> r = row.extract ? extract_version(f.folder, f.project, 0, p)
                                        : archive_version(f.folder, f.project, 0, p);
        // The message may differ from name to name. What matters is that the job fails and the
        // tree below stays as it was.
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(tree_snapshot(f.t.root), before);
    }
    // A key that names no field leaves dir_name empty, which is refused like the rest.
    ProjectFixture f({live("v1")});
    put(f.folder / ".twk" / "project.json", R"({"schema":1,"versions":[{"DIR_NAME":"x"}]})");
    put(f.path("x/a.txt"), "a");
    std::optional<Project> read = read_project_json(f.folder);
    ASSERT_TRUE(read);
    const auto before = tree_snapshot(f.t.root);
    JobProgress p;
    // Joining an empty name adds just a trailing slash, so the message shows the project folder
    // itself as the missing version.
    EXPECT_EQ(message(archive_version(f.folder, *read, 0, p)),
              "the version folder is missing: " + (f.folder / "").string());
    read->versions[0].archived = true;
    EXPECT_FALSE(extract_version(f.folder, *read, 0, p).ok());
    EXPECT_EQ(tree_snapshot(f.t.root), before);
}

TEST(VersionArchive, SpawnersLabelTheJobAndSendOneResult) {
    ProjectFixture f({live("v1")});
    put(f.path("v1/a.txt"), "a");
    ProjectJob job = spawn_archive_version(f.folder, f.project, 0);
    EXPECT_EQ(job.label, "Archiving");
    // The size from the record, although the file on disk has one byte. The caller can therefore
    // show an expected total before the job has looked at any file.
    EXPECT_EQ(job.expected_bytes, std::optional<u64>(10));
    Recv<ProjectJobMsg> msg = job.rx.recv();
    ASSERT_EQ(msg.status, RecvStatus::Message);
    // The message holds either the saved project or an error text, so on failure the text is
    // printed.
    ASSERT_TRUE(std::holds_alternative<SavedProject>(*msg.value)) << std::get<std::string>(*msg.value);
    EXPECT_TRUE(job.progress->done.load());
    // Starts from the project in the first message. The fixture's own copy still lists the version
    // as live and would be refused.
    ProjectJob back = spawn_extract_version(f.folder, std::get<SavedProject>(*msg.value).project, 0);
    EXPECT_EQ(back.label, "Extracting");
    Recv<ProjectJobMsg> msg2 = back.rx.recv();
    ASSERT_EQ(msg2.status, RecvStatus::Message);
    ASSERT_TRUE(std::holds_alternative<SavedProject>(*msg2.value))
        << std::get<std::string>(*msg2.value);
    EXPECT_EQ(bytes_of(f.path("v1/a.txt")), "a");
    // There is no version 9, so no expected size can be given. The job still starts, and reports
    // the error through its channel like any other outcome.
    ProjectJob none = spawn_extract_version(f.folder, f.project, 9);
    EXPECT_EQ(none.expected_bytes, std::nullopt);
    Recv<ProjectJobMsg> msg3 = none.rx.recv();
    ASSERT_EQ(msg3.status, RecvStatus::Message);
    EXPECT_EQ(std::get<std::string>(*msg3.value), "version not found");
}

TEST(VersionArchive, ManyFilesExtractOnSeveralThreadsWithTheOutcomeOfIndexOrder) {
    for (const bool repeated : {false, true}) {
        ProjectFixture f({archived("v1")});
        std::vector<std::pair<std::string, std::string>> entries;
        std::map<std::string, std::string> expected;
        for (int i = 0; i < 60; ++i) {
            // The remainders by 4 and 3 combine into twelve folders for sixty files, so several
            // threads need the same folders at about the same time. Sizes go from 0 to 177,000
            // bytes, so entries finish out of order.
            const std::string name = fmt::format("d{}/e{}/f{}.bin", i % 4, i % 3, i);
            entries.push_back({name, noise(static_cast<std::size_t>(i) * 3000, i)});
        }
        entries.push_back({"empty/", ""});
        if (repeated) {
            // The same target twice: the later entry wins, as in index order.
            entries.push_back({"d0/e0/f0.bin", "first"});
            // With backslashes turned into separators this is the same file as "d0/e0/f0.bin",
            // which the loop already wrote as its first entry. Three entries thus share one
            // target, and "second" must be what remains.
            entries.push_back({"d0\\e0\\f0.bin", "second"});
        }
        write_zip(f.path("v1.zip"), entries);
        for (const auto& [name, bytes] : entries) {
            if (name == "empty/") continue;
            std::string key = name;
            std::replace(key.begin(), key.end(), '\\', '/');
            // Later entries overwrite earlier ones in the map, which gives the outcome of
            // extracting one entry after another in index order.
            expected[key] = bytes;
            // Adds each folder on the way to the file: for "d0/e0/f0.bin" these are "d0" and
            // "d0/e0".
            for (std::size_t at = key.find('/'); at != std::string::npos; at = key.find('/', at + 1))
                expected[key.substr(0, at)] = "dir";
        }
        expected["empty"] = "dir";
        VersionArchiveSetup setup;
        setup.workers = 8;
        JobProgress p;
        Result<Project> r = extract_version(f.folder, f.project, 0, p, setup);
        ASSERT_TRUE(r.ok()) << r.error().text;
        EXPECT_EQ(tree_snapshot(f.path("v1")), expected);
        // Progress counts the entries written and not the distinct files, so the two repeated ones
        // raise 60 to 62.
        EXPECT_EQ(p.files.load(), repeated ? 62u : 60u);
    }
}

TEST(VersionArchive, ExtractionOnSeveralThreadsStopsAtADamagedEntry) {
    ProjectFixture f({archived("v1")});
    std::vector<std::pair<std::string, std::string>> entries;
    // The two-digit numbers keep every name the same length, and forty entries leave work on both
    // sides of the damaged one.
    for (int i = 0; i < 40; ++i) entries.push_back({fmt::format("f{:02}.txt", i), noise(20'000, i)});
    write_zip(f.path("v1.zip"), entries);
    std::string z = bytes_of(f.path("v1.zip"));
    const std::size_t local = z.find("f17.txt") - 30;
    // Changed here and in the directory record below, so that the headers agree and the data is
    // what fails its check.
    z[local + 14] = static_cast<char>(z[local + 14] ^ 1);
    const std::size_t central = z.rfind("f17.txt") - 46;
    z[central + 16] = static_cast<char>(z[central + 16] ^ 1);
    put(f.path("v1.zip"), z);
    VersionArchiveSetup setup;
    setup.workers = 8;
    JobProgress p;
    EXPECT_EQ(message(extract_version(f.folder, f.project, 0, p, setup)), "extract: CRC error");
    // Files extracted by other threads before or during the failure must be gone as well, together
    // with the folder.
    EXPECT_FALSE(fs::exists(f.path("v1")));
    EXPECT_TRUE(fs::exists(f.path("v1.zip")));
}

TEST(VersionArchive, ExtractedWhenOnlyTheProjectFileCannotBeWritten) {
    ProjectFixture f({archived("v1", "v1.zip")});
    write_zip(f.path("v1.zip"), {{"a.txt", "a"}});
    const std::string json = f.json();
    VersionArchiveSetup setup;
    setup.write_project = [](const fs::path&, const Project&) -> Result<void> {
        return Error{"write project.json: refused by the test"};
    };
    JobProgress p;
    EXPECT_EQ(message(extract_version(f.folder, f.project, 0, p, setup)),
              "write project.json: refused by the test");
    EXPECT_EQ(bytes_of(f.path("v1/a.txt")), "a");
    // The record is written last, after the files are in place and the archive has gone to the
    // Trash. A failure at that point does not undo the extraction, so the disk has the live
    // version while project.json still lists it as archived.
    EXPECT_FALSE(fs::exists(f.path("v1.zip")));
    EXPECT_TRUE(fs::exists(trash_files() / "v1.zip"));
    EXPECT_EQ(f.json(), json);
}

// Another process exchanging the version folder (for Archive) or the archive (for Extract) with
// a link to an outside one of the same shape while the job runs: the outside one is never
// stored, moved or written, and every try either gives the job's result from the project's own
// entry or fails with a message, leaving the version whole.
TEST(VersionArchive, AVersionOrArchiveSwappedForALinkNeverTakesTheOutsideOne) {
    unsigned done = 0;
    for (const char* swapped : {"v1", "v1/sub"}) {
        SCOPED_TRACE(swapped);
        // The outcome depends on timing, so the exchange is repeated many times and each attempt
        // must fit one of the permitted results.
        for (int attempt = 0; attempt < 60; ++attempt) {
            ProjectFixture f({live("v1")});
            put(f.path("v1/top.txt"), "top");
            put(f.path("v1/sub/x.txt"), "real");
            put(f.t.root / "outside/sub/x.txt", "outside");
            put(f.t.root / "outside/x.txt", "outside");
            // The outside folder has the same names as the version but other content, so a file
            // taken from there could be told only by its bytes.
            put(f.t.root / "outside/top.txt", "outside");
            fs::create_directory_symlink(std::string(swapped) == "v1" ? f.t.root / "outside"
                                                                      : f.t.root / "outside/sub",
                                         f.path("link"));
            const auto outside = tree_snapshot(f.t.root / "outside");
            Result<Project> r = Error{"not run"};
            // Kept as a copy because setenv may invalidate the pointer that getenv returned. Each
            // attempt uses a data home inside its own tree, so the Trash starts empty and the
            // version is found there under its plain name.
            const std::string old_home = std::getenv("XDG_DATA_HOME");
            setenv("XDG_DATA_HOME", (f.t.root / "data").c_str(), 1);
            {
                // The scope ends the race before anything is checked, so the checks look at names
                // that no longer change.
                SwapRace race(f.path(swapped), f.path("link"), 50);
                JobProgress p;
                r = archive_version(f.folder, f.project, 0, p);
            }
            setenv("XDG_DATA_HOME", old_home.c_str(), 1);
            ASSERT_EQ(tree_snapshot(f.t.root / "outside"), outside);
            if (r) {
                ++done;
                // Looks at the name itself without following it, so a link left in the version's
                // place would also fail this check.
                EXPECT_FALSE(fs::exists(fs::symlink_status(f.path("v1"))));
                std::optional<CommandOutput> x =
                    run_command({"unzip", "-p", f.path("v1.zip").string(), "sub/x.txt"});
                ASSERT_TRUE(x);
                // The folder inside is in the archive, or (when the version went while a link
                // stood in its place, or an exchange under way when it went came back into it)
                // whole at the other name or in the Trash with the version: never lost.
                const bool in_archive = x->out == "real";
                const bool moved_out = bytes_of(f.path("link/x.txt")) == "real";
                const bool in_trash = bytes_of(f.t.root / "data/Trash/files/v1/sub/x.txt") == "real";
                if (std::string(swapped) == "v1") {
                    EXPECT_TRUE(in_archive);
                } else {
                    EXPECT_TRUE(in_archive || moved_out || in_trash);
                }
                // "top.txt" is stored in either case. "sub/x.txt" is missing when a link stood at
                // "sub" while the folder was walked, because links are skipped.
                EXPECT_EQ(entry_names(f.path("v1.zip")).size(), in_archive ? 2u : 1u);
            } else {
                EXPECT_FALSE(r.error().text.empty());
                // After a failure the two names must hold what they held at the start: the link is
                // at the link's name again and the version has its own files.
                EXPECT_TRUE(fs::is_symlink(f.path("link")));
                EXPECT_EQ(bytes_of(f.path("v1/sub/x.txt")), "real") << r.error().text;
                EXPECT_EQ(bytes_of(f.path("v1/top.txt")), "top") << r.error().text;
            }
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        ProjectFixture f({archived("v1")});
        write_zip(f.path("v1.zip"), {{"x.txt", "real"}});
        fs::create_directories(f.t.root / "outside");
        // The outside archive has the same entry name with other content, so the extracted bytes
        // tell which of the two was read.
        write_zip(f.t.root / "outside/v1.zip", {{"x.txt", "outside"}});
        fs::create_symlink(f.t.root / "outside/v1.zip", f.path("link.zip"));
        const auto outside = tree_snapshot(f.t.root / "outside");
        Result<Project> r = Error{"not run"};
        {
            SwapRace race(f.path("v1.zip"), f.path("link.zip"), 50);
            JobProgress p;
            r = extract_version(f.folder, f.project, 0, p);
        }
        ASSERT_EQ(tree_snapshot(f.t.root / "outside"), outside);
        // Must hold after success and after failure alike: the link itself must not have gone to
        // the Trash or stayed at the archive's name.
        ASSERT_TRUE(fs::is_symlink(f.path("link.zip")));
        if (r) {
            ++done;
            EXPECT_EQ(bytes_of(f.path("v1/x.txt")), "real");
            // In the Trash, or kept where the Trash refused what stood at its name.
            EXPECT_TRUE(!fs::exists(fs::symlink_status(f.path("v1.zip"))) ||
                        fs::is_regular_file(fs::symlink_status(f.path("v1.zip"))));
        } else {
            EXPECT_FALSE(r.error().text.empty());
            EXPECT_TRUE(fs::is_regular_file(f.path("v1.zip"))) << r.error().text;
            EXPECT_FALSE(fs::exists(f.path("v1"))) << r.error().text;
        }
    }
    // The number of successful attempts goes into the test report. It is not checked, since it
    // depends on the machine and on timing.
    RecordProperty("done", static_cast<int>(done));
}

// An entry of exactly 4,294,967,295 bytes would hold the value that readers take for "see the
// Zip64 record": one byte less is the largest, refused before anything is written.
TEST(VersionArchive, AFileOfTheLargestThirtyTwoBitSizeIsRefusedBeforeWriting) {
    ProjectFixture f({live("v1")});
    put(f.path("v1/a.txt"), "a");
    put(f.path("v1/huge.bin"), "");
    // Extending the file by its size alone writes no data, so the test needs neither four
    // gigabytes of disk nor the time to fill them.
    fs::resize_file(f.path("v1/huge.bin"), 4'294'967'295u); // sparse
    JobProgress p;
    Result<Project> r = archive_version(f.folder, f.project, 0, p);
    EXPECT_EQ(message(r), "write entry: an entry may hold at most 4294967294 bytes");
    // "a.txt" sorts before the large file and would have been counted first, so zero shows that
    // sizes are checked before the first entry is written.
    EXPECT_EQ(p.files.load(), 0u);
    EXPECT_FALSE(fs::exists(f.path(".v1.zip.part")));
    EXPECT_FALSE(fs::exists(f.path("v1.zip")));
    EXPECT_TRUE(fs::exists(f.path("v1/huge.bin")));
}

// A Cancel while one large file is being written is seen within a block: the job stops, the
// partial archive goes, the version stays live and whole, and nothing is in the Trash.
TEST(VersionArchive, CancelDuringOneLargeFileStopsTheJob) {
    ProjectFixture f({live("v1")});
    put(f.path("v1/big.bin"), noise(24 << 20, 3));
    const std::string json_before = f.json();
    JobProgress p;
    // Ends the other thread when the job finishes without a cancel having been sent, so that the
    // join below cannot wait forever.
    std::atomic<bool> stop{false};
    std::thread canceller([&] {
        while (!stop.load()) {
            std::error_code ec;
            if (fs::file_size(f.path(".v1.zip.part"), ec) > (256u << 10)) {
                p.cancel.store(true);
                return;
            }
            std::this_thread::yield();
        }
    });
    Result<Project> r = archive_version(f.folder, f.project, 0, p);
    stop.store(true);
    canceller.join();
    EXPECT_EQ(message(r), "cancelled");
    EXPECT_EQ(f.json(), json_before);
    EXPECT_EQ(fs::file_size(f.path("v1/big.bin")), 24u << 20);
    EXPECT_FALSE(fs::exists(f.path(".v1.zip.part")));
    EXPECT_FALSE(fs::exists(f.path("v1.zip")));
    EXPECT_FALSE(fs::exists(trash_files() / "v1"));
}


// On a file system that fills up in the middle of a job, every job fails with the system's
// reason and leaves nothing half made: no ".part", no temporary folder, the version as it was
// stored, project.json untouched and nothing in the Trash. A tmpfs of 4 MiB in the test's own
// mount namespace; the version holds 1.8 MiB that does not compress.
TEST(VersionArchive, AFullDiskFailsEveryJobAndLeavesNothingHalfMade) {
    TempTree outer;
    const fs::path disk = outer.path("disk");
    fs::create_directories(disk);
    // The jobs run inside the namespace and report in one text of four lines, which is checked
    // once the function has returned.
    std::optional<std::string> got = in_mount_namespace([&]() -> std::optional<std::string> {
        // An empty result means that the mount is not permitted here, and the test is then skipped
        // instead of failing.
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m") != 0) return std::nullopt;
        const fs::path folder = disk / "proj";
        std::string out;
        // What the project folder holds besides .twk, and whether project.json is `json`.
        auto state = [&](const std::string& json) {
            std::vector<std::string> names;
            for (const fs::directory_entry& e : fs::directory_iterator(folder))
                if (e.path().filename() != ".twk") names.push_back(e.path().filename().string());
            // A directory is listed in no fixed order, so the names are sorted to make the text
            // comparable.
            std::sort(names.begin(), names.end());
            std::string s;
            for (const std::string& n : names) s += n + " ";
            s += bytes_of(folder / ".twk" / "project.json") == json ? "json kept" : "json changed";
            // The Trash for files on a separate mount lies at the top of that mount under the
            // user's number, here 0, and not in the data home.
            s += fs::exists(disk / ".Trash-0" / "files") && !fs::is_empty(disk / ".Trash-0" / "files")
                     ? ", trash used"
                     : "";
            return s;
        };
        const std::string big = noise(1800 * 1024, 7);
        Version ref = live("ref");
        ref.is_current = false;
        // Stands at index 1 with "ref" as its parent, because making a patch needs a reference.
        Version ver = live("ver");
        ver.parent = "ref";
        Project project{.schema = 1, .name = "Game", .versions = {ref, ver}};
        put(folder / "ref" / "a.txt", "a\n");
        put(folder / "ver" / "a.txt", "a\n");
        put(folder / "ver" / "big.bin", big);
        if (!write_project_json(folder, project)) return "no project.json";
        const std::string json = bytes_of(folder / ".twk" / "project.json");
        // Most of the rest is taken already: neither stored form of the version fits beside it.
        put(disk / "filler", noise(1600 * 1024, 8));
        JobProgress p1, p2;
        // The version and the filler take 1,800 + 1,600 = 3,400 of the 4,096 KiB. At most 696 KiB
        // are left, while a second copy of the noise needs about 1,800.
        const Result<Project> a = archive_version(folder, project, 1, p1);
        out += fmt::format("archive: {} | {}\n", a ? "ok" : a.error().text, state(json));
        const Result<Project> b = create_patch(folder, project, 1, p2);
        out += fmt::format("patch: {} | {}\n", b ? "ok" : b.error().text, state(json));
        // Checked at this point because the archiving below succeeds and takes the folder away.
        const bool whole = bytes_of(folder / "ver" / "big.bin") == big;
        // With the room back, both forms are made; taking it again leaves no room to bring the
        // version back out of either.
        fs::remove(disk / "filler");
        JobProgress p3, p4;
        const Result<Project> archived_one = archive_version(folder, project, 1, p3);
        if (!archived_one) return "archive with room: " + archived_one.error().text;
        // Moving the original to the Trash on the same mount frees no space, so it is removed
        // here. The archive's 1,800 KiB and a filler of 900 KiB then leave at most 1,396 KiB, too
        // little for the extracted file.
        fs::remove_all(disk / ".Trash-0");
        put(disk / "filler", noise(900 * 1024, 9));
        // Read again because the archiving just changed the file. The extraction has to leave this
        // text in place and not the one from the start.
        const std::string archived_json = bytes_of(folder / ".twk" / "project.json");
        const Result<Project> c = extract_version(folder, archived_one.value(), 1, p4);
        out += fmt::format("extract: {} | {}\n", c ? "ok" : c.error().text, state(archived_json));
        return out + (whole ? "version whole" : "version damaged");
    });
    if (!got) GTEST_SKIP() << "no mount namespace with a tmpfs here";
    const std::string want_prefix = "No space left on device";
    EXPECT_NE(got->find("archive: "), std::string::npos) << *got;
    std::istringstream lines(*got);
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(lines, line)) rows.push_back(line);
    // Three job lines and the closing one. A setup that broke off early returns a single line,
    // which fails here and is printed.
    ASSERT_EQ(rows.size(), 4u) << *got;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NE(rows[i].find(want_prefix), std::string::npos) << rows[i];
        // Each line holds the job's message and the folder's listing, so a leftover partial file
        // would be caught by its name.
        EXPECT_EQ(rows[i].find(".part"), std::string::npos) << rows[i];
        EXPECT_EQ(rows[i].find(".tmp"), std::string::npos) << rows[i];
        EXPECT_EQ(rows[i].find("trash used"), std::string::npos) << rows[i];
        EXPECT_NE(rows[i].find("json kept"), std::string::npos) << rows[i];
    }
    EXPECT_NE(rows[0].find("| ref ver json kept"), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find("| ref ver json kept"), std::string::npos) << rows[1];
    // The archive is still there, and no folder "ver" was left beside it, so the extraction can be
    // tried again once there is room.
    EXPECT_NE(rows[2].find("| ref ver.zip json kept"), std::string::npos) << rows[2];
    EXPECT_EQ(rows[3], "version whole");
}
