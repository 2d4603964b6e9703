// Storing versions as patches and restoring them, on temporary projects: a seeded round trip
// over random pairs of trees, the layout of the patch zip, what the ignore files and ".git"
// leave out, every refusal and failure with what it leaves, damaged and hostile patches, and
// cancelling. The Trash is the real one, under the test's own data home, or a refusing
// stand-in.
#include "archive/version_patch.hpp"

#include "archive/patch_records.hpp"
#include "archive/zip_reader.hpp"
#include "archive/zip_writer.hpp"
#include "core/progress.hpp"
#include "projects/copy_folder.hpp"
#include "projects/project_json.hpp"
#include "support/child_process.hpp"
#include "support/run_command.hpp"
#include "support/swap_race.hpp"
#include "support/temp_tree.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <thread>
#include <vector>

using namespace twk;
using namespace twk::test;
namespace fs = std::filesystem;

namespace {

// Gives the expected hash of literal contents through content_hash itself, so a manifest's hash
// can be checked without a file on disk. The characters are only viewed as bytes, and the length
// comes from the view, so a NUL inside counts like any other byte.
ContentHash hash_of(std::string_view s) {
    return content_hash(std::span<const u8>(reinterpret_cast<const u8*>(s.data()), s.size()));
}

// Reads XDG_DATA_HOME at each call, so the answer follows a test that changes the variable. It
// must be set, because a null result from getenv cannot be made into a path.
fs::path trash_files() {
    return fs::path(std::getenv("XDG_DATA_HOME")) / "Trash" / "files";
}

// Every regular file below `root` with its bytes; folders are not kept by a patch (the
// reference's come back), so they are not compared.
std::map<std::string, std::string> files_below(const fs::path& root) {
    // The map sorts by relative path, so two trees compare equal whatever order the file system
    // lists them in. A root that does not exist gives an empty map and no failure.
    std::map<std::string, std::string> out;
    std::error_code ec;
    // The error_code forms of the constructor and of increment end the walk on an error where the
    // others would throw. With no directory option set, links to folders below the root are not
    // entered.
    for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
         !ec && it != end; it.increment(ec)) {
        // Links are asked about first because is_regular_file follows them: a link to a file would
        // otherwise be recorded with its target's bytes and pass for a real copy.
        if (it->is_symlink())
            out[fs::relative(it->path(), root).string()] = "link";
        else if (it->is_regular_file())
            out[fs::relative(it->path(), root).string()] = bytes_of(it->path());
    }
    return out;
}

void write_tree(const fs::path& root, const std::map<std::string, std::string>& files) {
    // The root is made even when the map is empty. Random pairs can have no files on one side, and
    // the folder must still be there for the job to read.
    fs::create_directories(root);
    for (const auto& [rel, bytes] : files) put(root / rel, bytes);
}

// What list_patch finds in a patch. The manifest keeps its default value, with no entries, when
// the zip does not open or its manifest does not parse; a failed expectation has then been
// recorded already.
struct Listing {
    std::vector<std::string> names;
    PatchManifest manifest;
};

// The patch's entry names in order and its manifest.
Listing list_patch(const fs::path& zip) {
    Listing out;
    // EXPECT rather than ASSERT, because ASSERT returns from the function without a value and this
    // one returns a Listing. The explicit return two lines on does that work.
    Result<ZipReader> r = ZipReader::open(zip);
    EXPECT_TRUE(r.ok());
    if (!r) return out;
    for (u64 i = 0; i < r.value().count(); ++i) {
        const std::string name = r.value().entry(i).value().name;
        out.names.push_back(name);
        // The other entries are only named; their data is left unread here, and entry_bytes reads
        // it when a test needs it.
        if (name != "manifest.json") continue;
        // The manifest is parsed straight from the zip entry: the lambda hands the parser's buffer
        // to the stream, so the parser decides how much is read at a time.
        Result<ZipEntryStream> s = r.value().open_entry(i);
        Result<PatchManifest> m =
            read_patch_manifest([&](char* buf, std::size_t n) { return s.value().read(buf, n); });
        // The text after << is evaluated only when the check fails, so m.error() is not touched on
        // a good result. Later checks in these tests rely on the same thing.
        EXPECT_TRUE(m.ok()) << m.error().text;
        if (m) out.manifest = m.value();
    }
    return out;
}

std::string entry_bytes(const fs::path& zip, const std::string& name) {
    Result<ZipReader> r = ZipReader::open(zip);
    for (u64 i = 0; r && i < r.value().count(); ++i) {
        if (r.value().entry(i).value().name != name) continue;
        Result<ZipEntryStream> s = r.value().open_entry(i);
        // A buffer of 64 KiB is filled again and again; each round appends only the bytes actually
        // read, not the whole buffer.
        std::string out(1 << 16, '\0'), all;
        for (;;) {
            Result<std::size_t> n = s.value().read(out.data(), out.size());
            // Zero bytes mean the end of the entry. A read error ends the loop as well, and what
            // was read up to then is returned without a failure, so callers compare the whole
            // content.
            if (!n || n.value() == 0) break;
            all.append(out.data(), n.value());
        }
        return all;
    }
    return "<none>";
}

// A patch zip made by hand: the entries in order, then the manifest.
void write_patch_zip(const fs::path& zip,
                     const std::vector<std::pair<std::string, std::string>>& data,
                     const PatchManifest& manifest) {
    // Data and manifest are written exactly as given, with no check that they agree. A manifest
    // can therefore name blobs the zip lacks or hashes that do not match, which is how the damaged
    // patches are made. Truncate lets a test write over an earlier zip.
    platform::WriteFile fd = *platform::create_file(zip, platform::NewFile::Truncate);
    // The ASSERT macros need a function returning void. They leave only this helper, so the
    // calling test runs on after a failure here. The descriptor is checked now because the next
    // line moves the file into the writer.
    ASSERT_GE(fd.fd(), 0);
    ZipWriter w(std::move(fd));
    for (const auto& [name, bytes] : data) ASSERT_TRUE(w.add_bytes(name, bytes).ok());
    ASSERT_TRUE(w.add_bytes("manifest.json", write_patch_manifest(manifest).value()).ok());
    // finish must come last: the central directory, from which a reader finds the entries, is
    // written at the end of a zip.
    ASSERT_TRUE(w.finish().ok());
}

// A project folder "proj" inside a temporary folder: "ref" and "ver", whose parent it is.
struct ProjectFixture {
    // Declared before folder, whose initialiser reads t.root: members are initialised in the order
    // of their declaration. Members are destroyed in reverse, so the temporary tree goes last.
    TempTree t;
    fs::path folder = t.root / "proj";
    Project project;

    // Index 0 is "ref", with no parent, and index 1 is "ver", patched against it; the tests pass 1
    // for the version to store. The folders start empty and each test fills them.
    ProjectFixture() {
        fs::create_directories(folder / "ref");
        fs::create_directories(folder / "ver");
        Version ref{.dir_name = "ref", .size = 5};
        Version ver{.dir_name = "ver", .size = 10, .parent = "ref", .is_current = true};
        // The time 5 is far below a real clock value, so a test can tell that a job renewed
        // last_scanned. The recorded sizes 5 and 10 do not come from the files on disk.
        project = Project{.schema = 1, .name = "Game", .last_scanned = 5, .versions = {ref, ver}};
        EXPECT_TRUE(write_project_json(folder, project).ok());
    }
    fs::path path(const std::string& rel) const { return folder / rel; }
    // The raw text, not a parsed Project. Comparing it before and after a refused job shows that
    // project.json is the same to the byte, including fields that a comparison of parsed values
    // might not cover.
    std::string json() const { return bytes_of(folder / ".twk" / "project.json"); }
};

// Refuses every target without touching it. The two jobs take this differently: creating a patch
// fails and writes the old record back, while restoring still succeeds and leaves the patch file
// beside the folder.
const TrashFunction refusing_trash = [](const TrashTarget&) -> Result<void> {
    return Error{"trash: refused by the test"};
};

// Folds success and failure into one string, so a single EXPECT_EQ covers both and prints the
// actual error when it differs. The overload for Result<void> does the same for the functions that
// work without a project.
std::string message(const Result<Project>& r) {
    return r ? std::string("ok") : r.error().text;
}
std::string message(const Result<void>& r) {
    return r ? std::string("ok") : r.error().text;
}

// [SECTION] random pairs of trees

struct Rng {
    // The sequence std::mt19937 gives for a seed is fixed by the C++ standard, whereas the results
    // of the standard distributions are left to each library; below therefore takes a plain
    // remainder.
    std::mt19937 g;
    // Gives 0 to n - 1. n must not be zero, since the remainder would divide by it; callers with a
    // container that may be empty test that first.
    u32 below(u32 n) { return static_cast<u32>(g() % n); }
    // chance(30) is true when below(100) gives 0 to 29, so 30 times in 100. chance(0) is never
    // true.
    bool chance(u32 percent) { return below(100) < percent; }
};

std::string random_line(Rng& r) {
    static const char* words[] = {"alpha", "beta", "x", "= 1;", "\xc3\xa9t\xc3\xa9",
                                  "\t",    "  ",   "{", "}"};
    // Up to five words, each followed by a space, and possibly none at all. With only nine words
    // to draw from, equal lines turn up often, which gives the line comparison repeated lines to
    // match. No line end is added: the callers choose it.
    std::string line;
    for (u32 n = r.below(6); n > 0; --n) line += words[r.below(9)] + std::string(" ");
    return line;
}

std::string random_text(Rng& r) {
    // Drawn once for the whole text, so all its lines end the same way. Mixed line ends come only
    // from edit_text.
    const bool crlf = r.chance(30);
    std::string out;
    for (u32 n = r.below(40); n > 0; --n) out += random_line(r) + (crlf ? "\r\n" : "\n");
    // The word "end" keeps this last piece from being empty when random_line gives nothing; an
    // empty piece would leave the text ending in a line end after all.
    if (r.chance(30)) out += random_line(r) + "end"; // no final line end
    return out;
}

std::string random_binary(Rng& r) {
    // 0 to 2999 bytes of any value, so NUL bytes and sequences that are not UTF-8 are common. An
    // empty result is possible too, and counts as an empty file.
    std::string out(r.below(3000), '\0');
    for (char& c : out) c = static_cast<char>(r.g());
    return out;
}

std::string random_content(Rng& r) {
    // Out of ten draws, 0 gives an empty file, 1 to 6 a text and 7 to 9 binary data. Texts weigh
    // most because they alone can be stored as hunks.
    const u32 k = r.below(10);
    if (k == 0) return "";
    if (k < 7) return random_text(r);
    return random_binary(r);
}

std::string random_path(Rng& r) {
    // Six folders and eight names make only 48 paths, so draws often hit a path already in use and
    // replace its content. No file name equals a folder name, so a file never stands where another
    // path needs a folder, and none is an ignore file, so nothing is left out of the comparison.
    static const char* folders[] = {"", "a/", "a/b/", "c/", "c/d/e/", "Sub Dir/"};
    static const char* names[] = {"x.txt",       "Y.txt", "notes 12.txt", "data.bin",
                                  "\xc3\xa9.md", "empty", "z.cfg",        "long name here.ini"};
    return std::string(folders[r.below(6)]) + names[r.below(8)];
}

