// Archive listings, patch change rows and the text diffs of stored versions.
#include "archive/stored_changes.hpp"

#include "archive/entry_names.hpp"
#include "archive/hunks.hpp"
#include "archive/version_patch.hpp"
#include "base/utf8.hpp"
#include "compare/text_diff.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/fs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace twk {

namespace fs = std::filesystem;

namespace {

constexpr const char* binary_note = "Binary file (no text diff)";
constexpr const char* too_large_note = "File too large to show a text diff";

TextDiffView note_only(std::string note) {
    TextDiffView view;
    view.note = std::move(note);
    return view;
}

TextDiffView diff_view(std::string_view old_text, std::string_view new_text, bool ignore_whitespace,
                       std::optional<std::string> note = std::nullopt) {
    LineDiffRows rows = line_diff(old_text, new_text, ignore_whitespace);
    TextDiffView view;
    view.rows = std::move(rows.rows);
    view.truncated = rows.truncated;
    view.note = std::move(note);
    return view;
}

// A file entry of the directory: its position and declared size.
struct EntryAt {
    u64 index = 0;
    u64 size = 0;
};

// Entries the directory cannot describe, folder entries and names altered by the reader (a
// NUL shown as a blank) are never taken for a file.
std::optional<ZipEntryInfo> file_entry(const ZipReader& reader, u64 index) {
    Result<ZipEntryInfo> info = reader.entry(index);
    if (!info || info.value().has_nul || is_folder_entry_name(info.value().name))
        return std::nullopt;
    return std::move(info).value();
}

std::optional<EntryAt> entry_named(const ZipReader& reader, std::string_view name) {
    for (u64 i = 0; i < reader.count(); ++i)
        if (std::optional<ZipEntryInfo> e = file_entry(reader, i); e && e->name == name)
            return EntryAt{i, e->size};
    return std::nullopt;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

// The entry archive_tree shows at `rel_path`: the last one, whose bytes extraction leaves.
std::optional<EntryAt> entry_listed_at(const ZipReader& reader, std::string_view rel_path) {
    std::optional<EntryAt> found;
    for (u64 i = 0; i < reader.count(); ++i) {
        std::optional<ZipEntryInfo> e = file_entry(reader, i);
        if (!e) continue;
        const std::vector<std::string> parts = normal_components(e->name);
        if (!parts.empty() && joined(parts) == rel_path) found = EntryAt{i, e->size};
    }
    return found;
}

// The entry's bytes, never more than one past its declared size (the directory is the
// archive's word on what it holds; memory follows the data read, never that word). Reading
// on to the end of the data is what checks the CRC-32.
std::optional<std::string> read_entry(const ZipReader& reader, const EntryAt& at) {
    Result<ZipEntryStream> stream = reader.open_entry(at.index);
    if (!stream) return std::nullopt;
    const u64 cap = at.size == std::numeric_limits<u64>::max() ? at.size : at.size + 1;
    std::string out;
    char buffer[64 * 1024];
    while (out.size() < cap) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<u64>(sizeof buffer, cap - out.size()));
        Result<std::size_t> got = stream.value().read(buffer, want);
        if (!got) return std::nullopt;
        if (got.value() == 0) break;
        out.append(buffer, got.value());
    }
    if (out.size() > at.size) return std::nullopt;
    return out;
}

// The entry's first `bytes` bytes (all of a shorter entry, whose end is then checked as any
// read's); nothing when they cannot be read.
std::optional<std::string> first_bytes(const ZipReader& reader, u64 index, std::size_t bytes) {
    Result<ZipEntryStream> stream = reader.open_entry(index);
    if (!stream) return std::nullopt;
    std::string out(bytes, '\0');
    std::size_t got = 0;
    while (got < bytes) {
        Result<std::size_t> n = stream.value().read(out.data() + got, bytes - got);
        if (!n) return std::nullopt;
        if (n.value() == 0) break;
        got += n.value();
    }
    out.resize(got);
    return out;
}

} // namespace

