// Version folders, one version's scan and the versions scan with parent inference.
#include "projects/version_scan.hpp"

#include "base/utf8.hpp"
#include "base/worker_pool.hpp"
#include "core/key_value.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/clock.hpp"
#include "platform/fs.hpp"
#include "projects/lineage.hpp"
#include "projects/project_json.hpp"
#include "scan/scan.hpp"

#include <fmt/format.h>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace twk {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t version_ini_limit = 65536;
constexpr float detached_below = 0.3f;
constexpr float clearly_more_alike = 0.1f;
constexpr std::size_t versions_walked_at_once = 4;

bool is_blank(std::string_view s) {
    return trim_white_space(s).empty();
}

// What a crash can leave of the program's own work inside a project folder.
bool is_unfinished_copy(std::string_view name) {
    if (!name.starts_with('.')) return false;
    for (std::string_view suffix : {".part", ".restore.tmp", ".extract.tmp"})
        if (name.size() > 1 + suffix.size() && name.ends_with(suffix)) return true;
    return false;
}

struct ZipTotals {
    u64 bytes = 0;
    u64 files = 0;
};

// The uncompressed bytes and the number of file entries of a zip archive; nothing when it cannot
// be opened or an entry cannot be read.
std::optional<ZipTotals> zip_totals(const fs::path& path) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!za) return std::nullopt;
    std::optional<ZipTotals> out = ZipTotals{};
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
            !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) {
            out.reset();
            break;
        }
        const std::string_view name(st.name);
        if (name.ends_with('/')) continue; // a folder entry
        out->bytes = st.size > ~u64{0} - out->bytes ? ~u64{0} : out->bytes + st.size;
        ++out->files;
    }
    zip_discard(za);
    if (n < 0) return std::nullopt;
    return out;
}

// A stored version whose folder is gone, as the scan keeps it.
Version kept_stored_version(const fs::path& folder, Version v, u64 now) {
    if (v.patched) {
        v.patched = true;
        if (v.scanned == 0) v.scanned = now;
        return v;
    }
    const std::string archive = v.archive.empty() ? v.dir_name + ".zip" : v.archive;
    // The name comes from project.json: one plain component inside the project folder, or the
    // record stays as it was.
    std::optional<fs::path> path = version_child_path(folder, archive);
    if (!path) return v;
    std::optional<platform::EntryStatus> st = platform::entry_status(*path);
    if (!st || st->kind != platform::StrictKind::File) return v;
    std::optional<ZipTotals> totals = zip_totals(*path);
    if (!totals) return v;
    v.dir_name = archive.ends_with(".zip") ? archive.substr(0, archive.size() - 4) : archive;
    v.archive = archive;
    v.size = totals->bytes;
    v.files = totals->files;
    v.archived = true;
    v.is_current = false;
    if (v.scanned == 0) v.scanned = now;
    return v;
}

} // namespace

Result<std::vector<std::string>> list_subfolders(const fs::path& folder,
                                                 std::vector<std::string>* mounted) {
    std::optional<platform::OpenFolder> held = platform::open_folder(folder.native());
    if (!held) return sys_error("read folder", errno);
    bool complete = true;
    std::vector<platform::DirEntry> entries = platform::read_folder(*held, &complete);
    std::vector<std::string> names;
    // Links and other devices come as Skipped; entries that cannot be read are left out. A
    // folder something is mounted on, of this file system or another, is no version: the walks
    // never cross into a mount.
    const auto is_mount = [&](const std::string& name) {
        std::optional<platform::EntryStatus> st = platform::entry_status_in(*held, name);
        return st && st->kind == platform::StrictKind::Folder && st->mount_root;
    };
    for (platform::DirEntry& e : entries) {
        if (e.type != platform::EntryType::Folder && e.type != platform::EntryType::Skipped)
            continue;
        if (e.name == ".twk" || !is_valid_utf8(e.name)) continue;
        if (is_mount(e.name)) {
            if (mounted) mounted->push_back(e.name);
            continue;
        }
        if (e.type != platform::EntryType::Folder || is_unfinished_copy(e.name)) continue;
        names.push_back(std::move(e.name));
    }
    // std::string orders its bytes as unsigned values.
    std::sort(names.begin(), names.end());
    if (mounted) std::sort(mounted->begin(), mounted->end());
    return names;
}