// Edits a text line by line: inserted, removed and replaced lines, line ends switched, the
// final line end added or dropped.
std::string edit_text(Rng& r, const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t nl = text.find('\n', from);
        // Each piece keeps its own line end, so joining the pieces gives the text back exactly:
        // "a\nb" becomes "a\n" and "b". A text without a final line end yields a last piece
        // without one.
        std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(from, end - from));
        from = end;
    }
    for (u32 n = 1 + r.below(4); n > 0; --n) {
        // The position may equal the number of lines. That is a valid place to insert, at the end,
        // but there is no line to remove or replace there, so those cases test it and may change
        // nothing.
        const std::size_t at = lines.empty() ? 0 : r.below(static_cast<u32>(lines.size() + 1));
        switch (r.below(5)) {
        case 0:
            lines.insert(lines.begin() + static_cast<long>(at), random_line(r) + "\n");
            break;
        case 1:
            if (at < lines.size()) lines.erase(lines.begin() + static_cast<long>(at));
            break;
        case 2:
            // Puts a CRLF line among lines that may end in LF, so one file can mix both.
            if (at < lines.size()) lines[at] = random_line(r) + "\r\n";
            break;
        case 3:
            // Takes off only the LF. A last line ending in CRLF keeps its CR, which is then an
            // ordinary character at the end of the file.
            if (!lines.empty() && lines.back().ends_with("\n")) lines.back().pop_back();
            break;
        default:
            // Added without a line end. If the text already ended without one, this joins onto the
            // last line instead of making a new one, and a random line with no words leaves the
            // bytes unchanged.
            lines.push_back(random_line(r));
            break;
        }
    }
    std::string out;
    for (const std::string& l : lines) out += l;
    return out;
}

std::map<std::string, std::string> changed_copy(Rng& r, std::map<std::string, std::string> files) {
    // Takes its own copy of the reference and makes one to six changes to it. They build on each
    // other, so a file can be edited and then removed, and the result can even equal the reference
    // again.
    for (u32 n = 1 + r.below(6); n > 0; --n) {
        // Collected anew in each round, because the change before may have added or removed files.
        std::vector<std::string> keys;
        for (const auto& [k, v] : files) keys.push_back(k);
        // With no files left a random path is used. files[pick] then creates it as an empty file
        // in the cases that write, and the erase does nothing.
        const std::string pick =
            keys.empty() ? random_path(r) : keys[r.below(static_cast<u32>(keys.size()))];
        switch (r.below(8)) {
        case 0:
            files.erase(pick);
            break;
        case 1:
            files[random_path(r)] = random_content(r);
            break;
        case 2:
            files[pick] = edit_text(r, files[pick]);
            break;
        case 3: { // same size, other bytes
            std::string& s = files[pick];
            // The mask is 1 to 100 and never 0, so the chosen byte always differs afterwards. An
            // empty file has no byte to change and stays as it was.
            if (!s.empty())
                s[r.below(static_cast<u32>(s.size()))] ^= static_cast<char>(1 + r.below(100));
            break;
        }
        case 4: { // a name beside it that differs only in case
            const std::size_t slash = pick.rfind('/');
            std::string other = pick;
            // Starts after the last slash so that only the file's own name changes: "a/x.txt"
            // gains a neighbour "a/X.TXT" in the same folder. A patch that compared names without
            // case would mix the two up.
            for (std::size_t i = slash == std::string::npos ? 0 : slash + 1; i < other.size();
                 ++i) {
                // isupper, tolower and toupper are defined only for values an unsigned char can
                // hold. Bytes of a UTF-8 letter are negative where char is signed, hence the cast.
                const unsigned char c = static_cast<unsigned char>(other[i]);
                other[i] = static_cast<char>(std::isupper(c) ? std::tolower(c) : std::toupper(c));
            }
            files[other] = random_content(r);
            break;
        }
        case 5:
            files[pick] = random_binary(r);
            break;
        case 6:
            files[pick] = "";
            break;
        default:
            files[pick] = edit_text(r, files[pick]);
            break;
        }
    }
    return files;
}

// The copy hook is set as a plain function with no captures, so the progress it should cancel
// reaches it through this global. It is null except while a cancelled copy is being tested, and
// the hook then does nothing.
JobProgress* g_copy_progress = nullptr;
void cancel_at_b(std::string_view name) {
    if (name == "b.txt" && g_copy_progress) g_copy_progress->cancel.store(true);
}

} // namespace

// [SECTION] round trip

TEST(VersionPatch, RandomPairsComeBackByteForByte) {
    TempTree t;
    // A fixed seed repeats the same draws in each run, so the pair number in the trace is enough
    // to come back to a failure.
    Rng r{std::mt19937(20260042)};
    int texts = 0, blobs = 0, removals = 0;
    for (int pair = 0; pair < 200; ++pair) {
        SCOPED_TRACE(pair);
        std::map<std::string, std::string> ref;
        for (u32 n = r.below(12); n > 0; --n) ref[random_path(r)] = random_content(r);
        // Derived from the reference rather than drawn afresh, so most paths exist on both sides
        // and the patch holds edits and unchanged files as well as additions.
        const std::map<std::string, std::string> ver = changed_copy(r, ref);
        const fs::path dir = t.root / std::to_string(pair);
        write_tree(dir / "ref", ref);
        write_tree(dir / "ver", ver);
        JobProgress p;
        // Works on bare folders: these two functions touch neither project.json nor the Trash. The
        // name "ref" is only recorded in the manifest; the folder to compare with is the first
        // argument.
        Result<void> made = write_version_patch(dir / "ref", dir / "ver", "ref", dir / "p.zip", p);
        ASSERT_TRUE(made.ok()) << made.error().text;
        for (const PatchEntry& e : list_patch(dir / "p.zip").manifest.entries) {
            // Each comparison adds 1 or 0. The totals guard the test itself: if the generators
            // drifted so that hunks, whole files or removals hardly occurred, the round trip would
            // still pass while checking little.
            texts += e.kind == PatchKind::Text;
            blobs += e.kind == PatchKind::Binary;
            removals += e.kind == PatchKind::Removed;
        }
        JobProgress q;
        Result<void> back = rebuild_from_patch(dir / "p.zip", dir / "ref", dir / "out", q);
        ASSERT_TRUE(back.ok()) << back.error().text;
        // The comparison is against the map the version was written from, not a second reading of
        // its folder, so a patch job that altered the version would not hide a fault.
        ASSERT_EQ(files_below(dir / "out"), ver);
        // Cleared after each pair, so 200 trees, each held three times over with a zip, do not
        // pile up in the temporary folder.
        fs::remove_all(dir);
    }
    // The pairs reach every kind of entry many times.
    EXPECT_GT(texts, 100);
    EXPECT_GT(blobs, 50);
    EXPECT_GT(removals, 50);
}

// [SECTION] the job, step by step

namespace {

// The same length and seed always give the same bytes. That is how same.bin is written equal in
// both folders, and how edited.bin, with seeds 2 and 3, differs while keeping its size.
std::string noise_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// What the bar of a job started with the version's recorded size shows.
float bar(const JobProgress& p, u64 recorded) {
    // A job without a known fraction shows as -1, which the check for at least 0 on the first look
    // would catch. The counters are read one by one, which is exact here because the hooks call
    // this from within the job.
    return project_progress_figures(project_job_total(recorded, p.total.load()), p.files.load(),
                                    p.bytes.load(), 1.0f)
        .fraction.value_or(-1.0f);
}

} // namespace

