// Archive and extract a version. The version folder is walked through open folders, never by
// path, and only what the walk sees as a regular file or a folder is taken; the archive is
// read back before anything is removed, and counted the way extraction will take it, so a
// folder goes to the Trash only when every one of its files comes back.
#include "archive/version_archive.hpp"

#include "archive/entry_names.hpp"
#include "archive/zip_reader.hpp"
#include "base/utf8.hpp"
#include "base/worker_pool.hpp"
#include "core/file_ops.hpp"
#include "core/text.hpp"
#include "platform/trash.hpp"
#include "projects/copy_folder.hpp"
#include "projects/project_job.hpp"
#include "projects/project_json.hpp"
#include "projects/version_scan.hpp"
#include "scan/scan.hpp"


#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace twk {

namespace fs = std::filesystem;
using platform::OpenFolder;
using platform::StrictKind;

namespace {

// A name is shown as the text it was joined to the folder with ("/abs" would replace the folder
// if joined as a path).
fs::path shown(const fs::path& folder, std::string_view name) {
    return fs::path(folder.string() + "/" + std::string(name));
}

} // namespace

std::string errno_text(int err) {
    return std::strerror(err != 0 ? err : EIO);
}

Result<PartFile> create_part_file(const OpenFolder& folder, const std::string& part,
                                  std::string_view step) {
    // A failure shows when the new one is made.
    (void)platform::remove_file_in(folder, part);
    std::optional<platform::WriteFile> out =
        platform::create_file_in(folder, part, platform::NewFile::MustNotExist);
    if (!out) return sys_error(step, errno);
    std::optional<platform::EntryStatus> made = platform::status_of(*out);
    if (!made) {
        const int err = errno ? errno : EIO;
        out.reset();
        (void)platform::remove_file_in(folder, part);
        return sys_error(step, err);
    }
    return PartFile{std::move(*out), *made};
}

Result<void> write_project_with(const VersionArchiveSetup& setup,
                                const OpenFolder& project_folder, const fs::path& folder,
                                const Project& project) {
    if (setup.write_project) return setup.write_project(folder, project);
    return write_project_json_in(project_folder, project);
}

Result<OpenFolder> open_project_folder(const fs::path& folder) {
    std::optional<OpenFolder> held = platform::open_folder(folder.native());
    if (!held) return sys_error("open project folder", errno ? errno : EIO);
    return std::move(*held);
}

Result<void> trash_stored_folder(const VersionArchiveSetup& setup, const OpenFolder& project_folder,
                                 const fs::path& folder, const Project& previous,
                                 const std::string& dir, std::optional<OpenFolder>& vfolder,
                                 std::string_view changed, const StoredCheck& same_as_stored) {
    Result<void> trashed = Error{std::string(changed)};
    std::optional<platform::EntryStatus> now = platform::entry_status_in(project_folder, dir);
    if (vfolder && now && now->kind == StrictKind::Folder &&
        now->identity == folder_identity(*vfolder) && same_as_stored(*vfolder)) {
        const platform::FileIdentity expected = folder_identity(*vfolder);
        // What was stored is on the disk before the folder it came from goes: the stored file's
        // name in the project folder, and project.json's in ".twk", where it was renamed in.
        (void)platform::sync_folder(project_folder);
        if (std::optional<OpenFolder> meta = platform::open_child_folder(project_folder, ".twk"))
            (void)platform::sync_folder(*meta);
        const OpenFolder& held = *vfolder;
        trashed = setup.trash({project_folder, dir, expected, shown(folder, dir),
                               [&] { return same_as_stored(held); }, std::string(changed)});
    }
    vfolder.reset();
    if (!trashed) {
        // Back to live; when even that write fails, the next versions scan finds the folder and
        // makes the version live again.
        (void)write_project_with(setup, project_folder, folder, previous);
        return step_error("could not recycle the original folder", trashed.error().text);
    }
    return {};
}

