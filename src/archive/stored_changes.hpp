// What a stored version changed against its reference folder, read for the version changes
// page: an archive's listing as a tree (for the archive comparison job), a patch's manifest as
// change rows, and the text diff of one file of either. Each call opens its file afresh. Any
// thread; the App calls the diffs and load_patch_changes on the UI thread, so every read is
// bounded: texts by the diff's size limit, zip entries by their declared sizes.
#pragma once

#include "archive/patch_records.hpp"
#include "archive/zip_reader.hpp"
#include "base/result.hpp"
#include "compare/compare_types.hpp"
#include "compare/version_compare.hpp"
#include "scan/node.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

// The file's text when it is a regular file of at most 2 MiB (text_diff_max_bytes) holding
// valid UTF-8; else nothing. Never waits on a FIFO or device, and reads at most one byte past
// the limit.
std::optional<std::string> read_small_text(const std::filesystem::path& path);

// The components an archive entry's name stands for inside the version, as extraction takes
// them ("a/../b.txt" is "b.txt", "./x" is "x"), each as text with invalid UTF-8 replaced.
// Empty for a name extraction refuses (a root, a drive, a climb above the start, a NUL) and
// for one that names the version folder itself.
std::vector<std::string> normal_components(std::string_view name);

// The archive's files as a tree: an unnamed folder root, folders made from the components of
// the names (matched exactly), files with their uncompressed sizes, every mtime 0 and folder
// sizes 0, children in the order first met. Folder entries, unreadable entries and names that
// normal_components refuses are left out; of two entries that come to one path the later one
// counts, as extraction would leave it. An archive that cannot be read gives the bare root.
Node archive_tree(const std::filesystem::path& zip);

// archive_tree with the CRC-32 the archive records for each file it lists (that of the entry
// that counts), for the archive comparison.
ArchiveListing archive_listing(const std::filesystem::path& zip);

// The first `bytes` bytes (all of a shorter file) of the files archive_tree lists at `paths`,
// in that order, the archive opened once: nothing for a path it does not list or whose data
// cannot be read. No entry is inflated further than that.
std::vector<std::optional<std::string>> archive_samples(const std::filesystem::path& zip,
                                                        const std::vector<std::string>& paths,
                                                        std::size_t bytes);

// What the archive comparison reads of a zip: archive_listing and archive_samples.
ArchiveReading archive_reading();

// The bytes of the first file entry named exactly `name` (no NUL in its stored name), read
// no further than one byte past its declared size: nothing when there is none, or its data is
// damaged, fails its checksum or runs past that size.
std::optional<std::string> read_zip_entry(const ZipReader& reader, std::string_view name);

// The bytes of the file that archive_tree lists at `rel_path` (the last entry whose components
// join to it), read as read_zip_entry reads: nothing when the archive cannot be read, no entry
// lists there, or its data cannot be read.
std::optional<std::string> read_archive_entry_text(const std::filesystem::path& zip,
                                                   std::string_view rel_path);

// The text diff of one row of an archive comparison: the reference folder's copy (side A)
// against the archive's (side B), or a note-only view saying why there is none. Never fails.
TextDiffView archive_file_diff(const std::filesystem::path& reference,
                               const std::filesystem::path& zip, const FileDiffEntry& row,
                               bool ignore_whitespace);

// The change row of one manifest entry. `size_a` is what the file system reports for the
// reference's file at `rel` (a link not followed), 0 when there is none or the restore would
// refuse the `rel`.
FileDiffEntry patch_change_row(const PatchEntry& entry, const std::filesystem::path& reference);

// Sorts stably by the paths' full Unicode upper case, compared byte by byte (a prefix first);
// each key computed once.
void sort_by_upper_case_path(std::vector<FileDiffEntry>& rows);

// The rows of a patch file's manifest against the reference folder, sorted by
// sort_by_upper_case_path, or the message of the step that failed: "open patch: {}", "read
// patch: {}", "patch manifest: {}", "parse manifest: {}".
Result<std::vector<FileDiffEntry>> load_patch_changes(const std::filesystem::path& patch,
                                                      const std::filesystem::path& reference);

// The text diff of the file the patch's first entry for `rel` (byte for byte) stores, against
// the reference folder's copy, or a note-only view saying why there is none. Never fails.
TextDiffView patch_file_diff(const std::filesystem::path& reference,
                             const std::filesystem::path& patch, std::string_view rel,
                             bool ignore_whitespace);

// patch_file_diff of row `index` of the loaded rows, white space ignored; a note-only view for
// an index past them.
TextDiffView open_patch_view(const std::filesystem::path& reference,
                             const std::filesystem::path& patch,
                             const std::vector<FileDiffEntry>& rows, std::size_t index);

} // namespace twk
