// The version comparison and the archive comparison, with their content and text checks.
#include "compare/version_compare.hpp"

#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "base/worker_pool.hpp"
#include "core/content_hash.hpp"
#include "core/file_hash.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/fs.hpp"
#include "scan/ignore_rules.hpp"
#include "scan/scan.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <numeric>
#include <utility>

namespace twk {

namespace {

// Each item opens a file and reads a few KiB: the shared pool's threads, more than the
// processors, keep the disk busy while some of them wait, and they are there already (the
// scans ran on them), stacks and all.
template <class F> void fan_out(std::size_t n, F&& f) {
    pool_for_each(n, [&](std::size_t i) { f(i); });
}

void mark_texts(const std::filesystem::path& a, const std::filesystem::path& b,
                std::vector<FileDiffEntry>& entries) {
    fan_out(entries.size(), [&](std::size_t i) { mark_text_entry(a, b, entries[i]); });
}

std::vector<IgnoreMatcher> sorted_matchers(const std::filesystem::path& root, const Node& tree) {
    std::vector<IgnoreMatcher> matchers;
    collect_ignore_matchers(root, tree, matchers);
    sort_ignore_matchers(matchers);
    return matchers;
}

bool ignored_on(const std::vector<IgnoreMatcher>& matchers, const std::filesystem::path& root,
                const FileDiffEntry& e) {
    return has_meta_component(e.path) ||
           ignored_by_matchers(matchers, join_slash_path(root, e.path), false);
}

} // namespace

void flatten_diff_files(const DiffNode& node, const std::string& parent_path,
                        std::vector<FileDiffEntry>& out) {
    for (const DiffNode& child : node.children) {
        // The path opens the files on both sides, so it is built from the names' bytes on disk.
        const std::string& name = child.disk_name.empty() ? child.name : child.disk_name;
        std::string path = parent_path.empty() ? name : parent_path + "/" + name;
        if (child.is_dir) {
            flatten_diff_files(child, path, out);
        } else {
            out.push_back({.path = std::move(path),
                           .size_a = child.size_a,
                           .size_b = child.size_b,
                           .is_text = true,
                           .ignored = false,
                           .kind = child.kind});
        }
    }
}

namespace {

// An entry's path as its folder's part ("" at the top) and its own name.
std::pair<std::string_view, std::string_view> split_parent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {std::string_view(), path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// A folder of the compared ones: the compared folder itself opened as its scan opened it, a
// folder below it without following a link at its own name (the scans never enter one), by
// a path of any length.
std::optional<platform::OpenFolder> open_side_folder(const std::filesystem::path& root,
                                                     std::string_view parent) {
    if (parent.empty()) return platform::open_folder(root.native());
    return platform::open_folder_no_follow(join_slash_path(root, parent));
}

// The folder of the files checked, opened once on each side: each file is then opened by its
// own name inside it, never by a link at that name, rather than by its whole path, whose every
// folder the system would look up again.
struct FolderPair {
    std::optional<platform::OpenFolder> a, b;
    FolderPair(const std::filesystem::path& root_a, const std::filesystem::path& root_b,
               std::string_view parent)
        : a(open_side_folder(root_a, parent)), b(open_side_folder(root_b, parent)) {}
};

// The pieces of a file of `size` bytes that its sampled content hash reads (the first 16 KiB,
// over 16 KiB the last, over 32 KiB one from the middle at size / 2), joined where they meet:
// a file of up to 32 KiB is one read, and up to 64 KiB the middle and the last piece are one.
struct SamplePieces {
    struct Piece {
        u64 offset = 0;
        std::size_t bytes = 0;
    };
    std::array<Piece, 3> piece{};
    int count = 0;
};

SamplePieces sample_pieces(u64 size) {
    const u64 s = hash_sample_bytes;
    std::array<u64, 3> starts{};
    int n = 0;
    starts[n++] = 0;
    if (size > 2 * s) starts[n++] = size / 2;
    if (size > s) starts[n++] = size - s;
    SamplePieces out;
    for (int i = 0; i < n; ++i) {
        const u64 begin = starts[i], end = std::min(size, begin + s);
        if (out.count > 0) {
            SamplePieces::Piece& last = out.piece[out.count - 1];
            if (begin <= last.offset + last.bytes) {
                last.bytes = static_cast<std::size_t>(end - last.offset);
                continue;
            }
        }
        out.piece[out.count++] = {begin, static_cast<std::size_t>(end - begin)};
    }
    return out;
}

// One copy's sampled pieces as read: each at its place in `bytes`, with how much of it was there
// (less when the file shrank since its scan).
struct SampleRead {
    SamplePieces pieces;
    std::array<std::size_t, 3> got{};
    u8* bytes = nullptr;
};

// Reads the pieces of `name` in `folder`; false when it cannot be opened as a regular file or a
// read fails, as the sampled hash then has no value.
bool read_samples(const std::optional<platform::OpenFolder>& folder, const std::string& name,
                  u64 size, SampleRead& into) {
    if (!folder) return false;
    std::optional<platform::ReadOnlyFile> file = platform::open_regular_file_in(*folder, name);
    if (!file) return false;
    into.pieces = sample_pieces(size);
    std::size_t at = 0;
    for (int i = 0; i < into.pieces.count; ++i) {
        const SamplePieces::Piece& p = into.pieces.piece[i];
        std::optional<std::size_t> got =
            platform::read_at(*file, p.offset, into.bytes + at, p.bytes);
        if (!got) return false;
        into.got[i] = *got;
        at += p.bytes;
    }
    return true;
}

bool same_samples(const SampleRead& x, const SampleRead& y) {
    std::size_t at = 0;
    for (int i = 0; i < x.pieces.count; ++i) {
        if (x.got[i] != y.got[i] || std::memcmp(x.bytes + at, y.bytes + at, x.got[i]) != 0)
            return false;
        at += x.pieces.piece[i].bytes;
    }
    return true;
}

// Whether the two copies of `name` have sampled content hashes that differ, told by the bytes
// the hashes would be made of: both copies read and, at equal sizes, their pieces unlike (at
// unequal sizes the hashes, which begin with the size, always differ). Comparing the bytes
// costs a fraction of hashing them, and pieces that meet are read at once.
bool contents_differ(const FolderPair& folders, const std::string& name, u64 size_a, u64 size_b) {
    if (size_a == 0 && size_b == 0) return false;
    // Each pool thread keeps its two buffers for every file it checks.
    thread_local const std::unique_ptr<u8[]> buffer_a =
        std::make_unique_for_overwrite<u8[]>(3 * hash_sample_bytes);
    thread_local const std::unique_ptr<u8[]> buffer_b =
        std::make_unique_for_overwrite<u8[]>(3 * hash_sample_bytes);
    SampleRead a{.bytes = buffer_a.get()}, b{.bytes = buffer_b.get()};
    if (!read_samples(folders.a, name, size_a, a)) return false;
    if (!read_samples(folders.b, name, size_b, b)) return false;
    return size_a != size_b || !same_samples(a, b);
}

const std::string& disk_name_of(const DiffNode& node) {
    return node.disk_name.empty() ? node.name : node.disk_name;
}

std::string child_path(const std::string& parent, const std::string& name) {
    return parent.empty() ? name : parent + "/" + name;
}

// A folder of the union with files of the same size on both sides: its path ("" at the top) and
// its node, whose children name those files.
struct CandidateFolder {
    std::string path;
    const DiffNode* node = nullptr;
};

// The walk of flatten_diff_files, keeping what the comparison needs of it: the files that differ
// already, as entries in its order, and each folder holding candidates once. The candidates get
// neither an entry nor a path of their own: nearly all of them stay unchanged. A folder is
// listed after its sub-folders, which keeps the walk's order between any two folders that could
// hold paths equal in lower case (neither lies inside the other).
void split_union(const DiffNode& node, const std::string& path, std::vector<FileDiffEntry>& changed,
                 std::vector<CandidateFolder>& folders) {
    bool candidates = false;
    for (const DiffNode& child : node.children) {
        if (child.is_dir) {
            split_union(child, child_path(path, disk_name_of(child)), changed, folders);
        } else if (child.kind == ChangeKind::Same) {
            candidates = true;
        } else {
            changed.push_back({.path = child_path(path, disk_name_of(child)),
                               .size_a = child.size_a,
                               .size_b = child.size_b,
                               .is_text = true,
                               .ignored = false,
                               .kind = child.kind});
        }
    }
    if (candidates) folders.push_back({path, &node});
}

// Checks the candidates of every folder, appending the ones whose contents differ to `changed`
// as Modified, folder by folder in the list's order and each folder's in its children's order.
// A piece of work is a folder's candidates, or a stretch of 64 of them in a large folder, with
// the folder opened once on each side for it.
void check_candidates(const std::filesystem::path& a, const std::filesystem::path& b,
                      const std::vector<CandidateFolder>& folders,
                      std::vector<FileDiffEntry>& changed) {
    constexpr std::size_t stretch = 64;
    struct Piece {
        std::size_t folder, begin, end;
    };
    std::vector<Piece> pieces;
    for (std::size_t f = 0; f < folders.size(); ++f) {
        const std::vector<DiffNode>& children = folders[f].node->children;
        std::size_t begin = 0, count = 0;
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (children[i].is_dir || children[i].kind != ChangeKind::Same) continue;
            if (count == stretch) {
                pieces.push_back({f, begin, i});
                begin = i;
                count = 0;
            }
            ++count;
        }
        pieces.push_back({f, begin, children.size()});
    }
    // Each piece writes only its own list, so the order survives the fan-out. Every check opens
    // and closes two files: on threads of their own, each with a descriptor table of its own,
    // as many as the pool has (they wait on the disk as its threads would), so the opens and
    // closes do not queue for the one table the pool's threads share.
    std::vector<std::vector<u32>> differ(pieces.size());
    const unsigned threads = worker_pool_size(logical_processor_count());
    auto check = [&](std::size_t k) {
        const Piece& p = pieces[k];
        const CandidateFolder& folder = folders[p.folder];
        const FolderPair pair(a, b, folder.path);
        for (std::size_t i = p.begin; i < p.end; ++i) {
            const DiffNode& child = folder.node->children[i];
            if (child.is_dir || child.kind != ChangeKind::Same) continue;
            if (contents_differ(pair, disk_name_of(child), child.size_a, child.size_b))
                differ[k].push_back(static_cast<u32>(i));
        }
    };
    for_each_index_spread(pieces.size(), threads, check,
                          [] { platform::use_own_descriptor_table(); });
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const CandidateFolder& folder = folders[pieces[k].folder];
        for (u32 i : differ[k]) {
            const DiffNode& child = folder.node->children[i];
            changed.push_back({.path = child_path(folder.path, disk_name_of(child)),
                               .size_a = child.size_a,
                               .size_b = child.size_b,
                               .is_text = true,
                               .ignored = false,
                               .kind = ChangeKind::Modified});
        }
    }
}

} // namespace

