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
#include "core/content_hash.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/fs.hpp"
#include "projects/copy_folder.hpp"
#include "projects/project_job.hpp"
#include "projects/project_json.hpp"
#include "projects/version_scan.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Creates or truncates the file at `target`, never through a link at its name.
Result<int> open_target(const fs::path& target, std::string_view rel) {
    const int fd =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return write_error(rel, errno_text(errno));
    return fd;
}

Result<void> restore_text(const ZipReader& reader,
                          const std::map<std::string, u64, std::less<>>& names,
                          const PatchEntry& entry, std::size_t i, const fs::path& target) {
    const std::string rel = shown_rel(entry.rel);
    Result<OpenEntry> e = open_named(reader, names, fmt::format("t/{}", i));
    if (!e) return Error{fmt::format("patch text {}: {}", rel, e.error().text)};
    Result<std::vector<Hunk>> hunks = read_hunks(capped_source(e.value()));
    if (!hunks) return step_error("parse text patch", hunks.error().text);
    // A reference past the text limit was never diffed: reading it as empty fails the hash.
    Result<std::vector<u8>> ref = platform::read_file(target, patch_text_limit);
    std::string text;
    if (ref) text.assign(ref.value().begin(), ref.value().end());
    if (!is_valid_utf8(text)) return Error{fmt::format("the reference of {} is not text", rel)};
    std::optional<std::string> made = apply_hunks(text, hunks.value());
    if (!made) return Error{fmt::format("bad patch data for {}", rel)};
    const std::span<const u8> bytes(reinterpret_cast<const u8*>(made->data()), made->size());
    if (content_hash(bytes) != entry.hash)
        return Error{fmt::format("patch verification failed for {} (reference changed?)", rel)};
    Result<int> fd = open_target(target, entry.rel);
    if (!fd) return fd.error();
    Result<void> w = write_all(fd.value(), bytes.data(), bytes.size());
    if (::close(fd.value()) != 0 && w && errno != EINTR) w = Error{errno_text(errno)};
    if (!w) return write_error(entry.rel, w.error().text);
    return {};
}

Result<void> restore_blob(const ZipReader& reader,
                          const std::map<std::string, u64, std::less<>>& names,
                          const PatchEntry& entry, std::size_t i, const fs::path& target,
                          std::vector<u8>& buf) {
    const std::string rel = shown_rel(entry.rel);
    Result<OpenEntry> e = open_named(reader, names, fmt::format("b/{}", i));
    if (!e) return Error{fmt::format("patch blob {}: {}", rel, e.error().text)};
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec); // a failure shows when the file is made
    Result<int> fd = open_target(target, entry.rel);
    if (!fd) return fd.error();
    ContentHasher h;
    u64 total = 0;
    Result<void> r;
    for (;;) {
        Result<std::size_t> n = read_full(e.value().stream, buf.data(), buf.size());
        if (!n) {
            r = step_error("read blob", n.error().text);
            break;
        }
        if (n.value() == 0) break;
        total += n.value();
        if (total > e.value().size) {
            r = step_error("read blob", longer_than_recorded);
            break;
        }
        h.write(buf.data(), n.value());
        if (Result<void> w = write_all(fd.value(), buf.data(), n.value()); !w) {
            r = write_error(entry.rel, w.error().text);
            break;
        }
        if (n.value() < buf.size()) break;
    }
    if (::close(fd.value()) != 0 && r && errno != EINTR)
        r = write_error(entry.rel, errno_text(errno));
    if (!r) return r;
    if (h.finish() != entry.hash)
        return Error{fmt::format("patch verification failed for {}", rel)};
    return {};
}

