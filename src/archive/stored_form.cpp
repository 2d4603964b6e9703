// Counting what a stored form drops. The version folder is walked as the archive walks it
// (held folders, the strict listing, links never followed, mounted folders left out), and for a
// patch the reference is looked at as the restore's copy of it will be: a path the version has
// comes back only as the reference's entry at that path.
#include "archive/stored_form.hpp"

#include "archive/version_archive.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "base/worker_pool.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "projects/project_json.hpp"
#include "platform/fs.hpp"
#include "scan/ignore_rules.hpp"
#include "scan/scan.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>

namespace twk {

namespace fs = std::filesystem;
using platform::OpenFolder;
using platform::StrictKind;

namespace {

void note(LostItems& items, std::string rel) {
    ++items.count;
    if (items.first.size() < lost_paths_named) items.first.push_back(lossy_utf8(rel));
}

constexpr u32 exec_bits = 0111;

// A regular file of the version as the walk met it.
struct WalkedFile {
    std::string rel; // the names' bytes, "/" between them
    u64 size = 0;
    u32 mode = 0;
};

// What the walk of the version finds: its files, links and folders with no file below, in the
// order of the strict listing (names sorted by their bytes), depth first.
struct Walked {
    std::vector<WalkedFile> files;
    std::vector<std::string> links;
    std::vector<std::string> fileless; // every folder without a file below, inner ones first
};

// Walks `folder` (at `path`, for messages); true when a regular file lies below it.
Result<bool> walk(const OpenFolder& folder, const fs::path& path, const std::string& prefix,
                  JobProgress& progress, Walked& out) {
    errno = 0;
    std::optional<std::vector<platform::StrictEntry>> listing = platform::list_folder_strict(folder);
    if (!listing) return sys_error(fmt::format("read {}", path_text(path)), errno ? errno : EIO);
    bool has_file = false;
    for (const platform::StrictEntry& e : *listing) {
        if (progress.cancel.load()) return Error{"cancelled"};
        std::string rel = prefix.empty() ? e.name : prefix + "/" + e.name;
        switch (e.kind) {
        case StrictKind::Link:
            out.links.push_back(std::move(rel));
            break;
        case StrictKind::Other:
            break;
        case StrictKind::Folder: {
            bool refused = false;
            errno = 0;
            std::optional<OpenFolder> sub = platform::open_child_folder(folder, e.name, &refused);
            const int err = errno;
            // Mounted, gone or no longer a folder: not part of the version, as the archive and
            // the patch's scan leave it out.
            if (!sub && !refused) break;
            if (!sub) return sys_error(fmt::format("read {}", path_text(path / e.name)), err ? err : EIO);
            Result<bool> below = walk(*sub, path / e.name, rel, progress, out);
            if (!below) return below.error();
            if (below.value())
                has_file = true;
            else
                out.fileless.push_back(std::move(rel));
            break;
        }
        case StrictKind::File: {
            std::optional<platform::EntryStatus> st = platform::entry_status_in(folder, e.name);
            // Gone since the listing, or no longer a file: not there to be stored either.
            if (!st || st->kind != StrictKind::File) break;
            has_file = true;
            progress.files.fetch_add(1);
            progress.bytes.fetch_add(st->stamp.size);
            out.files.push_back({std::move(rel), st->stamp.size, st->mode});
            break;
        }
        }
    }
    return has_file;
}

// The outermost of the folders without a file below that `dropped` keeps: one whose parent is
// dropped too is named by its parent.
std::vector<std::string> outermost(const std::vector<std::string>& fileless,
                                   const std::function<bool(const std::string&)>& dropped) {
    std::unordered_set<std::string> gone;
    for (const std::string& rel : fileless)
        if (dropped(rel)) gone.insert(rel);
    std::vector<std::string> out;
    // The walk gives inner folders first; the list goes out in the walk's order of the outer.
    for (const std::string& rel : fileless) {
        if (!gone.count(rel)) continue;
        const std::size_t slash = rel.rfind('/');
        if (slash != std::string::npos && gone.count(rel.substr(0, slash))) continue;
        out.push_back(rel);
    }
    return out;
}

// Whether two open files hold the same bytes, read in pieces; false when a read fails.
bool same_bytes(const platform::ReadOnlyFile& a, const platform::ReadOnlyFile& b) {
    constexpr std::size_t piece = 256 * 1024;
    thread_local std::vector<char> x(piece), y(piece);
    for (u64 at = 0;;) {
        std::optional<std::size_t> ga = platform::read_at(a, at, x.data(), piece);
        std::optional<std::size_t> gb = platform::read_at(b, at, y.data(), piece);
        if (!ga || !gb || *ga != *gb || std::memcmp(x.data(), y.data(), *ga) != 0) return false;
        if (*ga < piece) return true;
        at += *ga;
    }
}

Result<StoredFormLosses> archive_losses(const OpenFolder& version, const fs::path& vpath,
                                        JobProgress& progress) {
    Walked w;
    if (Result<bool> r = walk(version, vpath, std::string(), progress, w); !r) return r.error();
    StoredFormLosses out;
    for (std::string& rel : w.links) note(out.links, std::move(rel));
    for (std::string& rel : outermost(w.fileless, [](const std::string&) { return true; }))
        note(out.empty_folders, std::move(rel));
    for (WalkedFile& f : w.files)
        if (f.mode & exec_bits) note(out.executables, std::move(f.rel));
    return out;
}

Result<StoredFormLosses> patch_losses(const OpenFolder& version, const fs::path& vpath,
                                      const OpenFolder& reference, JobProgress& progress) {
    Walked w;
    if (Result<bool> r = walk(version, vpath, std::string(), progress, w); !r) return r.error();
    if (progress.cancel.load()) return Error{"cancelled"};
    // The version's ignore files decide what the patch leaves out of it, as the job decides.
    JobProgress quiet;
    const Node tree = scan_held_folder(version, std::string(), quiet);
    std::vector<IgnoreMatcher> rules;
    collect_ignore_matchers(vpath, tree, rules, nullptr, &version);
    sort_ignore_matchers(rules);
    auto ignored = [&](const std::string& rel, bool is_dir) {
        return ignored_by_matchers(rules, join_slash_path(vpath, rel), is_dir);
    };

    // What each file comes back as: the reference's file at its path, or nothing. Left-out
    // files are compared with it on the pool.
    struct Fate {
        bool meta = false, left_out = false, lost = false;
        std::optional<u32> reference_mode; // the reference's file there, when it is one
    };
    std::vector<Fate> fates(w.files.size());
    pool_for_each(w.files.size(), [&](std::size_t i) {
        if (progress.cancel.load()) return;
        const WalkedFile& f = w.files[i];
        Fate& fate = fates[i];
        fate.meta = has_meta_component(f.rel);
        fate.left_out = fate.meta || ignored(f.rel, false);
        std::optional<platform::ReadOnlyFile> ref = platform::open_regular_file_below(reference, f.rel);
        if (ref) fate.reference_mode = ref->status().mode;
        if (!fate.left_out) return;
        // The restore gives the reference's copy, so the version's own is lost unless the two
        // are the same bytes; one that cannot be read to tell is taken as lost.
        if (!ref || ref->stamp().size != f.size) {
            fate.lost = true;
            return;
        }
        std::optional<platform::ReadOnlyFile> mine = platform::open_regular_file_below(version, f.rel);
        fate.lost = !mine || !same_bytes(*mine, *ref);
    });
    if (progress.cancel.load()) return Error{"cancelled"};

    StoredFormLosses out;
    for (std::size_t i = 0; i < w.files.size(); ++i) {
        const WalkedFile& f = w.files[i];
        const Fate& fate = fates[i];
        if (fate.lost) {
            note(fate.meta ? out.repository : out.ignored, f.rel);
            continue;
        }
        // Whatever the patch stores, the file comes back with the mode of the reference's copy
        // (written over it), or as a new file without an executable bit.
        const u32 back = fate.reference_mode ? *fate.reference_mode & exec_bits : 0;
        if ((f.mode & exec_bits) != 0 && (f.mode & exec_bits) != back) note(out.executables, f.rel);
    }
    for (std::string& rel : w.links) note(out.links, std::move(rel));
    // A folder the reference has comes back with its copy, also in a left-out place.
    const auto dropped = [&](const std::string& rel) {
        return !platform::open_folder_below(reference, rel).has_value();
    };
    for (std::string& rel : outermost(w.fileless, dropped)) note(out.empty_folders, std::move(rel));
    return out;
}

} // namespace

std::vector<LossLine> loss_lines(const StoredFormLosses& losses) {
    const std::pair<const LostItems*, const char*> kinds[] = {
        {&losses.repository, "{} file(s) in .git folders that differ from the reference's"},
        {&losses.ignored, "{} ignored file(s) that differ from the reference's"},
        {&losses.links, "{} symbolic link(s)"},
        {&losses.empty_folders, "{} empty folder(s)"},
        {&losses.executables, "{} executable file(s), back without their executable bit"},
    };
    std::vector<LossLine> out;
    for (const auto& [items, text] : kinds) {
        if (items->count == 0) continue;
        out.push_back({.text = fmt::format(fmt::runtime(text), format_thousands(items->count)),
                       .paths = items->first,
                       .more = items->count - items->first.size()});
    }
    return out;
}

Result<StoredFormLosses> count_stored_form_losses(const fs::path& folder, const Project& project,
                                                  std::size_t index, StoredForm form,
                                                  JobProgress& progress) {
    if (index >= project.versions.size()) return Error{"version not found"};
    Result<OpenFolder> held = open_project_folder(folder);
    if (!held) return held.error();
    const std::string& dir = project.versions[index].dir_name;
    const fs::path vpath = fs::path(folder.string() + "/" + dir);
    std::optional<OpenFolder> version;
    if (is_version_child_name(dir)) version = platform::open_child_folder(held.value(), dir);
    if (!version)
        return Error{fmt::format("the version folder is missing: {}", path_text(vpath))};
    if (form == StoredForm::Archive) return archive_losses(*version, vpath, progress);
    const ParentLink link = project.parent_link(index);
    if (link.kind == ParentLinkKind::None)
        return Error{"this version has no reference (parent) to patch against"};
    const std::string& ref_dir = project.versions[link.parent].dir_name;
    std::optional<OpenFolder> reference;
    if (is_version_child_name(ref_dir))
        reference = platform::open_child_folder(held.value(), ref_dir);
    if (!reference) return Error{"the reference version's folder must be present (restore it first)"};
    return patch_losses(*version, vpath, *reference, progress);
}

StoredFormCheck spawn_stored_form_check(fs::path folder, Project project, std::size_t index,
                                        StoredForm form) {
    auto progress = std::make_shared<JobProgress>();
    auto [tx, rx] = make_channel<Result<StoredFormLosses>>();
    spawn_job_thread(
        "twk-stored-form",
        [tx, progress, folder = std::move(folder), project = std::move(project), index, form] {
            Result<StoredFormLosses> r =
                count_stored_form_losses(folder, project, index, form, *progress);
            progress->done.store(true);
            tx.send(std::move(r));
        },
        [tx, progress](const std::string& why) {
            progress->done.store(true);
            tx.send(Error{why});
        });
    return {std::move(rx), std::move(progress)};
}

} // namespace twk