ScannedVersion scan_version_folder(const fs::path& folder, const std::string& name,
                                   const Version* previous, JobProgress& progress) {
    const fs::path path = folder / name;
    ScannedVersion out;
    {
        // The tree goes as soon as its figures are taken.
        Node tree = scan_folder(path, name, progress);
        out.fingerprint = fingerprint_of(tree);
        out.version.mtime = tree.mtime;
        out.version.size = tree.size;
        out.version.files = file_count(tree);
    }
    Version& v = out.version;
    v.dir_name = name;
    v.scanned = unix_now();
    if (std::optional<EngineInfo> info = detect_engine(path)) {
        out.engine = info->kind;
        v.engine_version = std::move(info->engine_version);
        v.project_version = std::move(info->project_version);
        v.version_source = std::move(info->version_source);
    }
    if (v.project_version.empty()) {
        if (std::optional<std::string> ini =
                read_text_prefix(path / "version.ini", version_ini_limit))
            if (std::optional<std::string_view> value = appinfo::lookup(*ini, "version");
                value && !value->empty()) {
                v.project_version = std::string(*value);
                v.version_source = "version.ini";
            }
    }
    v.created = previous && previous->created != 0 ? previous->created : platform::birth_time(path);
    v.version = previous && !is_blank(previous->version) ? previous->version : v.project_version;
    if (previous) {
        v.display_name = previous->display_name;
        v.description = previous->description;
        v.parent = previous->parent;
        v.parent_inferred = previous->parent_inferred;
        v.tag = previous->tag;
        v.patch_base = previous->patch_base;
        v.detached = previous->detached;
        v.is_current = previous->is_current;
    }
    return out;
}

void infer_parents(std::vector<Version>& versions, const std::vector<Fingerprint>& fingerprints) {
    const std::size_t n = versions.size();
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return version_order(versions[a], versions[b]);
    });
    // The links that stay as they are: the parents of versions with a recorded one (their
    // inferred one where the recorded one names no version), of archived and patched versions
    // (whose files are not here to compare: their record keeps what it had), and whatever the
    // first version in time has. A version being inferred may not take one of its own
    // descendants through them, nor through the links inferred before it.
    const auto kept_as_is = [](const Version& v) {
        return !is_blank(v.parent) || v.archived || v.patched;
    };
    std::unordered_map<std::string_view, std::size_t> by_name;
    by_name.reserve(n);
    for (std::size_t i = 0; i < n; ++i) by_name.emplace(versions[i].dir_name, i);
    auto named = [&](const std::string& name, std::size_t self) -> std::optional<std::size_t> {
        if (is_blank(name)) return std::nullopt;
        auto it = by_name.find(name);
        if (it == by_name.end() || it->second == self) return std::nullopt;
        return it->second;
    };
    Joined joined(n);
    for (std::size_t g = 0; g < n; ++g) {
        const std::size_t i = order[g];
        const Version& v = versions[i];
        if (v.detached || (g != 0 && !kept_as_is(v))) continue;
        std::optional<std::size_t> p = named(v.parent, i);
        if (!p && !v.inferred_detached) p = named(v.parent_inferred, i);
        if (p && joined.find(i) != joined.find(*p)) joined.join(i, *p);
    }

    std::vector<float> similarity;
    std::vector<bool> allowed;
    for (std::size_t g = 1; g < n; ++g) {
        Version& m = versions[order[g]];
        if (kept_as_is(m)) continue; // a recorded parent wins
        const Fingerprint& fm = fingerprints[order[g]];
        similarity.assign(g, 0.0f);
        // In pieces of several comparisons each: one comparison of small folders costs less
        // than handing it to another thread.
        constexpr std::size_t piece = 8;
        pool_for_each((g + piece - 1) / piece, [&](std::size_t p) {
            for (std::size_t j = p * piece; j < std::min(g, p * piece + piece); ++j)
                similarity[j] = fingerprint_similarity(fm, fingerprints[order[j]]);
        });
        // The earlier versions that descend from m are no parent for it.
        const std::size_t own = joined.find(order[g]);
        allowed.assign(g, true);
        std::optional<std::size_t> prev;
        for (std::size_t j = 0; j < g; ++j) {
            allowed[j] = joined.find(order[j]) != own;
            if (allowed[j]) prev = j;
        }
        if (!prev) {
            m.inferred_detached = true;
            m.parent_inferred.clear();
            continue;
        }
        const float to_prev = similarity[*prev];
        std::size_t best = *prev;
        float best_similarity = to_prev;
        for (std::size_t j = 0; j < g; ++j) {
            if (allowed[j] && similarity[j] > best_similarity) {
                best = j;
                best_similarity = similarity[j];
            }
        }
        if (best_similarity < detached_below) {
            m.inferred_detached = true;
            m.parent_inferred.clear();
        } else {
            m.inferred_detached = false;
            // The previous version in time unless another earlier one is clearly more alike.
            const std::size_t chosen = best_similarity > to_prev + clearly_more_alike ? best : *prev;
            m.parent_inferred = versions[order[chosen]].dir_name;
            joined.join(order[g], order[chosen]);
        }
    }
}