Result<void> apply_patch(const fs::path& patch, const fs::path& target, JobProgress& progress,
                         const VersionArchiveSetup& setup) {
    bool opened = false;
    Result<ZipReader> reader = ZipReader::open(patch, &opened);
    if (!reader) return step_error(opened ? "read patch" : "open patch", reader.error().text);
    const std::map<std::string, u64, std::less<>> names = entries_by_name(reader.value());
    Result<OpenEntry> m = open_named(reader.value(), names, "manifest.json");
    if (!m) return step_error("patch manifest", m.error().text);
    Result<PatchManifest> manifest = read_patch_manifest(capped_source(m.value()));
    if (!manifest) return step_error("parse manifest", manifest.error().text);
    std::vector<u8> buf(256 * 1024); // a multiple of 8: pieces hash as the whole
    const std::vector<PatchEntry>& entries = manifest.value().entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PatchEntry& entry = entries[i];
        if (setup.before_entry) setup.before_entry(entry.rel);
        if (progress.cancel.load()) return Error{"cancelled"};
        std::optional<std::vector<std::string>> pieces = patch_path_pieces(entry.rel);
        if (!pieces) return Error{fmt::format("unsafe path in patch: {}", shown_rel(entry.rel))};
        fs::path at = target;
        for (const std::string& p : *pieces) at /= p;
        switch (entry.kind) {
        case PatchKind::Removed:
            // Maybe not there at all; a folder is not removed.
            (void)::unlink(at.c_str());
            break;
        case PatchKind::Text:
            if (Result<void> r = restore_text(reader.value(), names, entry, i, at); !r) return r;
            break;
        case PatchKind::Added:
        case PatchKind::Binary:
            if (Result<void> r = restore_blob(reader.value(), names, entry, i, at, buf); !r)
                return r;
            break;
        }
    }
    return {};
}

} // namespace

Result<void> rebuild_from_patch(const fs::path& patch, const fs::path& reference,
                                const fs::path& target, JobProgress& progress,
                                const VersionArchiveSetup& setup) {
    // What already stands at the target is never this copy's to remove.
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0)
        return Error{fmt::format("destination already exists: {}", path_text(target))};
    Result<void> r = copy_folder(reference, target, {}, progress);
    if (r) r = apply_patch(patch, target, progress, setup);
    if (!r) (void)platform::remove_tree(target);
    return r;
}

Result<Project> restore_patch(const fs::path& folder, Project project, std::size_t index,
                              JobProgress& progress, const VersionArchiveSetup& setup) {
    if (index >= project.versions.size()) return Error{"version not found"};
    Version& v = project.versions[index];
    if (!v.patched) return Error{"this version is not a patch"};
    const std::string dir = v.dir_name;
    const std::string patch_name = v.patch.empty() ? dir + ".patch.zip" : v.patch;
    const std::optional<fs::path> ppath = version_child_path(folder, patch_name);
    std::optional<platform::EntryStatus> pstatus;
    if (ppath) pstatus = platform::entry_status(*ppath);
    if (!pstatus || pstatus->kind != platform::StrictKind::File)
        return Error{
            fmt::format("the patch file is missing: {}",
                        path_text(ppath ? *ppath : fs::path(folder.string() + "/" + patch_name)))};
    const std::optional<fs::path> rpath = version_child_path(folder, v.patch_base);
    std::optional<platform::EntryStatus> rstatus;
    if (rpath) rstatus = platform::entry_status(*rpath);
    if (!rstatus || rstatus->kind != platform::StrictKind::Folder)
        return Error{fmt::format(
            "the reference version \"{}\" must be present to restore (restore it first)",
            v.patch_base)};
    const std::optional<fs::path> vpath = version_child_path(folder, dir);
    // A name that is no plain folder name ("", "..") is looked at as it joins, never used.
    const fs::path looked_at = vpath ? *vpath : fs::path(folder.string() + "/" + dir);
    struct stat st {};
    if (::lstat(looked_at.c_str(), &st) == 0)
        return Error{fmt::format("a folder named \"{}\" already exists", dir)};
    const std::optional<fs::path> tmp = version_child_path(folder, "." + dir + ".restore.tmp");
    if (!vpath || !tmp)
        return Error{fmt::format("finalize restore: \"{}\" is not a folder name", dir)};

    (void)platform::remove_tree(*tmp); // an earlier attempt's; the copy fails when it stays
    if (Result<void> r = rebuild_from_patch(*ppath, *rpath, *tmp, progress, setup); !r)
        return r.error();
    if (int err = platform::rename_no_replace(*tmp, *vpath)) {
        (void)platform::remove_tree(*tmp);
        return sys_error("finalize restore", err);
    }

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
    project.last_scanned = unix_now();
    if (Result<void> w = write_project_with(setup, folder, project); !w) return w.error();
    (void)setup.trash(*ppath); // refused: the patch stays beside the restored folder
    return project;
}

ProjectJob spawn_restore_patch(fs::path folder, Project project, std::size_t index) {
    return spawn_version_job("Restoring patch", std::move(folder), std::move(project), index,
                             restore_patch);
}

} // namespace twk
