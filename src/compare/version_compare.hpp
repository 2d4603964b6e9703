// The file-level comparison jobs of a version's changes: a reference folder against a version
// folder (sizes, then a sampled content check of same-size files) or against a zip archive of
// the version (sizes, then the CRC-32 of same-size files), as one sorted list of changed files.
// Jobs own their inputs.
#pragma once

#include "base/channel.hpp"
#include "compare/compare_types.hpp"
#include "compare/tree_diff.hpp"
#include "core/job_progress.hpp"
#include "scan/node.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace twk {

// Appends one entry per file below `node`, depth first in child order, unchanged files
// included: the path is the names from `node`'s child down joined with "/" after
// `parent_path` ("" for the root), `is_text` true and `ignored` false until marked.
void flatten_diff_files(const DiffNode& node, const std::string& parent_path,
                        std::vector<FileDiffEntry>& out);

// A candidate of equal size on both sides, marked Modified when the sampled content hashes of
// its two copies would differ (the pieces those hashes read are compared byte for byte); nothing
// when they agree, when either copy cannot be read, and for two empty files (never read). A
// change that lies wholly between the samples of a file over 32 KiB is not seen.
std::optional<FileDiffEntry> check_same_size_contents(const std::filesystem::path& root_a,
                                                      const std::filesystem::path& root_b,
                                                      const FileDiffEntry& entry);

// Sets `is_text` from the copy that tells: side A's for a Removed entry, side B's otherwise.
void mark_text_entry(const std::filesystem::path& root_a, const std::filesystem::path& root_b,
                     FileDiffEntry& entry);

// The bytes of a file's start that tell whether it is text.
inline constexpr std::size_t text_sample_bytes = 8192;

// A file's first text_sample_bytes bytes (or all of a shorter file) tell text: no byte 0, and
// UTF-8 with a last character cut short allowed.
bool is_text_sample(std::string_view first_bytes);

// is_text_sample of the file's first bytes. False when the path cannot be opened as a regular
// file (missing, a folder, a FIFO or device: never waited on); a read error examines an empty
// sample, which is text.
bool is_text_file(const std::filesystem::path& path);

// The order of every version-changes list: paths mapped to lower case and compared byte by
// byte, a prefix first ("a.txt" < "a/b.txt" < "a0.txt"). Stable; keys computed once per entry.
void sort_by_path_order(std::vector<FileDiffEntry>& entries);

// What the App keeps of a running version comparison (UI thread); the progress records are
// shared with the job, one per side.
struct VersionCompareJob {
    Receiver<CompareMsg> rx;
    std::shared_ptr<JobProgress> progress_a;
    std::shared_ptr<JobProgress> progress_b;
};

// The body: scans `a` (the reference) and then `b` (the version) into trees, diffs them by
// exact names, keeps the files added, removed or of changed size, adds the same-size files
// whose sampled contents differ, marks text and ignored files (an entry's own side's ignore
// files; side A's for a Removed one) and sorts the list by path order. Builds the list in
// `out` as it goes, so a failure leaves what was found so far.
void run_version_compare(const std::filesystem::path& a, const std::filesystem::path& b,
                         JobProgress& progress_a, JobProgress& progress_b, CompareMsg& out);

// Starts the body on its own thread; exactly one list is sent, also when the body fails.
VersionCompareJob spawn_version_compare(std::filesystem::path a, std::filesystem::path b);

// What the archive comparison reads of the zip; the archive code provides it. Any thread.
struct ArchiveListing {
    // The files as a tree (uncompressed sizes); an empty folder root for an archive that cannot
    // be read.
    Node tree;
    // The CRC-32 the archive records for the file listed at each "/"-separated path; a file
    // missing here has none that can be trusted.
    std::unordered_map<std::string, u32> crc32;
};
using ArchiveLister = std::function<ArchiveListing(const std::filesystem::path& zip)>;
// The first `bytes` bytes of the files listed at `paths` (all of a shorter file), in that
// order; nothing for one whose data cannot be read.
using ArchiveSampler = std::function<std::vector<std::optional<std::string>>(
    const std::filesystem::path& zip, const std::vector<std::string>& paths, std::size_t bytes)>;
struct ArchiveReading {
    ArchiveLister list;
    ArchiveSampler sample;
};

struct ArchiveCompareJob {
    Receiver<CompareMsg> rx;
    std::shared_ptr<JobProgress> progress;
};

// The body for a version stored as a zip archive: scans `folder` (side A), lists `zip` (side B)
// with `archive.list`, and keeps the files added, removed or of changed size, and the files of
// equal size whose side A copy's CRC-32 is not the one the archive records (only those copies
// are read; one that cannot be read, or an entry without a recorded CRC-32, counts as
// unchanged). Ignore marks come from side A's ignore files for every entry; text marks from
// side A's copy, and for an Added entry from the archive's first bytes (`archive.sample`).
// Sorted by path order.
void run_archive_compare(const std::filesystem::path& folder, const std::filesystem::path& zip,
                         const ArchiveReading& archive, JobProgress& progress, CompareMsg& out);

// Starts the archive body on its own thread; exactly one list is sent, also when it fails.
ArchiveCompareJob spawn_archive_compare(std::filesystem::path folder, std::filesystem::path zip,
                                        ArchiveReading archive);

} // namespace twk