std::optional<FileDiffEntry> check_same_size_contents(const std::filesystem::path& root_a,
                                                      const std::filesystem::path& root_b,
                                                      const FileDiffEntry& entry) {
    if (entry.size_a == 0 && entry.size_b == 0) return std::nullopt;
    const auto [parent, name] = split_parent(entry.path);
    if (!contents_differ(FolderPair(root_a, root_b, parent), std::string(name), entry.size_a,
                         entry.size_b))
        return std::nullopt;
    FileDiffEntry changed = entry;
    changed.kind = ChangeKind::Modified;
    return changed;
}

void mark_text_entry(const std::filesystem::path& root_a, const std::filesystem::path& root_b,
                     FileDiffEntry& entry) {
    const std::filesystem::path& root = entry.kind == ChangeKind::Removed ? root_a : root_b;
    entry.is_text = is_text_file(join_slash_path(root, entry.path));
}

bool is_text_sample(std::string_view first_bytes) {
    const std::string_view bytes = first_bytes.substr(0, text_sample_bytes);
    return bytes.find('\0') == std::string_view::npos && is_valid_utf8_prefix(bytes);
}

bool is_text_file(const std::filesystem::path& path) {
    std::optional<platform::ReadOnlyFile> file = platform::open_regular_file(path);
    if (!file) return false;
    char sample[text_sample_bytes];
    const std::size_t got = platform::read_at(*file, 0, sample, sizeof sample).value_or(0);
    return is_text_sample(std::string_view(sample, got));
}

