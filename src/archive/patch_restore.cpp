// Restoring a patch: the reference folder copied into a temporary folder, the patch applied to
// the copy with every rebuilt file checked against its recorded hash, and the copy renamed to
// the version's name, never over an entry. The patch is untrusted: every path piece is checked,
// every entry is read no further than its recorded size allows, blobs are streamed out while
// they are hashed (a file that fails its hash fails the restore, and the copy goes).
#include "archive/version_patch.hpp"

#include "archive/hunks.hpp"
#include "archive/patch_records.hpp"
#include "archive/zip_reader.hpp"
#include "base/utf8.hpp"
#include "base/worker_pool.hpp"
#include "core/content_hash.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/fs.hpp"
#include "projects/copy_folder.hpp"
#include "projects/project_job.hpp"
#include "projects/project_json.hpp"
#include "projects/version_scan.hpp"
#include "scan/scan.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace twk {

namespace fs = std::filesystem;

namespace {

// A path from the patch, shown with its NUL bytes visible.
std::string shown_rel(std::string_view rel) {
    std::string out;
    for (char c : rel) {
        if (c == '\0')
            out += "\\0";
        else
            out += c;
    }
    return lossy_utf8(out);
}

// The patch's entries by name; the first of a name counts, as for any zip reader. Names that
// hold a NUL are never looked up (the reader hands them back altered).
std::map<std::string, u64, std::less<>> entries_by_name(const ZipReader& reader) {
    std::map<std::string, u64, std::less<>> out;
    for (u64 i = 0; i < reader.count(); ++i) {
        Result<ZipEntryInfo> info = reader.entry(i);
        if (!info || info.value().has_nul) continue;
        out.emplace(std::move(info).value().name, i);
    }
    return out;
}

// An open entry and the size its directory records: nothing past that size + 1 is ever read.
struct OpenEntry {
    ZipEntryStream stream;
    u64 size = 0;
};

Result<OpenEntry> open_named(const ZipReader& reader,
                             const std::map<std::string, u64, std::less<>>& names,
                             std::string_view name) {
    auto it = names.find(name);
    if (it == names.end()) return Error{"not in the patch"};
    Result<ZipEntryInfo> info = reader.entry(it->second);
    if (!info) return info.error();
    Result<ZipEntryStream> stream = reader.open_entry(it->second);
    if (!stream) return stream.error();
    return OpenEntry{std::move(stream).value(), info.value().size};
}

constexpr std::string_view longer_than_recorded = "the entry holds more than its recorded size";

// The entry as a JSON source that stops past the recorded size.
JsonSource capped_source(OpenEntry& e) {
    return [&e, left = e.size + 1](char* buf, std::size_t size) mutable -> Result<std::size_t> {
        if (left == 0) return Error{std::string(longer_than_recorded)};
        Result<std::size_t> n =
            e.stream.read(buf, static_cast<std::size_t>(std::min<u64>(size, left)));
        if (!n) return n;
        left -= n.value();
        if (left == 0) return Error{std::string(longer_than_recorded)};
        return n;
    };
}

// Reads until `size` bytes are in or the entry ends, so every piece but the last is whole.
Result<std::size_t> read_full(ZipEntryStream& s, u8* buf, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        Result<std::size_t> n = s.read(buf + got, size - got);
        if (!n) return n;
        if (n.value() == 0) break;
        got += n.value();
    }
    return got;
}

Error write_error(std::string_view rel, std::string_view text) {
    return Error{fmt::format("write {}: {}", shown_rel(rel), text)};
}

// Where an entry of the patch lands in the copy: the folder that holds it, reached below the
// copy's own folder, and its name there.
struct Target {
    platform::OpenFolder folder;
    std::string name;
};

// The folder of `pieces` (all but the last) below the copy, made where missing when `make` is
// set; nothing, with errno set, when it is not there or a piece on the way is no folder of the
// copy (a link, a file, something mounted).
std::optional<Target> target_of(const platform::OpenFolder& copy,
                                const std::vector<std::string>& pieces, bool make) {
    std::string dirs;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) dirs += (i ? "/" : "") + pieces[i];
    std::optional<platform::OpenFolder> folder =
        make ? platform::make_folders_below(copy, dirs) : platform::open_folder_below(copy, dirs);
    if (!folder) return std::nullopt;
    return Target{std::move(*folder), pieces.back()};
}