namespace {

u64 largest_file(const Node& tree) {
    u64 most = 0;
    std::vector<const Node*> stack{&tree};
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        for (const Node& c : n->children) {
            if (c.is_dir) stack.push_back(&c);
            else most = std::max(most, c.size);
        }
    }
    return most;
}

} // namespace

std::vector<std::pair<std::string, u64>> files_of_tree(const Node& tree) {
    std::vector<std::pair<std::string, u64>> out;
    struct Frame {
        const Node* node;
        std::string prefix;
    };
    std::vector<Frame> stack{{&tree, std::string()}};
    while (!stack.empty()) {
        Frame f = std::move(stack.back());
        stack.pop_back();
        for (const Node& c : f.node->children) {
            std::string rel = f.prefix + std::string(on_disk_name(c));
            if (c.is_dir) stack.push_back({&c, rel + "/"});
            else out.emplace_back(std::move(rel), c.size);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

ProjectJob spawn_version_job(std::string_view label, fs::path folder, Project project,
                             std::size_t index, VersionJobBody body) {
    std::optional<u64> total;
    if (index < project.versions.size()) total = project.versions[index].size;
    auto shared = std::make_shared<Project>(std::move(project));
    fs::path where = folder;
    return spawn_project_worker(
        label, std::move(where), total, false,
        [shared, folder = std::move(folder), index, body](JobProgress& progress) -> ProjectJobMsg {
            // Under the project's lock, as every project job.
            return run_locked_worker(
                folder, project_busy_wait,
                [&](JobProgress& p) { return body(folder, std::move(*shared), index, p, {}); },
                progress);
        });
}

namespace {

// What extraction will make of the entries of our own archive: the entries it takes as files,
// each target once, and each name exactly the file's path (no "\" read as a separator), with no
// file standing where another needs a folder.
u64 files_that_come_back(const std::vector<ZipEntryInfo>& entries) {
    std::set<std::string> targets;
    for (const ZipEntryInfo& e : entries) {
        if (e.has_nul || is_folder_entry_name(e.name)) continue;
        std::optional<std::vector<std::string>> parts = safe_entry_components(e.name);
        if (!parts || parts->empty()) continue;
        std::string joined;
        for (const std::string& p : *parts) joined += (joined.empty() ? "" : "/") + p;
        if (joined != e.name) continue;
        targets.insert(std::move(joined));
    }
    u64 good = 0;
    for (const std::string& t : targets) {
        bool below_file = false;
        for (std::size_t at = t.find('/'); at != std::string::npos && !below_file;
             at = t.find('/', at + 1))
            below_file = targets.count(t.substr(0, at)) > 0;
        if (!below_file) ++good;
    }
    return good;
}

} // namespace

Result<void> verify_archive(const OpenFolder& folder, const std::string& name, u64 written,
                            const std::optional<platform::FileIdentity>& expected,
                            std::vector<std::pair<std::string, u64>>* stored) {
    std::optional<platform::ReadOnlyFile> file = platform::open_regular_file_in(folder, name);
    if (!file) return sys_error("verify open", errno ? errno : EIO);
    if (expected && file->identity() != *expected)
        return Error{"verify open: the archive was replaced while it was written"};
    Result<ZipReader> reader = ZipReader::open(std::move(*file));
    if (!reader) return step_error("verify read", reader.error().text);
    std::vector<ZipEntryInfo> entries;
    for (u64 i = 0; i < reader.value().count(); ++i) {
        Result<ZipEntryInfo> info = reader.value().entry(i);
        if (!info) return step_error("verify entry", info.error().text);
        Result<ZipEntryStream> stream = reader.value().open_entry(i);
        if (!stream) return step_error("verify entry", stream.error().text);
        entries.push_back(std::move(info).value());
    }
    const u64 found = files_that_come_back(entries);
    if (found != written)
        return Error{fmt::format("archive verification failed ({} of {} files)", found, written)};
    if (stored) {
        stored->clear();
        for (const ZipEntryInfo& e : entries)
            if (!is_folder_entry_name(e.name)) stored->emplace_back(e.name, e.size);
        std::sort(stored->begin(), stored->end());
    }
    return {};
}

Result<void> trash_checked(const TrashTarget& target) {
    std::optional<platform::EntryStatus> now = platform::entry_status_in(target.folder, target.name);
    if (!now) return sys_error("trash", errno ? errno : EIO);
    if (std::optional<std::string> refusal = trash_refusal(*now)) return Error{*refusal};
    platform::TrashedEntry where;
    if (Result<void> r = platform::trash_entry_in(target.folder, target.name, target.expected, &where);
        !r)
        return r;
    if (!target.still_stored || target.still_stored()) return {};
    if (where.name.empty() ||
        platform::untrash_entry(where, target.folder, target.name, target.expected) != 0)
        return Error{target.changed + "; the folder is in the Trash"};
    return Error{target.changed};
}

Result<void> zip_folder(ZipWriter& writer, const OpenFolder& folder, const fs::path& path,
                        const std::string& prefix, JobProgress& progress, u64& count,
                        const VersionArchiveSetup& setup) {
    errno = 0;
    std::optional<std::vector<platform::StrictEntry>> listing = platform::list_folder_strict(folder);
    if (!listing) return sys_error(fmt::format("read {}", path.string()), errno ? errno : EIO);
    for (const platform::StrictEntry& e : *listing) {
        if (progress.cancel.load()) return Error{"cancelled"};
        if (e.kind == StrictKind::Link || e.kind == StrictKind::Other) continue;
        const std::string name = lossy_utf8(e.name);
        const std::string entry = prefix.empty() ? name : fmt::format("{}/{}", prefix, name);
        if (setup.before_entry) setup.before_entry(entry);
        const fs::path child = path / e.name;
        if (e.kind == StrictKind::Folder) {
            bool refused = false;
            errno = 0;
            std::optional<OpenFolder> sub = platform::open_child_folder(folder, e.name, &refused);
            const int err = errno;
            // Mounted, gone or no longer a folder: not part of the version, as the scan sees it.
            if (!sub && !refused) continue;
            if (!sub) return sys_error(fmt::format("read {}", child.string()), err ? err : EIO);
            if (Result<void> r = zip_folder(writer, *sub, child, entry, progress, count, setup); !r)
                return r;
            continue;
        }
        errno = 0;
        std::optional<platform::ReadOnlyFile> file = platform::open_regular_file_in(folder, e.name);
        if (!file) return Error{fmt::format("open {}: {}", child.string(), errno_text(errno))};
        const u64 size = file->stamp().size;
        auto shared = std::make_shared<const platform::ReadOnlyFile>(std::move(*file));
        if (Result<void> r = writer.add_file(entry, {std::move(shared), size}); !r) return r;
        ++count;
    }
    return {};
}

Result<Project> archive_version(const fs::path& folder, Project project, std::size_t index,
                                JobProgress& progress, const VersionArchiveSetup& setup) {
    if (index >= project.versions.size()) return Error{"version not found"};
    Version& v = project.versions[index];
    if (v.archived) return Error{"this version is already archived"};
    Result<OpenFolder> held = open_project_folder(folder);
    if (!held) return held.error();
    const OpenFolder& project_folder = held.value();
    const std::string dir = v.dir_name;
    std::optional<OpenFolder> vfolder;
    if (is_version_child_name(dir)) vfolder = platform::open_child_folder(project_folder, dir);
    if (!vfolder) return Error{fmt::format("the version folder is missing: {}", shown(folder, dir).string())};
    const std::string zip_name = dir + ".zip";
    const std::string part = "." + zip_name + ".part";
    if (platform::entry_status_in(project_folder, zip_name))
        return Error{fmt::format("an archive named \"{}\" already exists", zip_name)};
    // A file too large for an entry fails the job before anything is written.
    {
        JobProgress quiet;
        if (largest_file(scan_held_folder(*vfolder, std::string(), quiet)) > setup.limits.entry_size)
            return step_error("write entry", zip_size_refusal(setup.limits.entry_size));
    }
    Result<PartFile> out = create_part_file(project_folder, part, "create archive");
    if (!out) return out.error();
    const platform::EntryStatus made = out.value().made;

    u64 count = 0;
    std::vector<std::pair<std::string, u64>> stored;
    Result<void> written = [&]() -> Result<void> {
        ZipWriterOptions options;
        options.cancel = &progress.cancel;
        options.limits = setup.limits;
        options.workers = setup.workers;
        options.on_stored = [&progress](u64 size) {
            progress.files.fetch_add(1);
            progress.bytes.fetch_add(size);
        };
        ZipWriter writer(std::move(out.value().file), std::move(options));
        if (Result<void> r = zip_folder(writer, *vfolder, shown(folder, dir), "", progress, count, setup); !r)
            return r;
        if (Result<void> r = writer.finish(); !r) return r;
        return verify_archive(project_folder, part, count, made.identity, &stored);
    }();
    if (!written) {
        (void)platform::remove_file_in(project_folder, part);
        return written.error();
    }
    if (int err = platform::rename_held_in(project_folder, part, zip_name, made.identity)) {
        (void)platform::remove_file_in(project_folder, part);
        if (err == ESTALE) return Error{replaced_while_written_text};
        return sys_error("finalize archive", err);
    }

    // The record says archived before the folder goes: a project file that cannot be written
    // then leaves the folder in place, and the version stays live.
    const Project previous = project;
    v.archived = true;
    v.archive = zip_name;
    v.is_current = false;
    project.last_scanned = unix_now();
    if (Result<void> r = write_project_with(setup, project_folder, folder, project); !r)
        return r.error();
    // The archive's files must be the folder's: a folder inside swapped for a link while it was
    // read (links are not stored) would otherwise go to the Trash with files the archive lacks.
    const StoredCheck same_as_stored = [&stored](const OpenFolder& vf) {
        JobProgress quiet;
        return files_of_tree(scan_held_folder(vf, std::string(), quiet)) == stored;
    };
    if (Result<void> r = trash_stored_folder(setup, project_folder, folder, previous, dir, vfolder,
                                             "the folder changed while it was archived",
                                             same_as_stored);
        !r)
        return r.error();
    return project;
}

namespace {

std::string joined(const std::vector<std::string>& parts, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += (i ? "/" : "") + parts[i];
    return out;
}

// Creates the file the components `parts` name below `root`, its missing folders first (their
// failures left to the file's creation), never through a link or out of `root`.
std::optional<platform::WriteFile> create_file_below(const OpenFolder& root,
                                                     const std::vector<std::string>& parts,
                                                     platform::NewFile how) {
    const std::string rel = joined(parts, parts.size());
    if (std::optional<platform::WriteFile> file = platform::create_file_below(root, rel, how))
        return file;
    if (errno != ENOENT || parts.size() == 1) return std::nullopt;
    std::optional<OpenFolder> parent = platform::make_folders_below(root, joined(parts, parts.size() - 1));
    if (!parent) return std::nullopt;
    return platform::create_file_in(*parent, parts.back(), how);
}

// Creates the folder of a folder entry and its missing parents; failures are not told.
void make_folder_entry(const OpenFolder& root, const std::vector<std::string>& parts) {
    (void)platform::make_folders_below(root, joined(parts, parts.size()));
}

// What extraction makes of one entry.
struct EntryPlan {
    enum class Kind : u8 { Skip, Folder, File } kind = Kind::Skip;
    std::string name; // as the reader gives it
    std::vector<std::string> parts;
    u64 size = 0; // uncompressed
    // Where a file's data lies, when it can be read by offset (any thread, one reader).
    std::optional<ZipEntryData> data;
};

EntryPlan plan_entry(const ZipEntryInfo& e) {
    EntryPlan plan;
    plan.name = e.name;
    std::optional<std::vector<std::string>> parts;
    if (!e.has_nul) parts = safe_entry_components(e.name);
    const bool folder_entry = is_folder_entry_name(e.name);
    // A file must name something inside the folder, not the folder itself.
    if (!parts || (!folder_entry && parts->empty())) return plan;
    plan.kind = folder_entry ? EntryPlan::Kind::Folder : EntryPlan::Kind::File;
    plan.parts = std::move(*parts);
    plan.size = e.size;
    return plan;
}

// Creates the file of a File plan (its missing folders first, their failures left to the
// file's creation) and copies the entry's bytes into it.
Result<void> extract_file(const ZipReader& reader, u64 index, const EntryPlan& plan,
                          const OpenFolder& root, const fs::path& vpath, JobProgress& progress,
                          std::vector<char>& buf, platform::NewFile how) {
    Result<ZipEntryStream> stream =
        plan.data ? reader.open_entry_data(*plan.data) : reader.open_entry(index);
    if (!stream) return step_error("read entry", stream.error().text);
    std::optional<platform::WriteFile> file = create_file_below(root, plan.parts, how);
    if (!file) {
        const int err = errno;
        fs::path target = vpath;
        for (const std::string& p : plan.parts) target /= p;
        return Error{fmt::format("create {}: {}", target.string(), errno_text(err))};
    }
    u64 copied = 0;
    Result<void> r;
    for (;;) {
        Result<std::size_t> n = stream.value().read(buf.data(), buf.size());
        if (!n) {
            r = step_error("extract", n.error().text);
            break;
        }
        if (n.value() == 0) break;
        if (int err = platform::write_all(*file, buf.data(), n.value())) {
            r = sys_error("extract", err);
            break;
        }
        copied += n.value();
    }
    if (int err = platform::finish_file(*file, false); err && r) r = sys_error("extract", err);
    if (!r) return r;
    progress.files.fetch_add(1);
    progress.bytes.fetch_add(copied);
    return {};
}

// Files can be written in any order, with the same outcome as in index order, when no two
// name the same target and none stands where a folder is wanted.
bool order_free(const std::vector<EntryPlan>& plans) {
    std::set<std::string> files, folders;
    for (const EntryPlan& p : plans) {
        if (p.kind == EntryPlan::Kind::Skip) continue;
        const std::size_t dirs = p.kind == EntryPlan::Kind::File ? p.parts.size() - 1 : p.parts.size();
        for (std::size_t n = 1; n <= dirs; ++n) folders.insert(joined(p.parts, n));
        if (p.kind == EntryPlan::Kind::File && !files.insert(joined(p.parts, p.parts.size())).second)
            return false;
    }
    for (const std::string& f : files)
        if (folders.count(f)) return false;
    return true;
}

// Below this many files, threads cost more than they save.
constexpr std::size_t parallel_extract_files = 16;

// A thread takes files in runs of neighbours in index order, which mostly share a folder, so
// threads seldom create files in the same folder at once (each creation locks its folder). A
// run ends at this many files or once it holds this many bytes, so large files still spread.
constexpr std::size_t run_files = 32;
constexpr u64 run_bytes = u64{1} << 20;

// Where each run starts in `files`, and one past the last.
std::vector<std::size_t> runs_of(const std::vector<u64>& files, const std::vector<EntryPlan>& plans) {
    std::vector<std::size_t> starts;
    std::size_t count = 0;
    u64 bytes = 0;
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (k == 0 || count == run_files || bytes >= run_bytes) {
            starts.push_back(k);
            count = 0;
            bytes = 0;
        }
        ++count;
        bytes += plans[static_cast<std::size_t>(files[k])].size;
    }
    starts.push_back(files.size());
    return starts;
}

} // namespace

Result<void> extract_entries(const ZipReader& reader, const OpenFolder& root, const fs::path& vpath,
                             JobProgress& progress, u64& skipped, const VersionArchiveSetup& setup) {
    std::vector<char> buf(8192);
    std::vector<EntryPlan> plans;
    plans.reserve(static_cast<std::size_t>(reader.count()));
    std::size_t files = 0;
    bool by_offset = true; // every file's data can be read by offset
    for (u64 i = 0; i < reader.count(); ++i) {
        Result<ZipEntryInfo> info = reader.entry(i);
        if (!info) return step_error("read entry", info.error().text);
        plans.push_back(plan_entry(info.value()));
        EntryPlan& plan = plans.back();
        if (plan.kind == EntryPlan::Kind::Skip) ++skipped;
        if (plan.kind == EntryPlan::Kind::File) {
            ++files;
            plan.data = reader.entry_data(i);
            by_offset = by_offset && plan.data;
        }
    }
    const unsigned workers =
        setup.workers > 0 ? setup.workers
                          : std::max(1u, std::min(worker_pool_threads() + 1,
                                                  logical_processor_count().value_or(4)));
    if (workers == 1 || files < parallel_extract_files || !by_offset || !order_free(plans)) {
        for (u64 i = 0; i < reader.count(); ++i) {
            if (progress.cancel.load()) return Error{"cancelled"};
            const EntryPlan& plan = plans[static_cast<std::size_t>(i)];
            if (setup.before_entry) setup.before_entry(plan.name);
            if (plan.kind == EntryPlan::Kind::Skip) {
                // Still opened, as every entry is: a damaged local header fails here too.
                Result<ZipEntryStream> stream = reader.open_entry(i);
                if (!stream) return step_error("read entry", stream.error().text);
                continue;
            }
            if (plan.kind == EntryPlan::Kind::Folder) {
                make_folder_entry(root, plan.parts);
                continue;
            }
            // Entries of one name may follow each other: the last one is the file.
            if (Result<void> r = extract_file(reader, i, plan, root, vpath, progress, buf,
                                              platform::NewFile::Truncate);
                !r)
                return r;
        }
        return {};
    }

    // Folders first, in index order; then the files on several threads, all reading by offset
    // through the one reader, each taking the next run of files in index order.
    std::vector<u64> file_index;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (plans[i].kind == EntryPlan::Kind::Folder) make_folder_entry(root, plans[i].parts);
        if (plans[i].kind == EntryPlan::Kind::File) file_index.push_back(i);
    }
    const std::vector<std::size_t> runs = runs_of(file_index, plans);
    const std::size_t run_count = runs.size() - 1;
    const std::size_t threads = std::min<std::size_t>(workers, run_count);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex m;
    std::optional<std::pair<u64, Error>> first_failure;
    pool_for_each(threads, [&](std::size_t) {
        const auto failed = [&](u64 index, Error e) {
            std::lock_guard<std::mutex> lock(m);
            if (!first_failure || index < first_failure->first) first_failure.emplace(index, std::move(e));
            stop.store(true);
        };
        std::vector<char> piece(8192);
        for (;;) {
            const std::size_t run = next.fetch_add(1);
            if (run >= run_count) return;
            for (std::size_t at = runs[run]; at < runs[run + 1]; ++at) {
                if (stop.load()) return;
                if (progress.cancel.load()) {
                    stop.store(true);
                    return;
                }
                const u64 i = file_index[at];
                const EntryPlan& plan = plans[static_cast<std::size_t>(i)];
                if (setup.before_entry) setup.before_entry(plan.name);
                // No two files of one name here (order_free): each is new.
                Result<void> r = extract_file(reader, i, plan, root, vpath, progress, piece,
                                              platform::NewFile::MustNotExist);
                if (!r) {
                    failed(i, r.error());
                    return;
                }
            }
        }
    });
    if (first_failure) return first_failure->second;
    if (stop.load() || next.load() < run_count) return Error{"cancelled"};
    return {};
}

Result<Project> extract_version(const fs::path& folder, Project project, std::size_t index,
                                JobProgress& progress, const VersionArchiveSetup& setup) {
    if (index >= project.versions.size()) return Error{"version not found"};
    Version& v = project.versions[index];
    if (!v.archived) return Error{"this version is not archived"};
    const std::string dir = v.dir_name;
    const std::string name = v.archive.empty() ? dir + ".zip" : v.archive;
    Result<OpenFolder> held = open_project_folder(folder);
    if (!held) return held.error();
    const OpenFolder& project_folder = held.value();
    // "." and ".." always name a folder that is there.
    if (dir == "." || dir == ".." ||
        (is_version_child_name(dir) && platform::entry_status_in(project_folder, dir)))
        return Error{fmt::format("a folder named \"{}\" already exists", dir)};
    std::optional<platform::ReadOnlyFile> zip;
    if (is_version_child_name(name)) zip = platform::open_regular_file_in(project_folder, name);
    if (!zip)
        return Error{fmt::format("the archive file is missing: {}", shown(folder, name).string())};
    if (!is_version_child_name(dir))
        return Error{fmt::format("create folder: \"{}\" is not a folder name", dir)};
    const platform::FileIdentity zip_identity = zip->identity();
    Result<ZipReader> reader = ZipReader::open(std::move(*zip));
    if (!reader) return step_error("read archive", reader.error().text);

    // Written under a hidden name and renamed only once whole: a crash or a failure part way
    // never leaves a partial folder under the version's name.
    const std::string tmp = "." + dir + ".extract.tmp";
    if (Result<void> r = platform::remove_tree_in(project_folder, tmp, shown(folder, tmp).string()); !r)
        return r.error();
    std::optional<OpenFolder> root = platform::make_child_folder(project_folder, tmp, 0755);
    if (!root) return sys_error("create folder", errno ? errno : EIO);
    const platform::FileIdentity made = platform::folder_identity(*root);
    u64 skipped = 0;
    Result<void> r = extract_entries(reader.value(), *root, shown(folder, dir), progress, skipped, setup);
    // The files carry the version's time, not the time of their extraction: the version keeps
    // its place in the history.
    if (r)
        if (int err = keep_version_time(*root, v.mtime)) r = sys_error("extract", err);
    if (r) {
        // Every file on the disk before the folder takes the version's name and the archive
        // may go to the Trash.
        if (int err = platform::sync_file_system(*root)) r = sys_error("extract", err);
    }
    root.reset();
    if (r) {
        if (int err = platform::rename_held_in(project_folder, tmp, dir, made)) {
            r = err == EEXIST || err == ENOTEMPTY
                    ? Error{fmt::format("a folder named \"{}\" already exists", dir)}
                : err == ESTALE ? Error{replaced_while_written_text}
                                : sys_error("create folder", err);
        }
    }
    if (!r) {
        (void)platform::remove_tree_in(project_folder, tmp, shown(folder, tmp).string());
        return r.error();
    }
    (void)platform::sync_folder(project_folder);
    // An archive with entries left out keeps what only it holds.
    if (skipped == 0)
        (void)setup.trash({project_folder, name, zip_identity, shown(folder, name)});

    JobProgress quiet;
    const Version previous = v;
    ScannedVersion scanned = scan_version_folder(folder, dir, &previous, quiet);
    v = std::move(scanned.version);
    v.archive.clear();
    v.archived = false;
    v.inferred_detached = previous.inferred_detached;
    project.last_scanned = unix_now();
    if (Result<void> w = write_project_with(setup, project_folder, folder, project); !w)
        return w.error();
    return project;
}

ProjectJob spawn_archive_version(fs::path folder, Project project, std::size_t index) {
    return spawn_version_job("Archiving", std::move(folder), std::move(project), index,
                             archive_version);
}

ProjectJob spawn_extract_version(fs::path folder, Project project, std::size_t index) {
    return spawn_version_job("Extracting", std::move(folder), std::move(project), index,
                             extract_version);
}

} // namespace twk