void sort_by_path_order(std::vector<FileDiffEntry>& entries) {
    std::vector<std::string> keys;
    keys.reserve(entries.size());
    for (const FileDiffEntry& e : entries) keys.push_back(lower_case(e.path));
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // std::string compares its chars as unsigned bytes, so UTF-8 sorts by code point.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return keys[x] < keys[y]; });
    std::vector<FileDiffEntry> sorted;
    sorted.reserve(entries.size());
    for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}

void run_version_compare(const std::filesystem::path& a, const std::filesystem::path& b,
                         JobProgress& progress_a, JobProgress& progress_b, CompareMsg& out) {
    const Node tree_a = scan_folder(a, path_text(a), progress_a);
    progress_a.done.store(true);
    const Node tree_b = scan_folder(b, path_text(b), progress_b);
    progress_b.done.store(true);

    std::vector<FileDiffEntry>& changed = out.entries;
    {
        const DiffNode diff = diff_trees(&tree_a, &tree_b, "");
        std::vector<CandidateFolder> folders;
        split_union(diff, "", changed, folders);
        check_candidates(a, b, folders, changed);
    }

    mark_texts(a, b, changed);

    const std::vector<IgnoreMatcher> side_a = sorted_matchers(a, tree_a);
    const std::vector<IgnoreMatcher> side_b = sorted_matchers(b, tree_b);
    for (FileDiffEntry& e : changed) {
        const bool on_a = e.kind == ChangeKind::Removed;
        e.ignored = ignored_on(on_a ? side_a : side_b, on_a ? a : b, e);
    }
    sort_by_path_order(changed);
}

