// Archive and extract, patch and restore, timed by themselves (no project, no Trash).
#include "bench_archive.hpp"

#include "archive/version_archive.hpp"
#include "archive/version_patch.hpp"
#include "bench_rng.hpp"
#include "platform/clock.hpp"
#include "platform/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace twk::bench {

namespace {

// Runs the archive, extract, patch and restore jobs by themselves, times each, and builds the
// folder pair that patch runs need. Each timed command checks its argument count, reads the clock,
// runs its job and passes the Result to report. That prints the outcome on standard output and the
// seconds on standard error, and returns 0 for success or 1 for a failed job; wrong usage returns
// 2 before any work starts. make_patch_pair is not timed: it writes DIR/ref and DIR/ver from a
// fixed seed, which can then serve as REF and VER.
int report(const Result<void>& r, double start) {
    const double seconds = platform::monotonic_seconds() - start;
    std::printf("%s\n", r ? "ok" : r.error().text.c_str());
    std::fprintf(stderr, "%.3f s\n", seconds);
    return r ? 0 : 1;
}

// Zips through an open folder handle, then opens the finished file again by way of its parent
// folder to check it. An existing zip is refused by MustNotExist, and the first step that fails
// ends the job with its own message.
Result<void> archive(const std::string& dir, const std::string& zip, unsigned workers) {
    std::optional<platform::OpenFolder> folder = platform::open_folder_no_follow(dir);
    // EIO stands in when errno is 0, so the error never carries the code for success.
    if (!folder) return sys_error(fmt::format("read {}", dir), errno ? errno : EIO);
    std::optional<platform::WriteFile> fd = platform::create_file(zip, platform::NewFile::MustNotExist);
    if (!fd) return sys_error("create archive", errno);
    JobProgress progress;
    // Declared outside the block below because verify_archive still needs it after the writer is
    // gone.
    u64 count = 0;
    {
        // The writer has a block of its own so that it is destroyed before the archive is opened
        // again for the check.
        ZipWriterOptions options;
        options.workers = workers;
        ZipWriter writer(std::move(*fd), std::move(options));
        if (Result<void> r = zip_folder(writer, *folder, dir, "", progress, count); !r) return r;
        if (Result<void> r = writer.finish(); !r) return r;
    }
    // verify_archive takes a folder handle and a name in it: "/tmp/a.zip" becomes "/tmp" and
    // "a.zip", while a bare "a.zip" is looked up in ".".
    const std::filesystem::path zp(zip);
    std::optional<platform::OpenFolder> parent =
        platform::open_folder(zp.has_parent_path() ? zp.parent_path().native() : std::string("."));
    if (!parent) return sys_error("verify open", errno ? errno : EIO);
    return verify_archive(*parent, zp.filename().native(), count);
}

Result<void> extract(const std::string& zip, const std::string& dir) {
    // Tells the two failures apart in the message: a file that could not be opened, or one that
    // opened but could not be read as an archive.
    bool opened = false;
    Result<ZipReader> reader = ZipReader::open(zip, &opened);
    if (!reader) return step_error(opened ? "read archive" : "open archive", reader.error().text);
    // mkdir fails if dir exists, so entries never mix with older files. It creates one level only,
    // so the parent must be there already.
    if (::mkdir(dir.c_str(), 0755) != 0) return sys_error("create folder", errno);
    std::optional<platform::OpenFolder> root = platform::open_folder_no_follow(dir);
    if (!root) return sys_error("create folder", errno ? errno : EIO);
    JobProgress progress;
    u64 skipped = 0;
    return extract_entries(reader.value(), *root, dir, progress, skipped);
}

} // namespace