TEST(VersionPatch, EachJobsBarCountsWhatItsStepsDoAndEndsFull) {
    ProjectFixture f;
    put(f.path("ref/same.bin"), noise_bytes(300'000, 1));
    put(f.path("ref/edited.bin"), noise_bytes(200'000, 2));
    put(f.path("ref/a.txt"), "one\ntwo\n");
    put(f.path("ver/same.bin"), noise_bytes(300'000, 1));
    put(f.path("ver/edited.bin"), noise_bytes(200'000, 3)); // the same size, other bytes
    put(f.path("ver/a.txt"), "one\n2\n");
    put(f.path("ver/new.bin"), noise_bytes(400'000, 4));
    // The text "one\n2\n" has 6 bytes, so the whole comes to 900,006. It includes same.bin, which
    // is scanned and compared but not stored.
    const u64 recorded = 300'000 + 200'000 + 6 + 400'000; // the version's size, as scanned
    f.project.versions[1].size = recorded;

    // Looked at just before each file goes into the zip, and again at the end.
    std::vector<float> seen;
    JobProgress p;
    VersionArchiveSetup setup;
    // The hook reads p each time it is called, just before an entry is written, so each value
    // shows the bar with that file's data still to come.
    setup.before_entry = [&](std::string_view) { seen.push_back(bar(p, recorded)); };
    Result<Project> made = create_patch(f.folder, f.project, 1, p, setup);
    ASSERT_TRUE(made.ok()) << made.error().text;
    // edited.bin, a.txt and new.bin. same.bin equals the reference and never reaches the hook.
    ASSERT_EQ(seen.size(), 3u);
    // Not full while files are still to be written; the largest, written first, is a good part.
    for (float at : seen) EXPECT_LT(at, 1.0f);
    EXPECT_GE(seen.front(), 0.0f);
    EXPECT_LT(seen.front(), 0.8f);
    // The bar may stand still between two files but must not go back, even as the total is refined
    // from the recorded size to the job's real work.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(bar(p, recorded), 1.0f);
    // A full bar alone could come from rounding or from a cap on the fraction; equal byte counts
    // show that the job announced exactly the work it did.
    EXPECT_EQ(p.bytes.load(), p.total.load());

    seen.clear();
    JobProgress q;
    // The setup is used again for the second job, so its hook has to be replaced: the old one
    // would go on reading the finished progress p.
    setup.before_entry = [&](std::string_view) { seen.push_back(bar(q, recorded)); };
    Result<Project> back = restore_patch(f.folder, made.value(), 1, q, setup);
    ASSERT_TRUE(back.ok()) << back.error().text;
    ASSERT_EQ(seen.size(), 3u);
    for (float at : seen) EXPECT_LT(at, 1.0f);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(bar(q, recorded), 1.0f); // the copy and every file written, not the recorded size
    EXPECT_EQ(q.bytes.load(), q.total.load());
}

TEST(VersionPatch, PatchThenRestoreThroughTheJobsAndTheRealTrash) {
    ProjectFixture f;
    // One file for each case: unchanged, edited with its last line end dropped, changed at the
    // same size, present only in the reference, and present only in the version.
    put(f.path("ref/same.txt"), "unchanged\n");
    put(f.path("ref/edit.txt"), "one\ntwo\nthree\n");
    put(f.path("ref/size.txt"), "abc\n");
    put(f.path("ref/gone/old.bin"), std::string(100, 'o'));
    put(f.path("ver/same.txt"), "unchanged\n");
    put(f.path("ver/edit.txt"), "one\n2\nthree\nfour");
    put(f.path("ver/size.txt"), "abd\n"); // same size, other bytes
    // The length is given because the first byte is NUL, at which a plain C string would end.
    put(f.path("ver/new/added.bin"), std::string("\0\1\2", 3));
    // The version's folder goes to the Trash when the patch is made, so a copy is needed to
    // compare the restored one with.
    fs::copy(f.path("ver"), f.t.root / "kept", fs::copy_options::recursive);

    JobProgress p;
    Result<Project> made = create_patch(f.folder, f.project, 1, p);
    ASSERT_TRUE(made.ok()) << made.error().text;
    EXPECT_EQ(p.files.load(), 4u); // the version's scan alone counts
    const Version& v = made.value().versions[1];
    EXPECT_TRUE(v.patched);
    EXPECT_EQ(v.patch, "ver.patch.zip");
    EXPECT_EQ(v.patch_base, "ref");
    EXPECT_FALSE(v.is_current);
    EXPECT_FALSE(v.archived);
    // The fixture starts at 5, so a larger value shows that the time was renewed when the job
    // saved.
    EXPECT_GT(made.value().last_scanned, 5u);
    EXPECT_EQ(made.value().versions[0], f.project.versions[0]);
    // The project handed back and the one on disk must agree, because the caller goes on with the
    // returned one without reading the file again.
    EXPECT_EQ(read_project_json(f.folder), made.value());
    EXPECT_FALSE(fs::exists(f.path("ver")));
    EXPECT_FALSE(fs::exists(f.path(".ver.patch.zip.part")));
    // The folder is moved, not deleted: its files stay available in the Trash after the patch has
    // taken its place.
    EXPECT_TRUE(fs::is_directory(trash_files() / "ver"));

    const Listing l = list_patch(f.path("ver.patch.zip"));
    // The tree diff's order (largest first in each folder); the manifest last.
    ASSERT_EQ(l.manifest.entries.size(), 4u);
    EXPECT_EQ(l.manifest.reference, "ref");
    EXPECT_EQ(l.manifest.schema, 1u);
    std::map<std::string, PatchEntry> by_rel;
    for (std::size_t i = 0; i < l.manifest.entries.size(); ++i) {
        const PatchEntry& e = l.manifest.entries[i];
        by_rel[e.rel] = e;
        // Builds the expected data name from the entry's position in the manifest: "t/" for hunks,
        // "b/" for contents stored whole, whether added or changed, and none for a removal.
        const std::string data = e.kind == PatchKind::Text      ? fmt::format("t/{}", i)
                                 : e.kind == PatchKind::Removed ? ""
                                                                : fmt::format("b/{}", i);
        if (!data.empty()) {
            EXPECT_NE(std::find(l.names.begin(), l.names.end(), data), l.names.end());
        }
    }
    // The manifest can be written only when the hash and size of each stored file are known, so it
    // follows all the data.
    EXPECT_EQ(l.names.back(), "manifest.json");
    EXPECT_EQ(
        by_rel["gone/old.bin"],
        (PatchEntry{.rel = "gone/old.bin", .kind = PatchKind::Removed, .hash = {}, .size = 0}));
    EXPECT_EQ(by_rel["edit.txt"], (PatchEntry{.rel = "edit.txt",
                                              .kind = PatchKind::Text,
                                              .hash = hash_of("one\n2\nthree\nfour"),
                                              .size = 16}));
    // Both versions of this file are 4 bytes long, so only a comparison of contents finds the
    // change.
    EXPECT_EQ(by_rel["size.txt"].kind, PatchKind::Text);
    EXPECT_EQ(by_rel["new/added.bin"], (PatchEntry{.rel = "new/added.bin",
                                                   .kind = PatchKind::Added,
                                                   .hash = hash_of(std::string("\0\1\2", 3)),
                                                   .size = 3}));
    // An unchanged file has no entry of its own; the restore takes it from the reference.
    EXPECT_FALSE(by_rel.count("same.txt"));

    JobProgress q;
    Result<Project> back = restore_patch(f.folder, made.value(), 1, q);
    ASSERT_TRUE(back.ok()) << back.error().text;
    // An outside tool compares the two trees, folders included. files_below, used further down,
    // sees only files and would miss a difference in empty folders.
    std::optional<CommandOutput> diff =
        run_command({"diff", "-r", (f.t.root / "kept").string(), f.path("ver").string()});
    ASSERT_TRUE(diff);
    // The reference's folder "gone" comes back empty: folders are the reference's.
    EXPECT_EQ(diff->out, "Only in " + f.path("ver").string() + ": gone\n");
    EXPECT_EQ(files_below(f.path("ver")), files_below(f.t.root / "kept"));
    EXPECT_EQ(q.files.load(), 4u); // the reference's copy
    const Version& r = back.value().versions[1];
    EXPECT_FALSE(r.patched);
    EXPECT_EQ(r.patch, "");
    EXPECT_EQ(r.patch_base, "ref"); // the user's fields stay
    EXPECT_EQ(r.parent, "ref");
    // Counted from the restored folder: the four files the version had, without the removed
    // gone/old.bin.
    EXPECT_EQ(r.files, 4u);
    EXPECT_EQ(read_project_json(f.folder), back.value());
    EXPECT_FALSE(fs::exists(f.path("ver.patch.zip")));
    // The patch is recycled rather than deleted once the folder is back and the record saved.
    EXPECT_TRUE(fs::exists(trash_files() / "ver.patch.zip"));
    EXPECT_FALSE(fs::exists(f.path(".ver.restore.tmp")));
}

TEST(VersionPatch, WhatThePatchHoldsForEachKindOfChange) {
    struct Row {
        std::string name;
        std::map<std::string, std::string> ref, ver;
        // Data is numbered by the entry's place in the manifest, not by counting blobs. In the row
        // with a removal and an addition the removal is entry 0 and has no data, so the added file
        // is "b/1" and no "b/0" exists.
        std::vector<std::string> names; // the zip's entries
        std::vector<PatchKind> kinds;   // the manifest's, in order
    };
    // 5 MiB is above the 4,194,304 bytes a text may hold, so a change of one byte still stores the
    // whole file as Binary. The single character at index 17 leaves the size equal.
    const std::string five_mib_text(5 << 20, 'x');
    std::string five_changed = five_mib_text;
    five_changed[17] = 'y';
    // Three things decide the kind: whether both sides exist, whether both are text, and the size.
    // An added text is stored whole because it has nothing to be compared with, and an empty file
    // counts as text, so emptying one gives hunks.
    const std::vector<Row> rows = {
        {"identical",
         {{"a.txt", "a\n"}, {"s/b.bin", "bb"}},
         {{"a.txt", "a\n"}, {"s/b.bin", "bb"}},
         {"manifest.json"},
         {}},
        {"a removal, then an addition",
         {{"big.bin", std::string(100, 'o')}},
         {{"new.txt", "new\n"}},
         {"b/1", "manifest.json"},
         {PatchKind::Removed, PatchKind::Added}},
        {"a changed text of 5 MiB",
         {{"t.txt", five_mib_text}},
         {{"t.txt", five_changed}},
         {"b/0", "manifest.json"},
         {PatchKind::Binary}},
        {"a changed file that is not UTF-8",
         {{"t.txt", "ab\xff\n"}},
         {{"t.txt", "ac\xff\n"}},
         {"b/0", "manifest.json"},
         {PatchKind::Binary}},
        {"a changed text",
         {{"t.txt", "ab\n"}},
         {{"t.txt", "ac\n"}},
         {"t/0", "manifest.json"},
         {PatchKind::Text}},
        {"names that differ only in case",
         {{"Doc.txt", "same\n"}},
         {{"Doc.txt", "same\n"}, {"doc.txt", "other\n"}},
         {"b/0", "manifest.json"},
         {PatchKind::Added}},
        {"an emptied file",
         {{"e.txt", "was here\n"}},
         {{"e.txt", ""}},
         {"t/0", "manifest.json"},
         {PatchKind::Text}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempTree t;
        write_tree(t.path("ref"), row.ref);
        write_tree(t.path("ver"), row.ver);
        JobProgress p;
        ASSERT_EQ(
            message(write_version_patch(t.path("ref"), t.path("ver"), "ref", t.path("p.zip"), p)),
            "ok");
        const Listing l = list_patch(t.path("p.zip"));
        // Equality of the whole list, so an extra entry, such as data for an unchanged file, fails
        // as surely as an absent one.
        EXPECT_EQ(l.names, row.names);
        std::vector<PatchKind> kinds;
        for (const PatchEntry& e : l.manifest.entries) kinds.push_back(e.kind);
        EXPECT_EQ(kinds, row.kinds);
        JobProgress q;
        ASSERT_EQ(message(rebuild_from_patch(t.path("p.zip"), t.path("ref"), t.path("out"), q)),
                  "ok");
        // The restored files are compared as well, since a patch can have the expected layout and
        // still rebuild the wrong bytes.
        EXPECT_EQ(files_below(t.path("out")), row.ver);
    }
    // An identical version is stored as the bare manifest and what the restore takes from the
    // reference, with what the version held there.
    TempTree t;
    write_tree(t.path("ref"), {{"a", "1"}});
    write_tree(t.path("ver"), {{"a", "1"}});
    JobProgress p;
    // The recorded name "R" differs from the folder's name "ref", which shows that the manifest
    // takes the name it is given and does not derive one from the path.
    ASSERT_EQ(message(write_version_patch(t.path("ref"), t.path("ver"), "R", t.path("p.zip"), p)),
              "ok");
    const ContentHash one = hash_of("1");
    EXPECT_EQ(entry_bytes(t.path("p.zip"), "manifest.json"),
              fmt::format(R"({{"schema":1,"reference":"R","entries":[],"unchanged":[{{"rel":"a","hash":[{},{}],"size":1}}]}})",
                          one.first, one.second));
    // A hunk list holds the new lines only.
    write_tree(t.path("r2"), {{"a.txt", "one\ntwo\n"}});
    write_tree(t.path("v2"), {{"a.txt", "one\nTWO\n"}});
    ASSERT_EQ(message(write_version_patch(t.path("r2"), t.path("v2"), "r2", t.path("q.zip"), p)),
              "ok");
    // Lines count from 0. start 1 with len 1 takes out the second line, "two\n", and puts "TWO\n"
    // in its place; "one\n" is neither repeated nor mentioned.
    EXPECT_EQ(entry_bytes(t.path("q.zip"), "t/0"), R"([{"start":1,"len":1,"lines":["TWO\n"]}])");
}

TEST(VersionPatch, IgnoredFilesAndGitFoldersComeBackAsTheReferences) {
    ProjectFixture f;
    // Both folders carry the same ignore rules and the same kept.txt, so all differences lie in
    // what the rules, ".git" or ".twk" leave out.
    put(f.path("ref/.gitignore"), "*.log\nbuild/\n");
    put(f.path("ref/.git/HEAD"), "ref: refs/heads/main\n");
    put(f.path("ref/app.log"), "reference log\n");
    put(f.path("ref/kept.txt"), "k\n");
    put(f.path("ver/.gitignore"), "*.log\nbuild/\n");
    put(f.path("ver/.git/HEAD"), "ref: refs/heads/other\n");
    put(f.path("ver/.git/objects/x"), "new object");
    put(f.path("ver/app.log"), "version log, longer\n");
    put(f.path("ver/new.log"), "ignored addition\n");
    put(f.path("ver/build/out.o"), "object");
    put(f.path("ver/kept.txt"), "k\n");
    // A ".twk" folder inside a version is left out too, although no ignore rule names it.
    put(f.path("ver/.twk/own"), "x");
    JobProgress p;
    Result<Project> made = create_patch(f.folder, f.project, 1, p);
    ASSERT_TRUE(made.ok()) << made.error().text;
    // With nothing but left-out differences the patch is the bare manifest. The version's own
    // logs, build output and git objects are not in it.
    EXPECT_EQ(list_patch(f.path("ver.patch.zip")).names, std::vector<std::string>{"manifest.json"});
    JobProgress q;
    Result<Project> back = restore_patch(f.folder, made.value(), 1, q);
    ASSERT_TRUE(back.ok()) << back.error().text;
    // The restored version equals the reference, not what the version was: app.log and .git/HEAD
    // hold the reference's content, and the version's extra files do not come back.
    EXPECT_EQ(files_below(f.path("ver")), files_below(f.path("ref")));
    EXPECT_EQ(bytes_of(f.path("ver/.git/HEAD")), "ref: refs/heads/main\n");
    EXPECT_FALSE(fs::exists(f.path("ver/new.log")));
}

TEST(VersionPatch, RefusalsOfCreatingAndWhatTheyLeave) {
    struct Row {
        std::string name;
        // May change the files and the in-memory project, the limits in the setup, and the index
        // the job is asked for, so each row spoils a single condition of an otherwise valid
        // request.
        std::function<void(ProjectFixture&, VersionArchiveSetup&, std::size_t&)> prepare;
        // "{P}" stands for the project folder, whose temporary path is known only once the fixture
        // exists; the loop fills it in. "ok" marks a row that must be accepted.
        std::string message;
    };
    const std::vector<Row> rows = {
        {"index", [](ProjectFixture&, VersionArchiveSetup&, std::size_t& i) { i = 7; },
         "version not found"},
        {"archived",
         [](ProjectFixture& f, VersionArchiveSetup&, std::size_t&) {
             f.project.versions[1].archived = true;
         },
         "this version is already archived or patched"},
        {"patched",
         [](ProjectFixture& f, VersionArchiveSetup&, std::size_t&) {
             f.project.versions[1].patched = true;
         },
         "this version is already archived or patched"},
        {"missing",
         [](ProjectFixture& f, VersionArchiveSetup&, std::size_t&) {
             fs::remove_all(f.path("ver"));
         },
         "the version folder is missing: {P}/ver"},
        {"a link for the folder",
         [](ProjectFixture& f, VersionArchiveSetup&, std::size_t&) {
             // The version moves out of the project and a link takes its name. Its files can still
             // be reached through the link, yet the job treats the folder as missing.
             fs::rename(f.path("ver"), f.t.root / "real");
             fs::create_directory_symlink(f.t.root / "real", f.path("ver"));
         },
         "the version folder is missing: {P}/ver"},
        {"no parent",
         [](ProjectFixture& f, VersionArchiveSetup&, std::size_t& i) {
             // Index 0 is "ref", which has no parent. The cast only keeps the unused parameter
             // from raising a warning.
             i = 0;
             (void)f;
         },
         "this version has no reference (parent) to patch against"},
        {"reference gone",
         [](ProjectFixture& f, VersionArchiveSetup&, std::size_t&) {
             fs::remove_all(f.path("ref"));
         },
         "the reference version's folder must be present (restore it first)"},
        {"reference a file",
         [](ProjectFixture& f, VersionArchiveSetup&, std::size_t&) {
             fs::remove_all(f.path("ref"));
             put(f.path("ref"), "x");
         },
         "the reference version's folder must be present (restore it first)"},
        {"patch taken",
         [](ProjectFixture& f, VersionArchiveSetup&, std::size_t&) {
             // A folder at the name blocks the patch as a file would: what counts is that the name
             // is taken, not by what.
             fs::create_directories(f.path("ver.patch.zip"));
         },
         "a patch named \"ver.patch.zip\" already exists"},
        {"a colon",
         [](ProjectFixture& f, VersionArchiveSetup&, std::size_t&) {
             put(f.path("ver/notes 12:30.txt"), "n");
         },
         "cannot patch notes 12:30.txt: the restore refuses this name"},
        {"a backslash removed",
         [](ProjectFixture& f, VersionArchiveSetup&, std::size_t&) {
             // The file exists only in the reference, so it would become a removal. Removals carry
             // a path into the manifest too, and the same rule for names applies to them.
             put(f.path("ref/d/a\\b"), "n");
         },
         "cannot patch d/a\\b: the restore refuses this name"},
        {"not UTF-8",
         [](ProjectFixture& f, VersionArchiveSetup&, std::size_t&) {
             // The byte 0xFF cannot occur in UTF-8. The message replaces it with U+FFFD so that
             // the text itself stays valid.
             put(f.path("ver/\xff.txt"), "n");
         },
         "cannot patch \xef\xbf\xbd.txt: the restore refuses this name"},
        {"a colon, unchanged",
         [](ProjectFixture& f, VersionArchiveSetup&, std::size_t&) {
             // The same kind of name is accepted here because the file equals the reference's: it
             // has no entry to be written or removed on restore and comes back with the
             // reference's copy.
             put(f.path("ref/c:d"), "same");
             put(f.path("ver/c:d"), "same");
         },
         "ok"},
        {"a folder of the reference is a file",
         [](ProjectFixture& f, VersionArchiveSetup&, std::size_t&) {
             // x is a folder on one side and a file on the other. The restore starts from the
             // reference's copy, where the folder would stand in the way of the file.
             put(f.path("ref/x/inner.txt"), "i");
             put(f.path("ver/x"), "now a file");
         },
         "cannot patch x: a folder in the reference is a file in the version"},
        {"a file of the reference is a folder",
         [](ProjectFixture& f, VersionArchiveSetup&, std::size_t&) {
             put(f.path("ref/x"), "a file");
             put(f.path("ver/x/inner.txt"), "now inside a folder, and longer");
         },
         "cannot patch x: a file in the reference is a folder in the version"},
        {"the clash left out",
         [](ProjectFixture& f, VersionArchiveSetup&, std::size_t&) {
             // The rule "*.log" matches both the folder x.log and the file x.log, so neither side
             // of the clash takes part and the patch can be made.
             put(f.path("ref/x.log/inner.txt"), "i");
             put(f.path("ver/x.log"), "ignored");
             put(f.path("ver/.gitignore"), "*.log\n");
         },
         "ok"},
        {"too large",
         [](ProjectFixture& f, VersionArchiveSetup& s, std::size_t&) {
             // One byte above a limit of 300. Lowering the limit exercises the size rule without a
             // file of several gigabytes.
             s.limits.entry_size = 300;
             put(f.path("ver/big.bin"), std::string(301, 'b'));
         },
         "cannot patch big.bin: " + zip_size_refusal(300)},
        {"too large, unchanged",
         [](ProjectFixture& f, VersionArchiveSetup& s, std::size_t&) {
             // The limit is about entries in the zip. An unchanged file needs none, so its size
             // does not matter.
             s.limits.entry_size = 300;
             put(f.path("ref/big.bin"), std::string(301, 'b'));
             put(f.path("ver/big.bin"), std::string(301, 'b'));
         },
         "ok"},
        {"too large, changed at the same size",
         [](ProjectFixture& f, VersionArchiveSetup& s, std::size_t&) {
             // Equal sizes hide the change until the contents are compared, and the refusal must
             // still come before the part file exists.
             s.limits.entry_size = 300;
             put(f.path("ref/big.bin"), std::string(301, 'b'));
             put(f.path("ver/big.bin"), std::string(301, 'c'));
         },
         "cannot patch big.bin: " + zip_size_refusal(300)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProjectFixture f;
        // Each row starts with a changed a.txt, so there is real work to do and a refusal cannot
        // be mistaken for an empty patch.
        put(f.path("ref/a.txt"), "a\n");
        put(f.path("ver/a.txt"), "a, changed\n");
        VersionArchiveSetup setup;
        std::size_t index = 1;
        row.prepare(f, setup, index);
        const std::string json_before = f.json();
        JobProgress p;
        Result<Project> r = create_patch(f.folder, f.project, index, p, setup);
        std::string want = row.message;
        if (auto at = want.find("{P}"); at != std::string::npos)
            want.replace(at, 3, f.folder.string());
        EXPECT_EQ(message(r), want);
        // Accepted rows end here, because the checks that follow describe a project left as it
        // was.
        if (want == "ok") continue;
        EXPECT_EQ(f.json(), json_before);
        // Refused before anything is written.
        EXPECT_FALSE(fs::exists(f.path(".ver.patch.zip.part")));
        // Only the row that placed something at the patch's name has anything there afterwards;
        // the refusal did not clear it away.
        EXPECT_EQ(fs::exists(f.path("ver.patch.zip")), row.name == "patch taken");
    }
}

TEST(VersionPatch, FailuresAfterThePatchIsWritten) {
    struct Row {
        std::string name;
        std::function<void(ProjectFixture&, VersionArchiveSetup&)> prepare;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"trash refuses", [](ProjectFixture&, VersionArchiveSetup& s) { s.trash = refusing_trash; },
         "could not recycle the original folder: trash: refused by the test"},
        {"project file",
         [](ProjectFixture&, VersionArchiveSetup& s) {
             s.write_project = [](const fs::path&, const Project&) -> Result<void> {
                 return Error{"write project.json: refused by the test"};
             };
         },
         "write project.json: refused by the test"},
        {"finalize",
         [](ProjectFixture& f, VersionArchiveSetup& s) {
             // The name is taken while the patch is written: the rename never replaces.
             s.before_entry = [&f](std::string_view) {
                 // The hook runs while the data still goes to the part file, after the early check
                 // that the name was free. Only the final rename can notice this file.
                 put(f.path("ver.patch.zip"), "someone else's");
             };
         },
         "finalize patch: File exists"},
        {"folder replaced",
         [](ProjectFixture& f, VersionArchiveSetup& s) {
             // Another folder with the same files stands at the name once the record is saved:
             // it is not the folder the patch was made of, so it stays.
             s.trash = [](const TrashTarget& target) -> Result<void> {
                 // Being called at all is the failure here. It reports success so that the job
                 // runs on and the later checks still say something.
                 const fs::path& path = target.path;
                 ADD_FAILURE() << "trashed " << path;
                 return {};
             };
             // The job saves twice in this case: once as patched, then again to go back to the
             // live record. first makes the exchange happen on the first save only; the second
             // just writes.
             s.write_project = [&f, first = true](const fs::path& folder,
                                                  const Project& p) mutable -> Result<void> {
                 if (std::exchange(first, false)) {
                     // The copy has the same names and bytes, so only the identity of the folder
                     // tells it from the one that was read. The original stands aside under
                     // another name.
                     fs::rename(f.path("ver"), f.path("ver.moved"));
                     fs::copy(f.path("ver.moved"), f.path("ver"), fs::copy_options::recursive);
                 }
                 return write_project_json(folder, p);
             };
         },
         "could not recycle the original folder: the folder changed while it was patched"},
        {"create",
         [](ProjectFixture& f, VersionArchiveSetup&) {
             // A folder with a file in it stands at the part file's name, so the job cannot create
             // its output there and stops before writing any data.
             put(f.path(".ver.patch.zip.part/inside"), "x");
         },
         "create patch: File exists"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProjectFixture f;
        put(f.path("ref/a.txt"), "a\n");
        put(f.path("ver/a.txt"), "b\n");
        VersionArchiveSetup setup;
        row.prepare(f, setup);
        const std::string json_before = f.json();
        std::vector<std::string> written;
        // Set after prepare has run and for this row only, so the rows that bring their own
        // write_project keep it.
        if (row.name == "trash refuses") {
            setup.write_project = [&written](const fs::path& folder, const Project& p) {
                written.push_back(p.versions[1].patched ? "patched" : "live");
                return write_project_json(folder, p);
            };
        }
        JobProgress p;
        EXPECT_EQ(message(create_patch(f.folder, f.project, 1, p, setup)), row.message);
        // The version stays live on disk and in project.json.
        EXPECT_EQ(bytes_of(f.path("ver/a.txt")), "b\n");
        // Compared as text: after writing the record back, even the scan time is the one from
        // before the job.
        EXPECT_EQ(f.json(), json_before);
        if (row.name == "trash refuses") {
            // Saved as patched before the Trash was asked, then written back.
            EXPECT_EQ(written, (std::vector<std::string>{"patched", "live"}));
            // The finished patch is not removed when the Trash refuses. It is whole, with its one
            // entry for a.txt.
            EXPECT_EQ(list_patch(f.path("ver.patch.zip")).manifest.entries.size(), 1u);
            // The second attempt stops at the finished patch.
            JobProgress q;
            EXPECT_EQ(message(create_patch(f.folder, f.project, 1, q)),
                      "a patch named \"ver.patch.zip\" already exists");
            EXPECT_TRUE(fs::exists(f.path("ver/a.txt")));
        }
        if (row.name == "finalize") {
            // The other file keeps its content, and the job removes its own part file.
            EXPECT_EQ(bytes_of(f.path("ver.patch.zip")), "someone else's");
            EXPECT_FALSE(fs::exists(f.path(".ver.patch.zip.part")));
        }
    }
}

TEST(VersionPatch, CancelDuringTheScanOrBetweenFiles) {
    for (const bool at_scan : {true, false}) {
        SCOPED_TRACE(at_scan);
        ProjectFixture f;
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            put(f.path("ref") / name, "old\n");
            put(f.path("ver") / name, std::string("new ") + name + "\n");
        }
        VersionArchiveSetup setup;
        std::vector<std::string> seen;
        JobProgress p;
        // Set before the job starts, so it stops during the scan and the hook is never reached: no
        // names are seen.
        if (at_scan) p.cancel.store(true);
        setup.before_entry = [&](std::string_view rel) {
            seen.emplace_back(rel);
            // The hook runs before b.txt is written. The job notices the flag before it comes to
            // c.txt, so two names are seen in this case.
            if (rel == "b.txt") p.cancel.store(true);
        };
        EXPECT_EQ(message(create_patch(f.folder, f.project, 1, p, setup)), "cancelled");
        EXPECT_EQ(seen.size(), at_scan ? 0u : 2u);
        EXPECT_FALSE(fs::exists(f.path(".ver.patch.zip.part")));
        EXPECT_FALSE(fs::exists(f.path("ver.patch.zip")));
        EXPECT_TRUE(fs::exists(f.path("ver/b.txt")));
        JobProgress q;
        // A new progress is needed, because the cancel flag in p stays set. That the same request
        // now succeeds shows the cancelled one left nothing in its way.
        ASSERT_EQ(message(create_patch(f.folder, f.project, 1, q)), "ok");
        EXPECT_FALSE(fs::exists(f.path(".ver.patch.zip.part")));
    }
}

TEST(VersionPatch, NamesFromProjectJsonStayInsideTheProject) {
    // dir_name, the reference, patch and patch_base as project.json may hold them.
    ProjectFixture f;
    put(f.path("ref/a.txt"), "a\n");
    put(f.path("ver/a.txt"), "b\n");
    // A real file outside the project, where "../outside.patch.zip" leads. The last check of the
    // test reads it again to see that it was left alone.
    put(f.t.root / "outside.patch.zip", "not ours");
    {
        Project p = f.project;
        // The path "proj/.." exists and is a folder, so a plain test for existence would accept
        // it. The name itself has to be refused.
        p.versions[1].dir_name = "..";
        JobProgress q;
        EXPECT_EQ(message(create_patch(f.folder, p, 1, q)),
                  "the version folder is missing: " + f.folder.string() + "/..");
    }
    {
        // A reference named "..": the project's parent would be copied into itself.
        Project p = f.project;
        p.versions[0].dir_name = "..";
        p.versions[1].parent = "..";
        JobProgress q;
        EXPECT_EQ(message(create_patch(f.folder, p, 1, q)),
                  "the reference version's folder must be present (restore it first)");
    }
    // A third version, at index 2, stored as a patch and with no folder of its own. It lives only
    // in the in-memory project the test passes in.
    Version patched{.dir_name = "gone",
                    .parent = "ref",
                    .patched = true,
                    .patch = "../outside.patch.zip",
                    .patch_base = "ref"};
    Project p = f.project;
    p.versions.push_back(patched);
    JobProgress q;
    // The file does exist at that path, but a patch name leading out of the project is answered as
    // if it did not.
    EXPECT_EQ(message(restore_patch(f.folder, p, 2, q)),
              "the patch file is missing: " + f.folder.string() + "/../outside.patch.zip");
    // An empty name now falls back to the folder's name, so the patch written on the next line is
    // found and the job gets as far as checking the reference.
    p.versions[2].patch = "";
    write_patch_zip(f.path("gone.patch.zip"), {}, {.schema = 1, .reference = "ref", .entries = {}});
    // Existing folders that are no version: the parent, the project itself for the empty name, the
    // project's own data folder, and an absolute path, which would replace the project's path when
    // joined. The empty base is not filled in from parent, though that is "ref".
    for (const char* base : {"..", "", ".twk", "/tmp"}) {
        p.versions[2].patch_base = base;
        EXPECT_EQ(message(restore_patch(f.folder, p, 2, q)),
                  fmt::format(
                      "the reference version \"{}\" must be present to restore (restore it first)",
                      base));
    }
    p.versions[2].patch_base = "ref";
    // Named outright, because with dir_name set to ".." the fallback would look for a different
    // file and the job would stop before the check of the folder's name.
    p.versions[2].patch = "gone.patch.zip";
    p.versions[2].dir_name = "..";
    EXPECT_EQ(message(restore_patch(f.folder, p, 2, q)), "a folder named \"..\" already exists");
    EXPECT_EQ(bytes_of(f.t.root / "outside.patch.zip"), "not ours");
}

// [SECTION] restoring

TEST(VersionPatch, RefusalsOfRestoring) {
    ProjectFixture f;
    put(f.path("ref/a.txt"), "a\n");
    // Valid in itself, with the empty patch name that the fallback must fill. The test puts one
    // obstacle after another in its way, clearing each before the next, so each message belongs to
    // one cause.
    Version gone{
        .dir_name = "gone", .parent = "ref", .patched = true, .patch = "", .patch_base = "ref"};
    Project p = f.project;
    p.versions.push_back(gone);
    JobProgress q;
    EXPECT_EQ(message(restore_patch(f.folder, p, 9, q)), "version not found");
    // Index 1 is the live version "ver".
    EXPECT_EQ(message(restore_patch(f.folder, p, 1, q)), "this version is not a patch");
    // An empty `patch` names "{dir}.patch.zip".
    EXPECT_EQ(message(restore_patch(f.folder, p, 2, q)),
              "the patch file is missing: " + f.path("gone.patch.zip").string());
    // A folder at the patch's name gives the same answer as no file at all.
    fs::create_directories(f.path("gone.patch.zip"));
    EXPECT_EQ(message(restore_patch(f.folder, p, 2, q)),
              "the patch file is missing: " + f.path("gone.patch.zip").string());
    fs::remove(f.path("gone.patch.zip"));
    write_patch_zip(f.path("gone.patch.zip"), {}, {.schema = 1, .reference = "ref", .entries = {}});
    fs::remove_all(f.path("ref"));
    EXPECT_EQ(message(restore_patch(f.folder, p, 2, q)),
              "the reference version \"ref\" must be present to restore (restore it first)");
    put(f.path("ref/a.txt"), "a\n");
    // A file takes the name as much as a folder would, although the message speaks of a folder.
    put(f.path("gone"), "a file of that name");
    EXPECT_EQ(message(restore_patch(f.folder, p, 2, q)), "a folder named \"gone\" already exists");
    EXPECT_FALSE(fs::exists(f.path(".gone.restore.tmp")));
    fs::remove(f.path("gone"));
    // A temporary folder an earlier attempt left is replaced.
    put(f.path(".gone.restore.tmp/stale"), "x");
    Result<Project> ok = restore_patch(f.folder, p, 2, q);
    ASSERT_TRUE(ok.ok()) << ok.error().text;
    // The manifest has no entries, so the restored version is simply the reference's copy. The old
    // "stale" file is gone with the folder that held it.
    EXPECT_EQ(files_below(f.path("gone")), (std::map<std::string, std::string>{{"a.txt", "a\n"}}));
    EXPECT_FALSE(fs::exists(f.path(".gone.restore.tmp")));
}

TEST(VersionPatch, DamagedAndHostilePatchesFailAndLeaveNothing) {
    const std::string ref_text = "one\ntwo\nthree\n";
    struct Row {
        std::string name;
        std::vector<std::pair<std::string, std::string>> data;
        std::vector<PatchEntry> entries;
        std::string message;
    };
    // The hash and size come from the content the restore is meant to end with, not from what the
    // zip holds. A row spoils the patch by giving data that leads to something else.
    auto entry = [](std::string rel, PatchKind kind, std::string_view content) {
        return PatchEntry{
            .rel = std::move(rel), .kind = kind, .hash = hash_of(content), .size = content.size()};
    };
    // Replaces the second line of ref_text: "one\ntwo\nthree\n" becomes "one\n2\nthree\n".
    const std::string hunk = R"([{"start":1,"len":1,"lines":["2\n"]}])";
    // Each hunk within what a text may hold, together more; and one hunk more on its own.
    std::string bomb = "[";
    // Each hunk holds 1,048,576 letters and a line end, 1,048,577 bytes, below the limit of
    // 4,194,304. The five together make 5,242,885, so the limit has to be applied to the sum as
    // well.
    for (int i = 0; i < 5; ++i)
        bomb += fmt::format(R"({}{{"start":0,"len":0,"lines":["{}\n"]}})", i ? "," : "",
                            std::string(1 << 20, 'b'));
    bomb += "]";
    // A single line of 5,242,880 bytes is over the limit by itself. It is stopped while the hunks
    // are being parsed, which is why its message differs from the one for the sum.
    const std::string big_hunk =
        fmt::format(R"([{{"start":0,"len":0,"lines":["{}"]}}])", std::string(5 << 20, 'b'));
    // Messages are compared by their beginning only, so the row for unparsable hunks need not know
    // the parser's wording. A NUL in a name appears in the message as a backslash and a zero, so
    // the text is not cut off there.
    const std::vector<Row> rows = {
        {"a blob whose hash differs",
         {{"b/0", "xyz"}},
         {entry("n.bin", PatchKind::Added, "abc")},
         "patch verification failed for n.bin"},
        {"a blob missing",
         {},
         {entry("n.bin", PatchKind::Binary, "abc")},
         "patch blob n.bin: not in the patch"},
        {"a text missing",
         {},
         {entry("a.txt", PatchKind::Text, "x")},
         "patch text a.txt: not in the patch"},
        {"a text that no longer fits",
         {{"t/0", hunk}},
         {entry("a.txt", PatchKind::Text, "one\n2\nthree\n")},
         "patch verification failed for a.txt (reference changed?)"},
        {"hunks that overlap",
         {{"t/0", R"([{"start":0,"len":2,"lines":[]},{"start":1,"len":0,"lines":["x\n"]}])"}},
         {entry("a.txt", PatchKind::Text, "x\nthree\n")},
         "bad patch data for a.txt"},
        {"hunks that make more than a text may hold",
         {{"t/0", bomb}},
         {entry("a.txt", PatchKind::Text, "x")},
         "bad patch data for a.txt"},
        {"a hunk larger than a text may be",
         {{"t/0", big_hunk}},
         {entry("a.txt", PatchKind::Text, "x")},
         "parse text patch: a hunk holds more than 4194304 bytes of lines at line 1"},
        {"hunks that do not parse",
         {{"t/0", "[{"}},
         {entry("a.txt", PatchKind::Text, "x")},
         "parse text patch: "},
        {"a reference that is not text",
         {{"t/0", hunk}},
         {entry("bin.dat", PatchKind::Text, "x")},
         "the reference of bin.dat is not text"},
        {"climbing",
         {{"b/0", "evil"}},
         {entry("../evil.txt", PatchKind::Added, "evil")},
         "unsafe path in patch: ../evil.txt"},
        {"climbing in the middle",
         {{"b/0", "evil"}},
         {entry("a/../../evil.txt", PatchKind::Added, "evil")},
         "unsafe path in patch: a/../../evil.txt"},
        {"a backslash",
         {{"b/0", "evil"}},
         {entry("..\\evil.txt", PatchKind::Added, "evil")},
         "unsafe path in patch: ..\\evil.txt"},
        {"a colon",
         {{"b/0", "evil"}},
         {entry("c:evil.txt", PatchKind::Added, "evil")},
         "unsafe path in patch: c:evil.txt"},
        {"a NUL",
         {},
         {entry(std::string("..\0", 3), PatchKind::Removed, "")},
         "unsafe path in patch: ..\\0"},
        {"a NUL in a name",
         {{"b/0", "evil"}},
         {entry(std::string("a\0b", 3), PatchKind::Added, "evil")},
         "unsafe path in patch: a\\0b"},
        {"a removal climbing",
         {},
         {entry("../proj/ref/a.txt", PatchKind::Removed, "")},
         "unsafe path in patch: ../proj/ref/a.txt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProjectFixture f;
        put(f.path("ref/a.txt"), ref_text);
        put(f.path("ref/bin.dat"), "\xff\xfe");
        // The hunk can still be applied: it replaces "TWO\n" and gives "one\n2\nthree\nfour\n".
        // Only the hash, taken of the text without "four", shows that the reference is another.
        if (row.name == "a text that no longer fits")
            put(f.path("ref/a.txt"), "one\nTWO\nthree\nfour\n");
        // Stands beside the project, so the comparison of the whole temporary tree also covers a
        // file outside the project folder.
        put(f.t.root / "evil.txt", "outside");
        Project p = f.project;
        p.versions[1].patched = true;
        p.versions[1].patch = "ver.patch.zip";
        p.versions[1].patch_base = "ref";
        // A patched version has no folder; left in place, it would make the restore stop because
        // the name is taken, before it read the patch.
        fs::remove_all(f.path("ver"));
        write_patch_zip(f.path("ver.patch.zip"), row.data,
                        {.schema = 1, .reference = "ref", .entries = row.entries});
        // Taken from the temporary root after the zip is written, so that a file added, changed or
        // removed anywhere below it shows up, the patch and the reference included.
        const auto before = files_below(f.t.root);
        const std::string json_before = f.json();
        JobProgress q;
        const std::string got = message(restore_patch(f.folder, p, 1, q));
        EXPECT_EQ(got.substr(0, row.message.size()), row.message);
        EXPECT_FALSE(fs::exists(f.path("ver")));
        EXPECT_FALSE(fs::exists(f.path(".ver.restore.tmp")));
        EXPECT_EQ(files_below(f.t.root), before);
        EXPECT_EQ(f.json(), json_before);
    }
    {
        // A manifest claiming more than a patch's may hold is not read at all.
        ProjectFixture f;
        put(f.path("ref/a.txt"), ref_text);
        Project p = f.project;
        p.versions[1].patched = true;
        p.versions[1].patch = "ver.patch.zip";
        p.versions[1].patch_base = "ref";
        fs::remove_all(f.path("ver"));
        write_patch_zip(f.path("ver.patch.zip"), {}, {.schema = 1, .reference = "ref"});
        std::string z = bytes_of(f.path("ver.patch.zip"));
        // A zip's local header is 30 bytes long and the name follows it, with the uncompressed
        // size at byte 22; in the central header these are 46 and 24. The first and last places of
        // the name give both headers. 268,435,457, one more than 256 MiB, is written low byte
        // first: 01 00 00 10.
        for (const std::size_t at : {z.find("manifest.json") - 30 + 22,
                                     z.rfind("manifest.json") - 46 + 24})
            for (int i = 0; i < 4; ++i) z[at + i] = static_cast<char>(((256u << 20) + 1) >> (8 * i));
        put(f.path("ver.patch.zip"), z);
        JobProgress q;
        EXPECT_EQ(message(restore_patch(f.folder, p, 1, q)),
                  "parse manifest: the manifest is larger than 256 MiB");
        EXPECT_FALSE(fs::exists(f.path(".ver.restore.tmp")));
        EXPECT_FALSE(fs::exists(f.path("ver")));
    }
    // A path from the root lands inside the version folder; an unchanged CRC-checked blob
    // that was damaged in the zip fails its read.
    ProjectFixture f;
    put(f.path("ref/a.txt"), ref_text);
    Project p = f.project;
    // patch stays empty, so the job looks for "ver.patch.zip" by the folder's name.
    p.versions[1].patched = true;
    p.versions[1].patch_base = "ref";
    fs::remove_all(f.path("ver"));
    write_patch_zip(f.path("ver.patch.zip"), {{"b/0", "inside"}},
                    {.schema = 1,
                     .reference = "ref",
                     .entries = {entry("/abs/x.txt", PatchKind::Added, "inside")}});
    JobProgress q;
    Result<Project> ok = restore_patch(f.folder, p, 1, q);
    ASSERT_TRUE(ok.ok()) << ok.error().text;
    EXPECT_EQ(bytes_of(f.path("ver/abs/x.txt")), "inside");
    // The leading slash counts for nothing: the path is taken below the version's folder, and the
    // root of the system is untouched.
    EXPECT_FALSE(fs::exists("/abs/x.txt"));
}

TEST(VersionPatch, ADamagedZipEntryFailsItsRead) {
    ProjectFixture f;
    put(f.path("ref/a.txt"), "a\n");
    // The hash and size in the manifest are right for this content, so only the zip's own checksum
    // can cause the failure.
    const std::string blob(5000, 'q');
    Project p = f.project;
    p.versions[1].patched = true;
    p.versions[1].patch_base = "ref";
    fs::remove_all(f.path("ver"));
    write_patch_zip(
        f.path("ver.patch.zip"), {{"b/0", blob}},
        {.schema = 1,
         .reference = "ref",
         .entries = {
             {.rel = "q.bin", .kind = PatchKind::Added, .hash = hash_of(blob), .size = 5000}}});
    // The CRC-32 in the local and central headers no longer matches the data.
    std::string zip = bytes_of(f.path("ver.patch.zip"));
    // The first local header starts at byte 0 and keeps its CRC at byte 14; the central header
    // keeps it at byte 16. Both copies get the same change, so they agree with each other and only
    // the data contradicts them.
    zip[14] ^= 0x55;
    const std::size_t central = zip.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    zip[central + 16] ^= 0x55;
    put(f.path("ver.patch.zip"), zip);
    const std::string json_before = f.json();
    JobProgress q;
    // The file is named, and the message says that nothing is lost.
    EXPECT_EQ(message(restore_patch(f.folder, p, 1, q)),
              "read blob q.bin: CRC error (the version is still stored as a patch; nothing was "
              "restored)");
    EXPECT_FALSE(fs::exists(f.path(".ver.restore.tmp")));
    EXPECT_FALSE(fs::exists(f.path("ver")));
    // The patch is the only stored form of the version at this point, so a failed restore must
    // leave it as it was.
    EXPECT_EQ(bytes_of(f.path("ver.patch.zip")), zip);
    EXPECT_EQ(f.json(), json_before);
}

TEST(VersionPatch, RemovedFileAlreadyGoneAndARefusingTrash) {
    ProjectFixture f;
    put(f.path("ref/a.txt"), "a\n");
    Project p = f.project;
    p.versions[1].patched = true;
    p.versions[1].patch_base = "ref";
    fs::remove_all(f.path("ver"));
    // The first removal names a file the reference never had, which is no error: the aim, that the
    // file is absent, is already met. The second removes the only real file.
    write_patch_zip(
        f.path("ver.patch.zip"), {},
        {.schema = 1,
         .reference = "ref",
         .entries = {{.rel = "never/there.txt", .kind = PatchKind::Removed, .hash = {}, .size = 0},
                     {.rel = "a.txt", .kind = PatchKind::Removed, .hash = {}, .size = 0}}});
    VersionArchiveSetup setup;
    setup.trash = refusing_trash;
    JobProgress q;
    Result<Project> ok = restore_patch(f.folder, p, 1, q, setup);
    ASSERT_TRUE(ok.ok()) << ok.error().text;
    EXPECT_TRUE(fs::is_directory(f.path("ver")));
    // The version's folder exists even with no file left in it.
    EXPECT_TRUE(fs::is_empty(f.path("ver")));
    // The refused patch file stays where it was, but the restore counts as done: the folder is
    // complete and the record no longer says patched.
    EXPECT_TRUE(fs::exists(f.path("ver.patch.zip")));
    EXPECT_FALSE(ok.value().versions[1].patched);
    EXPECT_EQ(read_project_json(f.folder), ok.value());
}

TEST(VersionPatch, RestoreSavesBeforeThePatchGoes) {
    ProjectFixture f;
    put(f.path("ref/a.txt"), "a\n");
    put(f.path("ver/a.txt"), "b\n");
    JobProgress p;
    Result<Project> made = create_patch(f.folder, f.project, 1, p);
    ASSERT_TRUE(made.ok()) << made.error().text;
    const std::string json_patched = f.json();
    VersionArchiveSetup setup;
    bool trashed = false;
    // Answers success if asked, so a job that recycled the patch before saving would not fail here
    // by itself; the flag is what gives it away.
    setup.trash = [&](const TrashTarget&) -> Result<void> {
        trashed = true;
        return {};
    };
    setup.write_project = [](const fs::path&, const Project&) -> Result<void> {
        return Error{"write project.json: refused by the test"};
    };
    JobProgress q;
    EXPECT_EQ(message(restore_patch(f.folder, made.value(), 1, q, setup)),
              "write project.json: refused by the test");
    // The folder is back and the patch stays beside it; the next versions scan makes it live.
    EXPECT_EQ(bytes_of(f.path("ver/a.txt")), "b\n");
    // The patch may go only once the record is saved. Otherwise project.json would still call the
    // version patched while its patch was in the Trash.
    EXPECT_FALSE(trashed);
    EXPECT_TRUE(fs::exists(f.path("ver.patch.zip")));
    EXPECT_EQ(f.json(), json_patched);
}

TEST(VersionPatch, AReferenceChangedSinceThePatchFailsTheRestore) {
    for (const bool text : {true, false}) {
        SCOPED_TRACE(text);
        ProjectFixture f;
        // The byte 0xFF makes the second form no text, so its change is stored whole; the first is
        // stored as hunks. The loop needs one of each.
        put(f.path("ref/a.txt"), text ? "one\ntwo\nthree\n" : "one\xff\n");
        put(f.path("ver/a.txt"), text ? "one\n2\nthree\n" : "two\xff\n");
        put(f.path("ref/b.txt"), "b\n");
        JobProgress p;
        Result<Project> made = create_patch(f.folder, f.project, 1, p);
        ASSERT_TRUE(made.ok()) << made.error().text;
        // A stored blob does not depend on the reference; a text does.
        put(f.path("ref/a.txt"), "one\ntwo\nthree, edited\n");
        JobProgress q;
        Result<Project> back = restore_patch(f.folder, made.value(), 1, q);
        // The whole content came from the zip, so the edited reference makes no difference. The
        // hunk for the text still fits its line, but "three, edited" comes through from the
        // reference and the hash of the result no longer matches.
        if (!text) {
            ASSERT_TRUE(back.ok()) << back.error().text;
            EXPECT_EQ(bytes_of(f.path("ver/a.txt")), "two\xff\n");
            continue;
        }
        EXPECT_EQ(message(back), "patch verification failed for a.txt (reference changed?)");
        EXPECT_FALSE(fs::exists(f.path(".ver.restore.tmp")));
        EXPECT_FALSE(fs::exists(f.path("ver")));
        EXPECT_TRUE(fs::exists(f.path("ver.patch.zip")));
    }
}

// A file the version held as the reference does is taken from the reference: edited since, it
// fails the restore before anything is written, text or not, nested or not.
TEST(VersionPatch, AnUnchangedFileEditedSinceThePatchFailsTheRestore) {
    for (const std::string rel : {"same.txt", "deep/er/same.bin"}) {
        SCOPED_TRACE(rel);
        ProjectFixture f;
        put(f.path("ref/a.txt"), "one\n");
        put(f.path("ver/a.txt"), "two\n");
        put(f.path("ref/" + rel), "same\xff\n");
        put(f.path("ver/" + rel), "same\xff\n");
        JobProgress p;
        Result<Project> made = create_patch(f.folder, f.project, 1, p);
        ASSERT_TRUE(made.ok()) << made.error().text;
        // Kept to compare the patch and the record byte for byte after the refused restore.
        const std::string zip = bytes_of(f.path("ver.patch.zip"));
        const std::string json = f.json();
        // The same size, so only the content tells.
        put(f.path("ref/" + rel), "SAME\xff\n");
        JobProgress q;
        EXPECT_EQ(message(restore_patch(f.folder, made.value(), 1, q)),
                  "patch verification failed for " + rel + " (reference changed?)");
        EXPECT_EQ(bytes_of(f.path("ver.patch.zip")), zip);
        EXPECT_EQ(f.json(), json);
        // Lists each file expected in the project, so a leftover from the temporary folder or a
        // half-restored version would show as an extra one.
        EXPECT_EQ(files_below(f.folder),
                  (std::map<std::string, std::string>{{".twk/project.json", json},
                                                      {"ref/a.txt", "one\n"},
                                                      {"ref/" + rel, "SAME\xff\n"},
                                                      {"ver.patch.zip", zip}}));
        // Put back as it was, the reference restores the version.
        put(f.path("ref/" + rel), "same\xff\n");
        JobProgress r;
        // The refusal was not final: nothing had been marked or moved, and the same patched
        // project can be used again.
        ASSERT_EQ(message(restore_patch(f.folder, made.value(), 1, r)), "ok");
        EXPECT_EQ(bytes_of(f.path("ver/" + rel)), "same\xff\n");
    }
}

TEST(VersionPatch, CancelDuringTheCopyOrBetweenEntries) {
    for (const bool in_copy : {true, false}) {
        SCOPED_TRACE(in_copy);
        ProjectFixture f;
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            put(f.path("ref") / name, "old\n");
            put(f.path("ver") / name, std::string("new ") + name + "\n");
        }
        JobProgress p;
        // Made without the hooks, so the cancel strikes only the restore.
        Result<Project> made = create_patch(f.folder, f.project, 1, p);
        ASSERT_TRUE(made.ok()) << made.error().text;
        JobProgress q;
        VersionArchiveSetup setup;
        std::vector<std::string> seen;
        setup.before_entry = [&](std::string_view rel) {
            seen.emplace_back(rel);
            // Same rule as when creating: the flag set before b.txt is seen before c.txt, so two
            // names are recorded.
            if (rel == "b.txt") q.cancel.store(true);
        };
        if (in_copy) {
            // The pointer is set before the hook that reads it, and both are cleared right after
            // the job. q ends with this pass of the loop, so a pointer kept longer would dangle in
            // the next copy.
            g_copy_progress = &q;
            set_copy_entry_hook(cancel_at_b);
        }
        EXPECT_EQ(message(restore_patch(f.folder, made.value(), 1, q, setup)), "cancelled");
        set_copy_entry_hook(nullptr);
        g_copy_progress = nullptr;
        // The copy of the reference comes before all entries, so a cancel there leaves the entry
        // hook uncalled.
        EXPECT_EQ(seen.size(), in_copy ? 0u : 2u);
        EXPECT_FALSE(fs::exists(f.path(".ver.restore.tmp")));
        EXPECT_FALSE(fs::exists(f.path("ver")));
        EXPECT_TRUE(fs::exists(f.path("ver.patch.zip")));
        // Nothing was lost: the restore can be run again.
        JobProgress again;
        Result<Project> back = restore_patch(f.folder, made.value(), 1, again);
        ASSERT_TRUE(back.ok()) << back.error().text;
        EXPECT_EQ(bytes_of(f.path("ver/b.txt")), "new b.txt\n");
    }
}

TEST(VersionPatch, SpawnersLabelTheJobAndSendOneResult) {
    ProjectFixture f;
    put(f.path("ref/a.txt"), "a\n");
    put(f.path("ver/a.txt"), "b\n");
    ProjectJob job = spawn_create_patch(f.folder, f.project, 1);
    EXPECT_EQ(job.label, "Creating patch");
    // The size recorded in the project, 10, and not the 2 bytes on disk: the label and the
    // expected size are available before the job has scanned anything.
    EXPECT_EQ(job.expected_bytes, std::optional<u64>(10));
    Recv<ProjectJobMsg> msg = job.rx.recv();
    ASSERT_EQ(msg.status, RecvStatus::Message);
    // The message holds either the saved project or an error text. std::get<std::string> is
    // evaluated only when the check has failed, so it does not throw on success.
    ASSERT_TRUE(std::holds_alternative<SavedProject>(*msg.value)) << std::get<std::string>(*msg.value);
    EXPECT_TRUE(job.progress->done.load());
    // The restore needs the project from the first message, where the version is marked as
    // patched; f.project still calls it live and would be refused.
    ProjectJob back = spawn_restore_patch(f.folder, std::get<SavedProject>(*msg.value).project, 1);
    EXPECT_EQ(back.label, "Restoring patch");
    Recv<ProjectJobMsg> msg2 = back.rx.recv();
    ASSERT_EQ(msg2.status, RecvStatus::Message);
    ASSERT_TRUE(std::holds_alternative<SavedProject>(*msg2.value)) << std::get<std::string>(*msg2.value);
    EXPECT_EQ(bytes_of(f.path("ver/a.txt")), "b\n");
    ProjectJob none = spawn_restore_patch(f.folder, f.project, 9);
    // No version stands at index 9, so there is no size to expect. The spawner still starts a job,
    // and the refusal arrives through the channel like any other result.
    EXPECT_EQ(none.expected_bytes, std::nullopt);
    Recv<ProjectJobMsg> msg3 = none.rx.recv();
    ASSERT_EQ(msg3.status, RecvStatus::Message);
    EXPECT_EQ(std::get<std::string>(*msg3.value), "version not found");
}

// A suite of its own, so the child it forks comes from a process that has not started the
// worker pool: fork copies the pool's record but not its threads.
TEST(VersionPatchForked, UnreadableFoldersAreRefusedAndUnreadableReferencesStoredWhole) {
    ProjectFixture f;
    put(f.path("ref/a.txt"), "one\ntwo\n");
    put(f.path("ver/a.txt"), "one\n2\n");
    put(f.path("ver/locked/b.txt"), "b");
    put(f.path("ref/shut/c.txt"), "c");
    put(f.path("ver/shut/c.txt"), "c");
    // The jobs run in a child process without the right to read past permissions, as root would
    // have. The lambda gathers all outcomes in one string, which comes back to this process to be
    // checked.
    std::optional<std::string> got = without_read_override([&]() -> std::string {
        std::string out;
        // An unreadable folder on either side must refuse the patch. Taken for empty, the
        // version's would lose its files without a word, and the reference's would make its files
        // look like additions.
        for (const char* locked : {"ver/locked", "ref/shut"}) {
            fs::permissions(f.path(locked), fs::perms::none);
            JobProgress p;
            out += message(create_patch(f.folder, f.project, 1, p)) + "|";
            // Given back before the next step, so that one locked folder does not spoil the next
            // case or the clean-up of the tree.
            fs::permissions(f.path(locked), fs::perms::owner_all);
            out += fs::exists(f.path(".ver.patch.zip.part")) ? "part|" : "none|";
        }
        // The reference's copy of a changed text cannot be read: hunks against nothing would
        // never fit, so the file is stored whole.
        fs::permissions(f.path("ref/a.txt"), fs::perms::none);
        JobProgress p;
        Result<void> r =
            write_version_patch(f.path("ref"), f.path("ver"), "ref", f.t.path("p.zip"), p);
        fs::permissions(f.path("ref/a.txt"), fs::perms::owner_read | fs::perms::owner_write);
        out += message(r) + "|";
        // Lists paths and kinds in manifest order. shut/c.txt is equal on both sides and so is not
        // among them.
        for (const PatchEntry& e : list_patch(f.t.path("p.zip")).manifest.entries)
            out += e.rel + ":" + std::string(patch_kind_name(e.kind)) + ",";
        return out;
    });
    // Where such a child cannot be had, permissions would stop nobody and the expected refusals
    // could not happen, so the test is skipped.
    if (!got) GTEST_SKIP() << "no child process without the right to read past permissions";
    EXPECT_EQ(*got, "cannot patch: the folder " + f.path("ver/locked").string() +
                        " cannot be read|none|cannot patch: the folder " +
                        f.path("ref/shut").string() +
                        " cannot be read|none|ok|a.txt:Binary,locked/b.txt:Added,");
}

TEST(PatchPaths, TheRestoreTakesPlainPiecesOnly) {
    // Empty pieces and "." are accepted, so "/abs" and "a//b" pass. Only a whole piece ".." is
    // refused, not dots within a name, as "..a/b.." shows. A backslash, a colon or a NUL refuses
    // the path wherever it stands.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a/b.txt", true}, {"/abs", true}, {"a//b", true},
        {"./a", true},     {"..", false},  {"a/../b", false},
        {"a\\b", false},   {"c:d", false}, {std::string("a\0", 2), false},
        {"..a/b..", true},
    };
    for (const auto& [rel, accepted] : cases) EXPECT_EQ(patch_path_pieces(rel).has_value(), accepted) << rel;
}

// Patch and Restore while another process exchanges a folder they work in with a link to an
// outside folder of the same shape: the version folder and a folder inside it (Patch), the
// restore's temporary folder and a folder inside it (Restore). Nothing outside is stored,
// written, truncated or removed in any try, and each try gives the job's result or a message.
TEST(VersionPatch, AFolderSwappedForALinkNeverLeadsOutside) {
    const std::map<std::string, std::string> ref = {
        {"sub/t.txt", "a\nb\n"}, {"sub/gone.txt", "gone\n"}, {"top.txt", "top\n"}};
    const std::map<std::string, std::string> ver = {
        {"sub/t.txt", "a\nc\n"}, {"sub/x.bin", "real"}, {"top.txt", "top\n"}};
    // The folder has the shape of both the reference and the version, so a job led into it would
    // find the names it looks for. x.bin holds "outside" where the version holds "real", which
    // marks content taken from the wrong place.
    const std::map<std::string, std::string> outside_files = {
        {"sub/t.txt", "a\nb\n"}, {"sub/gone.txt", "gone\n"}, {"sub/x.bin", "outside"},
        {"t.txt", "a\nb\n"}, {"gone.txt", "gone\n"}, {"x.bin", "outside"}, {"top.txt", "top\n"}};
    unsigned done = 0;
    for (const char* swapped : {"ver", "ver/sub"}) {
        SCOPED_TRACE(fmt::format("patch, {} swapped", swapped));
        // Whether an exchange falls between two steps of the job is a matter of timing, so each
        // case is tried 60 times on a new project.
        for (int attempt = 0; attempt < 60; ++attempt) {
            ProjectFixture f;
            write_tree(f.path("ref"), ref);
            write_tree(f.path("ver"), ver);
            write_tree(f.t.root / "outside", outside_files);
            // A link for the whole version leads to the folder with "sub" in it; a link for
            // "ver/sub" leads to that inner folder, so the names below match in both cases.
            const fs::path target = std::string(swapped) == "ver" ? f.t.root / "outside"
                                                                  : f.t.root / "outside/sub";
            fs::create_directory_symlink(target, f.path("link"));
            const auto outside = tree_snapshot(f.t.root / "outside");
            Result<Project> r = Error{"not run"};
            // Copied into a string, because the pointer from getenv may no longer be valid after
            // setenv. Each try gets a Trash of its own, where the checks below can look for the
            // version without finding one from an earlier try.
            const std::string old_home = std::getenv("XDG_DATA_HOME");
            setenv("XDG_DATA_HOME", (f.t.root / "data").c_str(), 1);
            {
                // The block ends the race object's life with the job, before the checks look at
                // the tree.
                SwapRace race(f.path(swapped), f.path("link"), 50);
                JobProgress p;
                r = create_patch(f.folder, f.project, 1, p);
            }
            ASSERT_EQ(tree_snapshot(f.t.root / "outside"), outside);
            if (r) {
                ++done;
                // symlink_status looks at the name itself, so a link left there counts as present
                // even if its target is gone.
                EXPECT_FALSE(fs::exists(fs::symlink_status(f.path("ver"))));
                const Listing l = list_patch(f.path("ver.patch.zip"));
                for (const std::string& name : l.names)
                    EXPECT_NE(entry_bytes(f.path("ver.patch.zip"), name), "outside") << name;
                // Run with no exchange going on, so a failure here would come from the patch that
                // was made and not from this restore.
                JobProgress q;
                ASSERT_EQ(message(restore_patch(f.folder, r.value(), 1, q)), "ok");
                // The folder inside comes back with the version, or (when the version went while
                // a link stood in its place, or an exchange under way when it went came back into
                // it) is whole at the other name or in the Trash with the version: never lost.
                const std::map<std::string, std::string> sub = {{"t.txt", "a\nc\n"}, {"x.bin", "real"}};
                const bool restored = files_below(f.path("ver")) == ver;
                const bool moved_out = files_below(f.path("link")) == sub;
                const bool in_trash = files_below(f.t.root / "data/Trash/files/ver/sub") == sub;
                // With the whole version exchanged, a successful patch must bring back exactly its
                // files. The other places are allowed only for the inner folder.
                if (std::string(swapped) == "ver") {
                    EXPECT_TRUE(restored);
                } else {
                    EXPECT_TRUE(restored || moved_out || in_trash);
                }
            } else {
                EXPECT_FALSE(r.error().text.empty());
                EXPECT_TRUE(fs::is_symlink(f.path("link")));
                // After a refusal the real files must be at the version's name: the version is
                // still live and has no patch to come back from.
                EXPECT_EQ(files_below(f.path("ver")), ver) << r.error().text;
            }
            setenv("XDG_DATA_HOME", old_home.c_str(), 1);
        }
    }
    for (const char* swapped : {".ver.restore.tmp", ".ver.restore.tmp/sub"}) {
        SCOPED_TRACE(fmt::format("restore, {} swapped", swapped));
        for (int attempt = 0; attempt < 60; ++attempt) {
            ProjectFixture f;
            write_tree(f.path("ref"), ref);
            write_tree(f.path("ver"), ver);
            JobProgress p;
            // Made before the race starts and before the outside folder exists, so only the
            // restore is put to the test here.
            Result<Project> patched = create_patch(f.folder, f.project, 1, p);
            ASSERT_TRUE(patched.ok()) << patched.error().text;
            write_tree(f.t.root / "outside", outside_files);
            const fs::path target = std::string(swapped) == ".ver.restore.tmp"
                                        ? f.t.root / "outside"
                                        : f.t.root / "outside/sub";
            fs::create_directory_symlink(target, f.path("link"));
            const auto outside = tree_snapshot(f.t.root / "outside");
            Result<Project> r = Error{"not run"};
            {
                // The temporary folder exists only while the job runs: the exchange is tried
                // without a pause until it is there.
                SwapRace race(f.path(swapped), f.path("link"), 0);
                JobProgress q;
                r = restore_patch(f.folder, patched.value(), 1, q);
            }
            ASSERT_EQ(tree_snapshot(f.t.root / "outside"), outside);
            if (r) {
                ++done;
                // A folder of the restored copy may still stand at the other name when the
                // exchange came last; what is at the version's name is the restored copy.
                if (!fs::is_symlink(f.path("ver/sub"))) {
                    EXPECT_EQ(files_below(f.path("ver")), ver);
                }
                // Whatever was exchanged during the work, the folder finally put in place must be
                // a real one, not the link.
                EXPECT_FALSE(fs::is_symlink(f.path("ver")));
            } else {
                EXPECT_FALSE(r.error().text.empty());
                // A failed restore must keep the patch, the version's only stored form, and leave
                // the version's name free for another attempt.
                EXPECT_TRUE(fs::is_regular_file(f.path("ver.patch.zip"))) << r.error().text;
                EXPECT_FALSE(fs::exists(fs::symlink_status(f.path("ver")))) << r.error().text;
            }
        }
    }
    // How many tries got through depends on timing, so the number is put in the test report and
    // not checked.
    RecordProperty("done", static_cast<int>(done));
}


// A version whose paths pass the system's path limit is patched and restored whole: every file
// is reached below a held folder, never by its full path.
TEST(VersionPatch, PathsPastTheSystemLimitComeBack) {
    ProjectFixture f;
    // 120 characters are well within the usual limit of 255 for one name; only the whole path is
    // too long. 40 times 121 characters and "leaf.bin" make 4,848, above 4,096.
    const std::string name(120, 'd');
    // The two chains differ in their last argument, which sets the leaf's size, so the leaf counts
    // as changed and has to be stored and written back.
    make_folder_chain(f.path("ref"), 40, name, 10);
    make_folder_chain(f.path("ver"), 40, name, 20);
    std::string rel;
    for (int i = 0; i < 40; ++i) rel += name + "/";
    rel += "leaf.bin";
    ASSERT_GT(rel.size(), 4096u);
    JobProgress p;
    Result<Project> made = create_patch(f.folder, f.project, 1, p);
    ASSERT_TRUE(made.ok()) << made.error().text;
    EXPECT_FALSE(fs::exists(f.path("ver")));
    JobProgress q;
    Result<Project> back = restore_patch(f.folder, made.value(), 1, q);
    ASSERT_TRUE(back.ok()) << back.error().text;
    // The full path cannot be opened in one call, so the test reads the leaf as the jobs do, from
    // an open folder downwards.
    std::optional<platform::OpenFolder> ver = platform::open_folder(f.path("ver").native());
    ASSERT_TRUE(ver);
    Result<std::vector<u8>> leaf = platform::read_file_below(*ver, rel);
    ASSERT_TRUE(leaf.ok()) << leaf.error().text;
    EXPECT_EQ(std::string(leaf.value().begin(), leaf.value().end()), std::string(20, 'x'));
    EXPECT_EQ(back.value().versions[1].files, 1u);
}

// An entry of exactly 4,294,967,295 bytes would hold the value that readers take for "see the
// Zip64 record": one byte less is the largest, refused before anything is written.
TEST(VersionPatch, AFileOfTheLargestThirtyTwoBitSizeIsRefusedBeforeWriting) {
    ProjectFixture f;
    put(f.path("ref/a.txt"), "a\n");
    put(f.path("ver/a.txt"), "a\n");
    put(f.path("ver/huge.bin"), "");
    // 4,294,967,295 is 2 to the power of 32, less one, the highest value of a 32-bit size field.
    // The refusal needs only the file's size, so none of its content has to be read.
    fs::resize_file(f.path("ver/huge.bin"), 4'294'967'295u); // sparse
    JobProgress p;
    EXPECT_EQ(message(create_patch(f.folder, f.project, 1, p)),
              "cannot patch huge.bin: an entry may hold at most 4294967294 bytes");
    EXPECT_FALSE(fs::exists(f.path(".ver.patch.zip.part")));
    EXPECT_FALSE(fs::exists(f.path("ver.patch.zip")));
    EXPECT_TRUE(fs::exists(f.path("ver/huge.bin")));
}

// A Cancel while one large file is being stored is seen within a block: the job stops, the
// partial patch goes, the version stays live and whole, and nothing is in the Trash.
TEST(VersionPatch, CancelDuringOneLargeFileStopsTheJob) {
    ProjectFixture f;
    put(f.path("ref/a.txt"), "a\n");
    put(f.path("ver/a.txt"), "a\n");
    std::string big(24 << 20, '\0');
    // Bytes that vary along the file leave a compressor little to shrink, so storing it stays long
    // work with many blocks in which the cancel can be noticed.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
    put(f.path("ver/big.bin"), big);
    const std::string json_before = f.json();
    JobProgress p;
    // Lets the watching thread leave when the job returns without having been cancelled; without
    // it, the join below would wait for ever.
    std::atomic<bool> stop{false};
    std::thread canceller([&] {
        while (!stop.load()) {
            std::error_code ec;
            if (fs::file_size(f.path(".ver.patch.zip.part"), ec) > (256u << 10)) {
                p.cancel.store(true);
                return;
            }
            std::this_thread::yield();
        }
    });
    Result<Project> r = create_patch(f.folder, f.project, 1, p);
    // The thread uses p, f and stop by reference, so it is joined before the checks and before any
    // of them goes out of scope.
    stop.store(true);
    canceller.join();
    EXPECT_EQ(message(r), "cancelled");
    EXPECT_EQ(f.json(), json_before);
    // Only the size is compared: 24 MiB, as written. The job reads the version's files and has no
    // reason to change them.
    EXPECT_EQ(fs::file_size(f.path("ver/big.bin")), 24u << 20);
    EXPECT_FALSE(fs::exists(f.path(".ver.patch.zip.part")));
    EXPECT_FALSE(fs::exists(f.path("ver.patch.zip")));
    EXPECT_FALSE(fs::exists(trash_files() / "ver"));
}