// Why a target could not be reached: the restore stops there, naming it, and never writes
// anywhere else.
Error unreachable(std::string_view rel, int err) {
    return Error{fmt::format("restore {}: a folder on the way is not a folder of the restored "
                             "copy ({})",
                             shown_rel(rel), errno_text(err))};
}

// Creates or empties the file of a target, never through a link at its name.
Result<platform::WriteFile> open_target(const Target& t, std::string_view rel) {
    std::optional<platform::WriteFile> file =
        platform::create_file_in(t.folder, t.name, platform::NewFile::Truncate);
    if (!file) return write_error(rel, errno_text(errno));
    return std::move(*file);
}

Result<void> restore_text(const ZipReader& reader,
                          const std::map<std::string, u64, std::less<>>& names,
                          const PatchEntry& entry, std::size_t i, const Target& target) {
    const std::string rel = shown_rel(entry.rel);
    Result<OpenEntry> e = open_named(reader, names, fmt::format("t/{}", i));
    if (!e) return Error{fmt::format("patch text {}: {}", rel, e.error().text)};
    // A reference past the text limit was never diffed: reading it as empty fails the hash.
    Result<std::vector<u8>> ref = platform::read_file_in(target.folder, target.name, patch_text_limit);
    std::string text;
    if (ref) text.assign(ref.value().begin(), ref.value().end());
    if (!is_valid_utf8(text)) return Error{fmt::format("the reference of {} is not text", rel)};
    // Applied as the hunks are read: no text entry makes more than the text limit, so a list
    // that would is refused before it costs more.
    HunkApplier applier(text, patch_text_limit);
    bool refused = false;
    Result<void> hunks = read_hunks_each(capped_source(e.value()), patch_text_limit, [&](Hunk&& h) {
        refused = !applier.add(h);
        return !refused;
    });
    if (refused) return Error{fmt::format("bad patch data for {}", rel)};
    if (!hunks) return step_error("parse text patch", hunks.error().text);
    std::optional<std::string> made = applier.finish();
    if (!made) return Error{fmt::format("bad patch data for {}", rel)};
    const std::span<const u8> bytes(reinterpret_cast<const u8*>(made->data()), made->size());
    if (content_hash(bytes) != entry.hash)
        return Error{fmt::format("patch verification failed for {} (reference changed?)", rel)};
    Result<platform::WriteFile> file = open_target(target, entry.rel);
    if (!file) return file.error();
    int err = platform::write_all(file.value(), bytes.data(), bytes.size());
    if (int c = platform::finish_file(file.value(), false); err == 0) err = c;
    if (err != 0) return write_error(entry.rel, errno_text(err));
    return {};
}

// A blob that cannot be read leaves the restore undone: said so, since a read error alone
// ("CRC error") reads as if the version were lost.
Error blob_read_error(std::string_view rel, std::string_view text) {
    return Error{fmt::format(
        "read blob {}: {} (the version is still stored as a patch; nothing was restored)", rel,
        text)};
}

Result<void> restore_blob(const ZipReader& reader,
                          const std::map<std::string, u64, std::less<>>& names,
                          const PatchEntry& entry, std::size_t i, const Target& target,
                          std::vector<u8>& buf) {
    const std::string rel = shown_rel(entry.rel);
    Result<OpenEntry> e = open_named(reader, names, fmt::format("b/{}", i));
    if (!e) return Error{fmt::format("patch blob {}: {}", rel, e.error().text)};
    Result<platform::WriteFile> file = open_target(target, entry.rel);
    if (!file) return file.error();
    ContentHasher h;
    u64 total = 0;
    Result<void> r;
    for (;;) {
        Result<std::size_t> n = read_full(e.value().stream, buf.data(), buf.size());
        if (!n) {
            r = blob_read_error(rel, n.error().text);
            break;
        }
        if (n.value() == 0) break;
        total += n.value();
        if (total > e.value().size) {
            r = blob_read_error(rel, longer_than_recorded);
            break;
        }
        h.write(buf.data(), n.value());
        if (int err = platform::write_all(file.value(), buf.data(), n.value())) {
            r = write_error(entry.rel, errno_text(err));
            break;
        }
        if (n.value() < buf.size()) break;
    }
    if (int err = platform::finish_file(file.value(), false); err && r)
        r = write_error(entry.rel, errno_text(err));
    if (!r) return r;
    if (h.finish() != entry.hash)
        return Error{fmt::format("patch verification failed for {}", rel)};
    return {};
}

