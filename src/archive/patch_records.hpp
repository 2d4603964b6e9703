// The records a stored patch keeps (its manifest, one entry per changed file, the line hunks
// of a text file) and their compact JSON. Patches outlive the program that wrote them, so the
// bytes written and what the readers accept are fixed. Plain values; any thread.
#pragma once

#include "base/result.hpp"
#include "base/types.hpp"
#include "core/content_hash.hpp"
#include "core/strict_json.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

// Stored by name, never by number, so the order here is free to mean only this.
enum class PatchKind : u8 {
    Added,   // only in the version: its whole content is a blob
    Removed, // only in the reference: nothing stored
    Text,    // changed, stored as hunks against the reference's copy
    Binary,  // changed, its whole new content is a blob
};

std::string_view patch_kind_name(PatchKind kind);
// The kind whose name is exactly `name` (case counts), or a message naming the four.
Result<PatchKind> patch_kind_from_name(std::string_view name);

struct PatchEntry {
    std::string rel; // relative to the version folder, "/" between components
    PatchKind kind = PatchKind::Added;
    ContentHash hash; // of the new content; zero for Removed
    u64 size = 0;     // of the new content; 0 for Removed
    bool operator==(const PatchEntry&) const = default;
};

// A file the restore takes from the reference as it is: what the version held there.
struct ReferenceFile {
    std::string rel; // relative to the version folder, "/" between components
    ContentHash hash;
    u64 size = 0;
    bool operator==(const ReferenceFile&) const = default;
};

struct PatchManifest {
    u32 schema = 1;
    std::string reference; // dir_name of the version the patch was made against
    // An entry's position names its data entry in the archive.
    std::vector<PatchEntry> entries;
    // Written after the entries as "unchanged", only when there are any; a patch without it
    // (older ones) restores without checking what it takes from the reference.
    std::vector<ReferenceFile> unchanged;
    bool operator==(const PatchManifest&) const = default;
};

// No manifest list holds more records: each costs memory while the patch is read, whatever the
// size of the manifest's zip entry.
inline constexpr std::size_t patch_manifest_list_limit = 1'000'000;
// Nor is a manifest larger than this read: the names it holds are kept too. A patch of a million
// changed files with long names stays well below it.
inline constexpr u64 patch_manifest_byte_limit = u64{256} << 20;
inline constexpr std::string_view manifest_too_large = "the manifest is larger than 256 MiB";

// Turns reference lines [start, start + len) into `lines`. A list is ordered by start and its
// hunks do not overlap.
struct Hunk {
    u64 start = 0;
    u64 len = 0;                    // 0: a pure insertion
    std::vector<std::string> lines; // each with its own line end; empty: a pure deletion
    bool operator==(const Hunk&) const = default;
};

// The compact JSON (no white space, fields in declaration order, only what JSON must escape
// escaped). Fails only on a text that is not UTF-8, which no reader would take back.
Result<std::string> write_patch_manifest(const PatchManifest& manifest);
Result<std::string> write_hunks(const std::vector<Hunk>& hunks);

// Strict readers, for the JSON above and for what else a record may be written as: members in
// any order with unknown ones skipped, or an array of the field values in order. A failure is
// the reader's message, ending with the line and column where it stopped.
// A list past `list_limit` records fails the reading ("the manifest lists more than {} files").
// With `each_unchanged`, the "unchanged" records are handed over one at a time and not kept
// (their number is then not limited); it returns false to stop the reading.
Result<PatchManifest> read_patch_manifest(
    JsonSource source, const std::function<bool(ReferenceFile&&)>& each_unchanged = {},
    std::size_t list_limit = patch_manifest_list_limit);
Result<std::vector<Hunk>> read_hunks(JsonSource source);
Result<std::vector<Hunk>> read_hunks(std::string_view bytes);

// Reads a hunk list one hunk at a time, handing each over (false stops the reading, and the
// reading then fails with "stopped"). The lines of one hunk may hold at most `line_bytes` bytes
// (a line counted as at least one), else "a hunk holds more than {} bytes of lines", and the list
// at most 2 x `line_bytes` + 1 hunks ("the list holds more than {} hunks"): a hostile list never
// costs more memory than the text it may make, nor time out of proportion to it.
Result<void> read_hunks_each(JsonSource source, u64 line_bytes,
                             const std::function<bool(Hunk&&)>& each);

} // namespace twk