int run_archive(int argc, char** args) {
    unsigned workers = 0;
    // The option counts only after both paths. "DIR ZIP --workers 8" has argc 4; setting argc to 2
    // then lets it pass the check below. A --workers without its number leaves argc at 3 and ends
    // in the usage text.
    if (argc == 4 && std::strcmp(args[2], "--workers") == 0) {
        workers = static_cast<unsigned>(std::atoi(args[3]));
        argc = 2;
    }
    if (argc != 2) {
        std::fputs("usage: tarnwick_bench archive DIR ZIP [--workers N]\n", stderr);
        return 2;
    }
    const double start = platform::monotonic_seconds();
    // The job is an argument of report, so it has finished, check included, before report reads
    // the clock.
    return report(archive(args[0], args[1], workers), start);
}

int run_extract(int argc, char** args) {
    if (argc != 2) {
        std::fputs("usage: tarnwick_bench extract ZIP DIR\n", stderr);
        return 2;
    }
    const double start = platform::monotonic_seconds();
    return report(extract(args[0], args[1]), start);
}

int run_patch(int argc, char** args) {
    if (argc != 3) {
        std::fputs("usage: tarnwick_bench patch REF VER ZIP\n", stderr);
        return 2;
    }
    const double start = platform::monotonic_seconds();
    JobProgress progress;
    // Only the last part of the path goes into the patch as the reference's name: "/work/ref"
    // gives "ref".
    const std::string reference_name = std::filesystem::path(args[0]).filename().string();
    return report(write_version_patch(args[0], args[1], reference_name, args[2], progress), start);
}

int run_restore(int argc, char** args) {
    if (argc != 3) {
        std::fputs("usage: tarnwick_bench restore ZIP REF DIR\n", stderr);
        return 2;
    }
    const double start = platform::monotonic_seconds();
    JobProgress progress;
    return report(rebuild_from_patch(args[0], args[1], args[2], progress), start);
}

namespace {

// A line of source-like text: words, numbers and punctuation, like the scripts and configs of a
// game project.
std::string source_line(Rng& r) {
    static const char* const words[] = {"var",      "func",    "return",   "if",       "else",
                                        "for",      "self",    "position", "velocity", "= 0",
                                        "+= 1",     "(delta)", "{",        "}",        "# note",
                                        "\"name\"", "true",    "null",     "speed"};
    // Indents by 0, 4, 8 or 12 spaces.
    std::string line(r.below(4) * 4, ' ');
    // One to eight words, each followed by a space or, about one time in five, by a number with
    // spaces around it.
    for (std::size_t n = 1 + r.below(8); n > 0; --n) {
        line += words[r.below(sizeof words / sizeof *words)];
        line += r.below(5) == 0 ? fmt::format(" {} ", r.below(100000)) : " ";
    }
    line += '\n';
    return line;
}

// Adds whole lines until size is reached, so the text may run over by part of a line and, unless
// empty, ends in a newline. A size of 0 gives an empty text.
std::string text_of(Rng& r, std::size_t size) {
    std::string out;
    while (out.size() < size) out += source_line(r);
    return out;
}

// No caller creates the folders above p first; that is left to platform::write_file.
Result<void> put(const std::filesystem::path& p, const std::string& bytes) {
    return platform::write_file(p, bytes.data(), bytes.size());
}

} // namespace