VersionCompareJob spawn_version_compare(std::filesystem::path a, std::filesystem::path b) {
    auto progress_a = std::make_shared<JobProgress>();
    auto progress_b = std::make_shared<JobProgress>();
    auto [tx, rx] = make_channel<CompareMsg>();
    // The list is built in place, so the failure handler can send what the body had.
    auto msg = std::make_shared<CompareMsg>();
    spawn_job_thread(
        "",
        [tx, msg, a = std::move(a), b = std::move(b), progress_a, progress_b] {
            run_version_compare(a, b, *progress_a, *progress_b, *msg);
            tx.send(std::move(*msg));
        },
        [tx, msg, progress_a, progress_b](const std::string&) {
            progress_a->done.store(true);
            progress_b->done.store(true);
            tx.send(std::move(*msg));
        });
    return {std::move(rx), std::move(progress_a), std::move(progress_b)};
}

void run_archive_compare(const std::filesystem::path& folder, const std::filesystem::path& zip,
                         const ArchiveReading& archive, JobProgress& progress,
                         CompareMsg& out) {
    const Node tree_a = scan_folder(folder, path_text(folder), progress);
    progress.done.store(true);
    const ArchiveListing listing = archive.list(zip);

    std::vector<FileDiffEntry> all;
    flatten_diff_files(diff_trees(&tree_a, &listing.tree, ""), "", all);
    // Equal sizes say nothing of the bytes: the folder's copy is read whole and its CRC-32 set
    // against the one the archive records, which costs no read of the archive.
    std::vector<char> differs(all.size(), 0);
    fan_out(all.size(), [&](std::size_t i) {
        const FileDiffEntry& e = all[i];
        if (e.kind != ChangeKind::Same || e.size_a == 0) return;
        const auto recorded = listing.crc32.find(e.path);
        if (recorded == listing.crc32.end()) return;
        std::optional<platform::ReadOnlyFile> file =
            platform::open_regular_file_no_follow(join_slash_path(folder, e.path));
        if (!file) return;
        const std::optional<u32> crc = file_crc32(*file);
        differs[i] = crc && *crc != recorded->second;
    });
    std::vector<FileDiffEntry>& changed = out.entries;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].kind == ChangeKind::Same && !differs[i]) continue;
        if (differs[i]) all[i].kind = ChangeKind::Modified;
        changed.push_back(std::move(all[i]));
    }
    all = {};

    // A file only in the zip is examined by its first bytes there; side A's copy speaks for
    // every other entry.
    std::vector<std::string> added;
    std::vector<std::size_t> added_at;
    for (std::size_t i = 0; i < changed.size(); ++i)
        if (changed[i].kind == ChangeKind::Added) {
            added.push_back(changed[i].path);
            added_at.push_back(i);
        }
    if (!added.empty()) {
        const std::vector<std::optional<std::string>> samples =
            archive.sample(zip, added, text_sample_bytes);
        for (std::size_t k = 0; k < added_at.size(); ++k)
            changed[added_at[k]].is_text =
                k < samples.size() && samples[k] && is_text_sample(*samples[k]);
    }
    fan_out(changed.size(), [&](std::size_t i) {
        FileDiffEntry& e = changed[i];
        if (e.kind != ChangeKind::Added) e.is_text = is_text_file(join_slash_path(folder, e.path));
    });

    const std::vector<IgnoreMatcher> side_a = sorted_matchers(folder, tree_a);
    for (FileDiffEntry& e : changed) e.ignored = ignored_on(side_a, folder, e);
    sort_by_path_order(changed);
}

ArchiveCompareJob spawn_archive_compare(std::filesystem::path folder, std::filesystem::path zip,
                                        ArchiveReading archive) {
    auto progress = std::make_shared<JobProgress>();
    auto [tx, rx] = make_channel<CompareMsg>();
    auto msg = std::make_shared<CompareMsg>();
    spawn_job_thread(
        "",
        [tx, msg, folder = std::move(folder), zip = std::move(zip), archive = std::move(archive),
         progress] {
            run_archive_compare(folder, zip, archive, *progress, *msg);
            tx.send(std::move(*msg));
        },
        [tx, msg, progress](const std::string&) {
            progress->done.store(true);
            tx.send(std::move(*msg));
        });
    return {std::move(rx), std::move(progress)};
}

} // namespace twk