std::optional<std::string> read_small_text(const fs::path& path) {
    Result<std::vector<u8>> bytes = platform::read_file(path, text_diff_max_bytes);
    if (!bytes) return std::nullopt;
    std::string text(bytes.value().begin(), bytes.value().end());
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

std::vector<std::string> normal_components(std::string_view name) {
    std::optional<std::vector<std::string>> parts = safe_entry_components(name);
    if (!parts) return {};
    for (std::string& p : *parts)
        if (!is_valid_utf8(p)) p = lossy_utf8(p);
    return std::move(*parts);
}

Node archive_tree(const fs::path& zip) {
    return archive_listing(zip).tree;
}

ArchiveListing archive_listing(const fs::path& zip) {
    ArchiveListing listing{.tree = Node("", 0, true, 0), .crc32 = {}};
    Result<ZipReader> reader = ZipReader::open(zip);
    if (!reader) return listing;

    // Built flat first, with each folder's children found by name in a map: an archive of one
    // wide folder would otherwise cost a scan of its children per entry. The tree is made from
    // the last node back, so every child is complete before its folder takes it.
    struct Flat {
        std::string name;
        u64 size = 0;
        bool is_dir = true;
        std::vector<std::size_t> children;
    };
    std::vector<Flat> flat(1);
    std::unordered_map<std::string, std::size_t> by_name; // "{parent}\0{name}": names hold no NUL
    const auto child = [&](std::size_t parent, const std::string& name) {
        std::string key = fmt::format("{}", parent);
        key += '\0';
        key += name;
        const auto [it, fresh] = by_name.try_emplace(std::move(key), flat.size());
        if (fresh) {
            flat.push_back({.name = name});
            flat[parent].children.push_back(it->second);
        }
        return it->second;
    };
    for (u64 i = 0; i < reader.value().count(); ++i) {
        std::optional<ZipEntryInfo> e = file_entry(reader.value(), i);
        if (!e) continue;
        const std::vector<std::string> parts = normal_components(e->name);
        if (parts.empty()) continue;
        std::size_t at = 0;
        for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
            at = child(at, parts[k]);
            // A name an earlier entry gave a file is a folder now, as extraction would need.
            flat[at].is_dir = true;
            flat[at].size = 0;
        }
        at = child(at, parts.back());
        flat[at].is_dir = false;
        flat[at].size = e->size;
        // The later entry of a path is the one that counts, CRC-32 and all.
        std::string path = joined(parts);
        if (e->crc)
            listing.crc32.insert_or_assign(std::move(path), *e->crc);
        else
            listing.crc32.erase(path);
    }

    std::vector<Node> built(flat.size());
    for (std::size_t i = flat.size(); i-- > 0;) {
        Flat& f = flat[i];
        Node n(std::move(f.name), f.size, f.is_dir, 0);
        if (f.is_dir) {
            n.children.reserve(f.children.size());
            for (std::size_t c : f.children) n.children.push_back(std::move(built[c]));
        }
        built[i] = std::move(n);
    }
    listing.tree = std::move(built[0]);
    return listing;
}

std::vector<std::optional<std::string>> archive_samples(const fs::path& zip,
                                                        const std::vector<std::string>& paths,
                                                        std::size_t bytes) {
    std::vector<std::optional<std::string>> out(paths.size());
    Result<ZipReader> reader = ZipReader::open(zip);
    if (!reader) return out;
    // The entry each listed path comes from, found in one pass over the directory.
    std::unordered_map<std::string_view, std::size_t> wanted;
    for (std::size_t k = 0; k < paths.size(); ++k) wanted.emplace(paths[k], k);
    std::vector<std::optional<u64>> entry_of(paths.size());
    for (u64 i = 0; i < reader.value().count(); ++i) {
        std::optional<ZipEntryInfo> e = file_entry(reader.value(), i);
        if (!e) continue;
        const std::vector<std::string> parts = normal_components(e->name);
        if (parts.empty()) continue;
        if (auto it = wanted.find(joined(parts)); it != wanted.end()) entry_of[it->second] = i;
    }
    for (std::size_t k = 0; k < paths.size(); ++k)
        if (entry_of[k]) out[k] = first_bytes(reader.value(), *entry_of[k], bytes);
    return out;
}

ArchiveReading archive_reading() {
    return {.list = archive_listing, .sample = archive_samples};
}

std::optional<std::string> read_zip_entry(const ZipReader& reader, std::string_view name) {
    std::optional<EntryAt> at = entry_named(reader, name);
    if (!at) return std::nullopt;
    return read_entry(reader, *at);
}

std::optional<std::string> read_archive_entry_text(const fs::path& zip, std::string_view rel_path) {
    Result<ZipReader> reader = ZipReader::open(zip);
    if (!reader) return std::nullopt;
    std::optional<EntryAt> at = entry_listed_at(reader.value(), rel_path);
    if (!at) return std::nullopt;
    return read_entry(reader.value(), *at);
}