// Whether the file below `copy` holds what the version held there: its size and content hash.
bool holds(const platform::OpenFolder& copy, const ReferenceFile& f) {
    constexpr std::size_t piece = 256 * 1024; // a multiple of 8: pieces hash as the whole
    thread_local std::vector<u8> buf(piece);
    std::optional<platform::ReadOnlyFile> file = platform::open_regular_file_below(copy, f.rel);
    if (!file || file->status().stamp.size != f.size) return false;
    ContentHasher h;
    u64 at = 0;
    for (;;) {
        std::optional<std::size_t> got = platform::read_at(*file, at, buf.data(), piece);
        if (!got) return false;
        h.write(buf.data(), *got);
        at += *got;
        if (*got < piece) break;
    }
    return at == f.size && h.finish() == f.hash;
}

// The files the copy took from the reference are checked against what the version held, in
// batches on the pool as the manifest streams them: a reference edited since the patch was made
// would otherwise come back as the version without a word. The first that differs, in manifest
// order, is told.
Result<void> check_unchanged(const ZipReader& reader,
                             const std::map<std::string, u64, std::less<>>& names,
                             const platform::OpenFolder& copy, JobProgress& progress) {
    Result<OpenEntry> m = open_named(reader, names, "manifest.json");
    if (!m) return step_error("patch manifest", m.error().text);
    constexpr std::size_t batch_size = 4096;
    std::vector<ReferenceFile> batch;
    std::optional<Error> failed;
    auto check_batch = [&]() {
        std::vector<char> good(batch.size(), 0);
        pool_for_each(batch.size(), [&](std::size_t k) { good[k] = holds(copy, batch[k]); });
        for (std::size_t k = 0; k < batch.size(); ++k)
            if (!good[k]) {
                failed = Error{fmt::format("patch verification failed for {} (reference changed?)",
                                           shown_rel(batch[k].rel))};
                break;
            }
        for (const ReferenceFile& f : batch) progress.bytes.fetch_add(f.size);
        batch.clear();
        if (!failed && progress.cancel.load()) failed = Error{"cancelled"};
        return !failed;
    };
    Result<PatchManifest> read = read_patch_manifest(capped_source(m.value()), [&](ReferenceFile&& f) {
        batch.push_back(std::move(f));
        return batch.size() < batch_size || check_batch();
    });
    if (failed) return *failed;
    if (!read) return step_error("parse manifest", read.error().text);
    if (!batch.empty() && !check_batch()) return *failed;
    return {};
}

// The manifest with its entries; the files taken unchanged from the reference are passed over
// (check_unchanged reads them again), their bytes summed into `unchanged_bytes`.
Result<PatchManifest> read_manifest(const ZipReader& reader,
                                    const std::map<std::string, u64, std::less<>>& names,
                                    u64& unchanged_bytes) {
    Result<OpenEntry> m = open_named(reader, names, "manifest.json");
    if (!m) return step_error("patch manifest", m.error().text);
    if (m.value().size > patch_manifest_byte_limit)
        return step_error("parse manifest", std::string(manifest_too_large));
    unchanged_bytes = 0;
    Result<PatchManifest> manifest =
        read_patch_manifest(capped_source(m.value()), [&](ReferenceFile&& f) {
            unchanged_bytes = f.size > ~u64{0} - unchanged_bytes ? ~u64{0} : unchanged_bytes + f.size;
            return true;
        });
    if (!manifest) return step_error("parse manifest", manifest.error().text);
    return manifest;
}

// The bytes the restore writes from the patch: each stored file's new content (the sizes are
// the patch's word, so the sum stops at the largest value rather than wrap).
u64 stored_bytes(const PatchManifest& manifest) {
    u64 sum = 0;
    for (const PatchEntry& e : manifest.entries)
        if (e.kind != PatchKind::Removed)
            sum = e.size > ~u64{0} - sum ? ~u64{0} : sum + e.size;
    return sum;
}