// Makes each file in memory as ref, copies it to ver, perhaps edits ver, and writes both under the
// same relative path. Only one pair of contents is held at a time.
int make_patch_pair(int argc, char** args) {
    if (argc != 5) {
        std::fputs(
            "usage: tarnwick_bench make-patch-pair DIR FILES MIB TEXT_PERCENT BINARY_PERCENT\n",
            stderr);
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path dir = args[0];
    const std::size_t files = static_cast<std::size_t>(std::atol(args[1]));
    // Shifting by 20 turns MiB into bytes: 100 becomes 104,857,600.
    const u64 total = static_cast<u64>(std::atol(args[2])) << 20;
    const double text_percent = std::atof(args[3]);
    const double binary_percent = std::atof(args[4]);
    // Three files in five are texts, about a tenth of the bytes; the rest are binary assets
    // (incompressible, as packed images and sounds are).
    const std::size_t texts = files * 3 / 5;
    // With 10 files and 100 MiB, 6 texts average 1,747,626 bytes and 4 binaries 23,592,960. A
    // single file gives texts = 0, where max keeps the division valid; with no files both means
    // are 0.
    const u64 text_mean = files ? total / 10 / std::max<std::size_t>(1, texts) : 0;
    const u64 binary_mean = files ? total * 9 / 10 / std::max<std::size_t>(1, files - texts) : 0;
    // The fixed seed makes a build repeat the same trees for the same arguments. All choices draw
    // from this one sequence, so an added or dropped draw changes everything after it.
    Rng r{42};
    std::size_t edited_texts = 0, edited_binaries = 0;
    u64 bytes = 0;
    for (std::size_t i = 0; i < files; ++i) {
        const bool text = i < texts;
        // Spreads the files over up to 200 folders. The number i in the name keeps paths distinct
        // when two files land in the same folder.
        const fs::path rel =
            fs::path(fmt::format("d{}", r.below(20))) / fmt::format("s{}", r.below(10)) /
            fmt::format("{}_{}.{}", text ? "script" : "asset", i, text ? "gd" : "bin");
        const u64 mean = text ? text_mean : binary_mean;
        // Between half and one and a half times the mean: a mean of 1000 gives 500 to 1500, so the
        // total comes out near the requested size.
        const std::size_t size = static_cast<std::size_t>(mean / 2 + r.below(mean + 1));
        std::string ref;
        if (text) {
            ref = text_of(r, size);
        } else {
            ref.resize(size);
            // Fills whole 8-byte words only; the last 0 to 7 bytes keep the zeros from resize. Of
            // 20 bytes, 16 are random.
            for (std::size_t k = 0; k + 8 <= ref.size(); k += 8) {
                const u64 w = r.next();
                std::memcpy(ref.data() + k, &w, 8);
            }
        }
        std::string ver = ref;
        // A percentage from 0 to 99.9999, so a limit of 100 takes every file of that kind that can
        // be edited and a limit of 0 takes none.
        const double roll = static_cast<double>(r.below(1'000'000)) / 10'000.0;
        if (text && roll < text_percent) {
            // A few lines replaced, inserted and removed at random places.
            for (std::size_t n = 1 + r.below(4); n > 0; --n) {
                // Moves from a random offset to the start of the next line. In "ab\ncd\n", offset
                // 1 finds the newline at 2, so at is 3 and len is 3. Past the last newline, at is
                // the end and len is 0: a replace then appends and an erase does nothing.
                std::size_t at = ver.find('\n', r.below(ver.size() + 1));
                at = at == std::string::npos ? ver.size() : at + 1;
                const std::size_t end = ver.find('\n', at);
                const std::size_t len = end == std::string::npos ? ver.size() - at : end + 1 - at;
                switch (r.below(3)) {
                case 0:
                    ver.replace(at, len, source_line(r));
                    break;
                case 1:
                    ver.insert(at, source_line(r) + source_line(r));
                    break;
                default:
                    ver.erase(at, len);
                    break;
                }
            }
            ++edited_texts;
        } else if (!text && roll < binary_percent && !ver.empty()) {
            // XOR with a nonzero value is sure to change the byte, and the size stays the same.
            ver[r.below(ver.size())] ^= 0x5a;
            ++edited_binaries;
        }
        // Counts the ref side only, so the printed total is not that of both trees.
        bytes += ref.size();
        // The pairs hold pointers because an initializer list would otherwise copy both contents,
        // which can be many MiB.
        for (const auto& [side, content] : {std::pair{"ref", &ref}, std::pair{"ver", &ver}}) {
            if (Result<void> w = put(dir / side / rel, *content); !w) {
                std::fprintf(stderr, "%s\n", w.error().text.c_str());
                return 1;
            }
        }
    }
    fmt::print("made {} files of {} bytes in {}/ref and {}/ver: {} texts and {} binaries edited\n",
               files, bytes, dir.string(), dir.string(), edited_texts, edited_binaries);
    return 0;
}

} // namespace twk::bench