TextDiffView archive_file_diff(const fs::path& reference, const fs::path& zip,
                               const FileDiffEntry& row, bool ignore_whitespace) {
    const fs::path folder_copy = join_slash_path(reference, row.path);
    if (row.kind == ChangeKind::Removed) {
        std::optional<std::string> old_text = read_small_text(folder_copy);
        if (!old_text) return note_only(binary_note);
        return diff_view(*old_text, "", ignore_whitespace, "Deleted file");
    }
    // The archive's copy is read only once its listed size is known to be small; the folder's
    // is limited by its read.
    if (row.size_b > text_diff_max_bytes) return note_only(too_large_note);
    std::optional<std::string> old_text;
    if (row.kind != ChangeKind::Added) {
        old_text = read_small_text(folder_copy);
        if (!old_text) return note_only(binary_note);
    }
    std::optional<std::string> new_text = read_archive_entry_text(zip, row.path);
    if (!new_text) return note_only("missing in the archive");
    if (!is_valid_utf8(*new_text)) return note_only(binary_note);
    if (!old_text) return diff_view("", *new_text, ignore_whitespace, "New file");
    return diff_view(*old_text, *new_text, ignore_whitespace);
}

FileDiffEntry patch_change_row(const PatchEntry& entry, const fs::path& reference) {
    u64 size_a = 0;
    if (patch_path_pieces(entry.rel)) {
        std::optional<platform::EntryStatus> st =
            platform::entry_status(join_slash_path(reference, entry.rel));
        if (st && st->kind == platform::StrictKind::File) size_a = st->stamp.size;
    }
    ChangeKind kind = ChangeKind::Modified;
    if (entry.kind == PatchKind::Added) kind = ChangeKind::Added;
    if (entry.kind == PatchKind::Removed) kind = ChangeKind::Removed;
    return {.path = entry.rel,
            .size_a = size_a,
            .size_b = entry.size,
            .is_text = entry.kind != PatchKind::Binary,
            .ignored = false,
            .kind = kind};
}

void sort_by_upper_case_path(std::vector<FileDiffEntry>& rows) {
    std::vector<std::string> keys;
    keys.reserve(rows.size());
    for (const FileDiffEntry& r : rows) keys.push_back(upper_case(r.path));
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // std::string compares its chars as unsigned bytes, so UTF-8 sorts by code point.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return keys[x] < keys[y]; });
    std::vector<FileDiffEntry> sorted;
    sorted.reserve(rows.size());
    for (std::size_t i : order) sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
}

namespace {

// The manifest, read from its entry's stream as it decompresses.
Result<PatchManifest> read_manifest(const ZipReader& reader, std::string& failed_step) {
    std::optional<EntryAt> at = entry_named(reader, "manifest.json");
    failed_step = "patch manifest";
    if (!at) return Error{"not found in the archive"};
    Result<ZipEntryStream> stream = reader.open_entry(at->index);
    if (!stream) return stream.error();
    failed_step = "parse manifest";
    if (at->size > patch_manifest_byte_limit) return Error{std::string(manifest_too_large)};
    ZipEntryStream& s = stream.value();
    // What a restore takes from the reference is no change to list: passed over, never kept.
    return read_patch_manifest([&s](char* buf, std::size_t size) { return s.read(buf, size); },
                               [](ReferenceFile&&) { return true; });
}

// An added file tells by its first bytes in the patch whether it is text, as a file of a
// folder does; one whose blob cannot be read is not. Bounded on the window's thread: the
// directory is walked once and no blob is inflated past its first bytes.
void mark_added_texts(const ZipReader& reader, const std::vector<PatchEntry>& entries,
                      std::vector<FileDiffEntry>& rows) {
    std::unordered_map<std::string, u64> blobs;
    for (u64 i = 0; i < reader.count(); ++i)
        if (std::optional<ZipEntryInfo> e = file_entry(reader, i))
            blobs.try_emplace(std::move(e->name), i); // the first of a name, as entry_named
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].kind != PatchKind::Added) continue;
        const auto at = blobs.find(fmt::format("b/{}", i));
        std::optional<std::string> sample;
        if (at != blobs.end()) sample = first_bytes(reader, at->second, text_sample_bytes);
        rows[i].is_text = sample && is_text_sample(*sample);
    }
}

} // namespace