std::vector<std::string> remove_job_leftovers(const platform::OpenFolder& project) {
    std::vector<std::string> removed;
    std::optional<std::vector<platform::StrictEntry>> entries = platform::list_folder_strict(project);
    if (!entries) return removed;
    constexpr std::string_view zip_part = ".zip.part";
    for (const platform::StrictEntry& e : *entries) {
        const std::string& name = e.name;
        // Only what a job makes under these names, of the kind it makes: a link or anything else
        // at such a name is the user's and stays.
        if (name.size() > 1 + zip_part.size() && name.starts_with('.') && name.ends_with(zip_part)) {
            if (e.kind == platform::StrictKind::File && platform::remove_file_in(project, name) == 0)
                removed.push_back(name);
        } else if (is_unfinished_copy(name)) {
            if (e.kind == platform::StrictKind::Folder &&
                platform::remove_tree_in(project, name, name).ok())
                removed.push_back(name);
        }
    }
    std::sort(removed.begin(), removed.end());
    return removed;
}

Result<Project> scan_versions(const fs::path& folder, Project previous, JobProgress& progress,
                              const VersionScanOptions& options) {
    // What interrupted jobs left goes first, but only under the project's lock: no other job of
    // the project runs in any process then.
    if (options.lock)
        if (std::optional<platform::OpenFolder> held = platform::open_folder(folder.native()))
            (void)remove_job_leftovers(*held);
    std::vector<std::string> mounted;
    Result<std::vector<std::string>> names = list_subfolders(folder, &mounted);
    if (!names) return names.error();
    if (names.value().empty()) return Error{"this folder has no sub-folders to treat as versions"};
    if (options.notes)
        for (const std::string& m : mounted)
            options.notes->push_back(fmt::format(
                "\"{}\" is left out: something is mounted on it, and a version folder must lie on "
                "the project folder's own file system",
                m));

    const std::vector<std::string>& list = names.value();
    std::vector<ScannedVersion> scans(list.size());
    // The previous record of each name, found without a search per folder.
    std::unordered_map<std::string_view, const Version*> before;
    before.reserve(previous.versions.size());
    for (const Version& v : previous.versions) before.emplace(v.dir_name, &v);
    // A few version folders are walked at once: one folder's walk leaves threads idle while its
    // last sub-folders finish, and the next folder's walk fills them. Few, because each walk
    // holds its whole tree until the fingerprint is taken. The records are the same in any
    // order of walking; the cancel flag is read before each group and after the last.
    for (std::size_t from = 0; from < list.size(); from += versions_walked_at_once) {
        if (progress.cancel.load()) return Error{"cancelled"};
        const std::size_t count = std::min(versions_walked_at_once, list.size() - from);
        pool_for_each(count, [&](std::size_t k) {
            const std::string& name = list[from + k];
            const auto prev = before.find(name);
            scans[from + k] = scan_version_folder(
                folder, name, prev == before.end() ? nullptr : prev->second, progress);
        });
    }
    // A cancel during the last folders' walks cut their figures short: they must not be written.
    if (progress.cancel.load()) return Error{"cancelled"};

    std::vector<Version> versions;
    std::vector<Fingerprint> fingerprints;
    versions.reserve(scans.size());
    fingerprints.reserve(scans.size());
    EngineKind first_engine = EngineKind::None;
    for (ScannedVersion& s : scans) {
        if (first_engine == EngineKind::None) first_engine = s.engine;
        versions.push_back(std::move(s.version));
        fingerprints.push_back(std::move(s.fingerprint));
    }
    scans = {};

    const u64 now = unix_now();
    const std::unordered_set<std::string> scanned(names.value().begin(), names.value().end());
    for (Version& v : previous.versions) {
        if (!(v.patched || v.archived) || scanned.count(v.dir_name)) continue;
        versions.push_back(kept_stored_version(folder, std::move(v), now));
        fingerprints.emplace_back();
    }

    const double infer_start = platform::monotonic_seconds();
    infer_parents(versions, fingerprints);
    if (options.times) options.times->infer_seconds = platform::monotonic_seconds() - infer_start;
    fingerprints = {};

    Project out;
    out.schema = 1;
    out.name = is_blank(previous.name) ? file_name_or_path(folder) : std::move(previous.name);
    out.engine = !previous.engine.empty() ? std::move(previous.engine)
                                          : std::string(engine_display_name(first_engine));
    out.naming = is_blank(previous.naming) ? "{name}.{version}" : std::move(previous.naming);
    out.last_scanned = now;
    out.versions = std::move(versions);
    sort_versions(out);
    // One current version per lineage: its head keeps the mark, any other marked one loses it.
    {
        const VersionRelations rel = version_relations(out);
        for (std::size_t i = 0; i < out.versions.size(); ++i)
            if (!rel.is_head[i]) out.versions[i].is_current = false;
    }
    if (Result<void> w = write_project_json(folder, out); !w) return w.error();
    return out;
}

} // namespace twk