// Applies the patch to the copy held as `copy`, once what it took from the reference is checked:
// every target reached below it, never through a link or onto another mount. Each file checked
// or written counts its size into `progress`.
Result<void> apply_patch(const ZipReader& reader,
                         const std::map<std::string, u64, std::less<>>& names,
                         const PatchManifest& manifest, const platform::OpenFolder& copy,
                         JobProgress& progress, const VersionArchiveSetup& setup) {
    if (Result<void> r = check_unchanged(reader, names, copy, progress); !r) return r;
    std::vector<u8> buf(256 * 1024); // a multiple of 8: pieces hash as the whole
    const std::vector<PatchEntry>& entries = manifest.entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PatchEntry& entry = entries[i];
        if (setup.before_entry) setup.before_entry(entry.rel);
        if (progress.cancel.load()) return Error{"cancelled"};
        std::optional<std::vector<std::string>> pieces = patch_path_pieces(entry.rel);
        if (!pieces || pieces->empty())
            return Error{fmt::format("unsafe path in patch: {}", shown_rel(entry.rel))};
        const bool removed = entry.kind == PatchKind::Removed;
        std::optional<Target> target =
            target_of(copy, *pieces, entry.kind == PatchKind::Added || entry.kind == PatchKind::Binary);
        if (!target) {
            // A file removed from a folder the copy does not have is not there to remove.
            if (removed && errno == ENOENT) continue;
            return unreachable(entry.rel, errno);
        }
        switch (entry.kind) {
        case PatchKind::Removed: {
            // Maybe not there at all; a folder is not removed.
            const int err = platform::remove_file_in(target->folder, target->name);
            if (err != 0 && err != ENOENT && err != EISDIR)
                return Error{fmt::format("remove {}: {}", shown_rel(entry.rel), errno_text(err))};
            break;
        }
        case PatchKind::Text:
            if (Result<void> r = restore_text(reader, names, entry, i, *target); !r) return r;
            progress.bytes.fetch_add(entry.size);
            break;
        case PatchKind::Added:
        case PatchKind::Binary:
            if (Result<void> r = restore_blob(reader, names, entry, i, *target, buf); !r) return r;
            progress.bytes.fetch_add(entry.size);
            break;
        }
    }
    return {};
}

// Copies the reference into the new folder `name` of `parent` and applies the patch there; on
// any failure the copy is removed again.
Result<void> rebuild_in(const ZipReader& reader, const platform::OpenFolder& reference,
                        const fs::path& reference_path, const platform::OpenFolder& parent,
                        const std::string& name, const fs::path& target_path,
                        JobProgress& progress, const VersionArchiveSetup& setup,
                        platform::FileIdentity* made = nullptr, u64 version_mtime = 0) {
    std::optional<platform::OpenFolder> copy = platform::make_child_folder(parent, name);
    if (!copy) {
        if (errno == EEXIST)
            return Error{fmt::format("destination already exists: {}", path_text(target_path))};
        return Error{fmt::format("create {}: {}", path_text(target_path), errno_text(errno))};
    }
    if (made) *made = platform::folder_identity(*copy);
    // The bar counts the copy of the reference and then every file the patch writes: the
    // version's recorded size, which it was started with, is neither.
    const std::map<std::string, u64, std::less<>> names = entries_by_name(reader);
    u64 unchanged = 0;
    Result<PatchManifest> manifest = read_manifest(reader, names, unchanged);
    Result<void> r;
    if (!manifest) {
        r = manifest.error();
    } else {
        JobProgress quiet;
        const Node listed = scan_held_folder(reference, std::string(), quiet);
        // The sizes are the patch's word: the sum stops at the largest value rather than wrap.
        u64 total = progress.bytes.load();
        for (const u64 part : {listed.size, unchanged, stored_bytes(manifest.value())})
            total = part > ~u64{0} - total ? ~u64{0} : total + part;
        progress.total.store(total);
        r = copy_folder_contents(reference, reference_path, *copy, target_path, {}, progress);
    }
    if (r) r = apply_patch(reader, names, manifest.value(), *copy, progress, setup);
    // The rebuilt files carry the version's time, not the time of the restore.
    if (r)
        if (int err = keep_version_time(*copy, version_mtime)) r = sys_error("finalize restore", err);
    // On the disk before the copy takes the version's name and the patch may go.
    if (r)
        if (int err = platform::sync_file_system(*copy)) r = sys_error("finalize restore", err);
    copy.reset();
    if (!r) (void)platform::remove_tree_in(parent, name, path_text(target_path));
    return r;
}

} // namespace