Result<std::vector<FileDiffEntry>> load_patch_changes(const fs::path& patch,
                                                      const fs::path& reference) {
    bool opened = false;
    Result<ZipReader> reader = ZipReader::open(patch, &opened);
    if (!reader) return step_error(opened ? "read patch" : "open patch", reader.error().text);
    std::string step;
    Result<PatchManifest> manifest = read_manifest(reader.value(), step);
    if (!manifest) return step_error(step, manifest.error().text);
    const std::vector<PatchEntry>& entries = manifest.value().entries;
    std::vector<FileDiffEntry> rows;
    rows.reserve(entries.size());
    for (const PatchEntry& e : entries) rows.push_back(patch_change_row(e, reference));
    mark_added_texts(reader.value(), entries, rows);
    sort_by_upper_case_path(rows);
    return rows;
}

TextDiffView patch_file_diff(const fs::path& reference, const fs::path& patch, std::string_view rel,
                             bool ignore_whitespace) {
    bool opened = false;
    Result<ZipReader> opened_reader = ZipReader::open(patch, &opened);
    if (!opened_reader)
        return note_only(opened ? "could not read the patch" : "could not open the patch");
    const ZipReader& reader = opened_reader.value();
    std::string step;
    Result<PatchManifest> manifest = read_manifest(reader, step);
    if (!manifest)
        return note_only(step == "patch manifest" ? "the patch has no manifest"
                                                  : "could not parse the patch");
    const std::vector<PatchEntry>& entries = manifest.value().entries;
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const PatchEntry& e) { return e.rel == rel; });
    if (found == entries.end()) return note_only("not found in the patch");
    const PatchEntry& entry = *found;
    const std::size_t i = static_cast<std::size_t>(found - entries.begin());
    if (!patch_path_pieces(entry.rel)) return note_only("bad patch data");
    const fs::path reference_file = join_slash_path(reference, entry.rel);

    switch (entry.kind) {
    case PatchKind::Removed:
        return diff_view(read_small_text(reference_file).value_or(std::string()), "",
                         ignore_whitespace, "Deleted file");
    case PatchKind::Text: {
        std::optional<EntryAt> data = entry_named(reader, fmt::format("t/{}", i));
        if (!data) return note_only("missing patch data");
        Result<ZipEntryStream> stream = reader.open_entry(data->index);
        if (!stream) return note_only("missing patch data");
        const std::optional<std::string> old_text = read_small_text(reference_file);
        // Applied as the hunks are read, never past the text a patch may make: a list that
        // would make more is bad data, found without building it. The entry is read through
        // even when the reference cannot be, so a damaged entry is still told as such.
        static const std::string nothing;
        HunkApplier applier(old_text ? std::string_view(*old_text) : nothing, patch_text_limit);
        ZipEntryStream& s = stream.value();
        bool read_failed = false;
        Result<void> hunks = read_hunks_each(
            [&s, &read_failed](char* buf, std::size_t size) {
                Result<std::size_t> n = s.read(buf, size);
                read_failed = !n;
                return n;
            },
            patch_text_limit, [&](Hunk&& h) { return applier.add(h); });
        if (read_failed) return note_only("missing patch data");
        if (!hunks) return note_only("bad patch data");
        if (!old_text) return note_only("the reference file is binary or too large");
        std::optional<std::string> new_text = applier.finish();
        if (!new_text) return note_only("bad patch data");
        return diff_view(*old_text, *new_text, ignore_whitespace);
    }
    case PatchKind::Binary:
        return note_only(binary_note);
    case PatchKind::Added:
        break;
    }
    std::optional<EntryAt> blob = entry_named(reader, fmt::format("b/{}", i));
    if (!blob) return note_only("missing patch blob");
    // A blob as large as a version's file (up to 4 GiB) is never read on the window's thread
    // for a diff nobody could read either.
    if (blob->size > text_diff_max_bytes) return note_only(too_large_note);
    std::optional<std::string> text = read_entry(reader, *blob);
    if (!text) return note_only("missing patch blob");
    if (!is_valid_utf8(*text)) return note_only(binary_note);
    return diff_view("", *text, ignore_whitespace, "New file");
}

TextDiffView open_patch_view(const fs::path& reference, const fs::path& patch,
                             const std::vector<FileDiffEntry>& rows, std::size_t index) {
    if (index >= rows.size()) return note_only("not found in the patch");
    return patch_file_diff(reference, patch, rows[index].path, true);
}

} // namespace twk