Result<void> rebuild_from_patch(const fs::path& patch, const fs::path& reference,
                                const fs::path& target, JobProgress& progress,
                                const VersionArchiveSetup& setup) {
    bool opened = false;
    Result<ZipReader> reader = ZipReader::open(patch, &opened);
    if (!reader) return step_error(opened ? "read patch" : "open patch", reader.error().text);
    std::optional<platform::OpenFolder> ref = platform::open_folder(reference.native());
    if (!ref) return Error{fmt::format("read {}: {}", path_text(reference), errno_text(errno))};
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::optional<platform::OpenFolder> parent = platform::open_folder(folder.native());
    if (!parent) return Error{fmt::format("create {}: {}", path_text(target), errno_text(errno))};
    return rebuild_in(reader.value(), *ref, reference, *parent, target.filename().native(), target,
                      progress, setup);
}

Result<Project> restore_patch(const fs::path& folder, Project project, std::size_t index,
                              JobProgress& progress, const VersionArchiveSetup& setup) {
    if (index >= project.versions.size()) return Error{"version not found"};
    Version& v = project.versions[index];
    if (!v.patched) return Error{"this version is not a patch"};
    Result<platform::OpenFolder> held = open_project_folder(folder);
    if (!held) return held.error();
    const platform::OpenFolder& project_folder = held.value();
    const std::string dir = v.dir_name;
    const std::string patch_name = v.patch.empty() ? dir + ".patch.zip" : v.patch;
    std::optional<platform::ReadOnlyFile> patch;
    if (is_version_child_name(patch_name))
        patch = platform::open_regular_file_in(project_folder, patch_name);
    if (!patch)
        return Error{fmt::format("the patch file is missing: {}",
                                 path_text(fs::path(folder.string() + "/" + patch_name)))};
    std::optional<platform::OpenFolder> reference;
    if (is_version_child_name(v.patch_base))
        reference = platform::open_child_folder(project_folder, v.patch_base);
    if (!reference)
        return Error{fmt::format(
            "the reference version \"{}\" must be present to restore (restore it first)",
            v.patch_base)};
    // A name that is no plain folder name ("", "..") is looked at as it joins, never used.
    // "." and ".." always name a folder that is there.
    if (dir == "." || dir == ".." ||
        (is_version_child_name(dir) && platform::entry_status_in(project_folder, dir)))
        return Error{fmt::format("a folder named \"{}\" already exists", dir)};
    if (!is_version_child_name(dir))
        return Error{fmt::format("finalize restore: \"{}\" is not a folder name", dir)};
    const std::string tmp = "." + dir + ".restore.tmp";
    const platform::FileIdentity patch_identity = patch->identity();
    Result<ZipReader> reader = ZipReader::open(std::move(*patch));
    if (!reader) return step_error("read patch", reader.error().text);

    const fs::path tmp_path = fs::path(folder.string() + "/" + tmp);
    // An earlier attempt's; the copy fails when it stays.
    (void)platform::remove_tree_in(project_folder, tmp, path_text(tmp_path));
    platform::FileIdentity made{};
    if (Result<void> r = rebuild_in(reader.value(), *reference,
                                    fs::path(folder.string() + "/" + v.patch_base), project_folder,
                                    tmp, tmp_path, progress, setup, &made, v.mtime);
        !r)
        return r.error();
    if (int err = platform::rename_held_in(project_folder, tmp, dir, made)) {
        (void)platform::remove_tree_in(project_folder, tmp, path_text(tmp_path));
        if (err == ESTALE) return Error{replaced_while_written_text};
        return sys_error("finalize restore", err);
    }
    (void)platform::sync_folder(project_folder);

    // Saved before the patch goes, so a project file that cannot be written leaves the patch
    // beside the folder it rebuilt.
    JobProgress quiet;
    const Version previous = v;
    ScannedVersion scanned = scan_version_folder(folder, dir, &previous, quiet);
    v = std::move(scanned.version);
    v.archive.clear();
    v.archived = false;
    v.patch.clear();
    v.patched = false;
    v.inferred_detached = previous.inferred_detached;
    project.last_scanned = unix_now();
    if (Result<void> w = write_project_with(setup, project_folder, folder, project); !w)
        return w.error();
    // Refused: the patch stays beside the restored folder.
    (void)setup.trash({project_folder, patch_name, patch_identity,
                       fs::path(folder.string() + "/" + patch_name)});
    return project;
}

ProjectJob spawn_restore_patch(fs::path folder, Project project, std::size_t index) {
    return spawn_version_job("Restoring patch", std::move(folder), std::move(project), index,
                             restore_patch);
}

} // namespace twk
