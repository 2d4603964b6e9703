// The duplicate-folders stage: signatures, the three passes, keepers, nested copies and the
// pruning of the file groups.
#include "dups/dup_folders.hpp"

#include "core/paths.hpp"
#include "dups/name_key.hpp"
#include "platform/fs.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace twk {

namespace {

using Group = std::vector<std::size_t>;

struct ContentHashHash {
    std::size_t operator()(const ContentHash& h) const {
        return static_cast<std::size_t>(h.first ^ (h.second * 0x9e3779b97f4a7c15ull));
    }
};

// Groups of indices by key, in the order each key was first met.
template <class Key, class Hash> struct OrderedGroups {
    std::unordered_map<Key, Group, Hash> by_key;
    std::vector<Key> order;

    void add(const Key& key, std::size_t index) {
        auto [it, fresh] = by_key.try_emplace(key);
        if (fresh) order.push_back(key);
        it->second.push_back(index);
    }
};

using SignatureGroups = OrderedGroups<ContentHash, ContentHashHash>;

struct SortedChild {
    std::string lower; // the name's full lower case
    const Node* node = nullptr;
};

// The children in signature order: lower-cased names byte by byte, a prefix first, equal
// names in tree order.
std::vector<SortedChild> sorted_children(const Node& node) {
    std::vector<SortedChild> out;
    out.reserve(node.children.size());
    for (const Node& c : node.children) out.push_back({lower_name(c.name), &c});
    std::stable_sort(out.begin(), out.end(), [](const SortedChild& a, const SortedChild& b) {
        return a.lower < b.lower; // char_traits<char> compares as unsigned bytes
    });
    return out;
}

void write_byte(ContentHasher& h, u8 b) {
    h.write(&b, 1);
}

// The name and its terminating 0 as two writes: joined, a name of 7 bytes would make one word.
void write_name(ContentHasher& h, const std::string& lower) {
    h.write(lower.data(), lower.size());
    write_byte(h, 0x00);
}

void write_signature(ContentHasher& h, const ContentHash& sig) {
    h.write_word(sig.first);
    h.write_word(sig.second);
    write_byte(h, 'D');
}

// One folder of a depth-first walk: the walk is kept on the heap, so a tree of any depth is
// safe on the job thread's stack.
struct Frame {
    const Node* node = nullptr;
    std::filesystem::path path;
    std::vector<SortedChild> order;
    std::size_t next = 0;
    ContentHasher hasher;
    u32 file_count = 0;
};

Frame enter(const Node& node, std::filesystem::path path, const ContentHasher& start) {
    return Frame{&node, std::move(path), sorted_children(node), 0, start, 0};
}

using FileDigest = std::optional<ContentHash> (*)(SharedHashCache&, const std::filesystem::path&,
                                                  u64, u64);

std::optional<ContentHash> partial_digest(SharedHashCache& cache, const std::filesystem::path& p,
                                          u64 size, u64 mtime) {
    // The choice depends on the size alone, so two copies of a folder always get the same kind.
    if (size <= whole_digest_max_bytes) return full_hash_cached(cache, p, size, mtime);
    return partial_hash_cached(cache, p, size, mtime);
}

std::optional<ContentHash> full_digest(SharedHashCache& cache, const std::filesystem::path& p,
                                       u64 size, u64 mtime) {
    return full_hash_cached(cache, p, size, mtime);
}

std::optional<ContentHash> content_signature(const std::filesystem::path& path, const Node& node,
                                             SharedHashCache& cache, DupProgress& progress,
                                             const DupFoldersHooks& hooks, FileDigest digest) {
    if (progress.stop.load()) return std::nullopt;
    std::vector<Frame> stack;
    stack.push_back(enter(node, path, content_signature_start));
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.order.size()) {
            const ContentHash sig = f.hasher.finish();
            stack.pop_back();
            if (stack.empty()) return sig;
            write_signature(stack.back().hasher, sig);
            continue;
        }
        const SortedChild& c = f.order[f.next++];
        write_name(f.hasher, c.lower);
        if (c.node->is_dir) {
            if (progress.stop.load()) return std::nullopt;
            std::filesystem::path child = scan_child_path(f.path, *c.node);
            stack.push_back(enter(*c.node, std::move(child), content_signature_start));
            continue;
        }
        if (c.node->size == 0) {
            write_byte(f.hasher, '0');
            continue;
        }
        const std::filesystem::path child = scan_child_path(f.path, *c.node);
        std::optional<ContentHash> d = digest(cache, child, c.node->size, c.node->mtime);
        if (hooks.hashed) hooks.hashed(child);
        if (!d) return std::nullopt;
        f.hasher.write_word(d->first);
        f.hasher.write_word(d->second);
        write_byte(f.hasher, 'F');
    }
    return std::nullopt; // not reached: the root's frame returns
}

// The keeper among `members` (paths and mtimes): the first with the lowest keep score.
template <class Member> std::size_t choose_keeper(const std::vector<Member>& members) {
    std::size_t keeper = 0;
    double best = 0;
    for (std::size_t k = 0; k < members.size(); ++k) {
        const double score = keep_score(members[k].path, members[k].mtime);
        if (k == 0 || score < best) {
            best = score;
            keeper = k;
        }
    }
    return keeper;
}

struct IdentityHash {
    std::size_t operator()(const platform::FileIdentity& id) const {
        return static_cast<std::size_t>(id.inode * 0x9e3779b97f4a7c15ull ^ id.device);
    }
};
using IdentitySet = std::unordered_set<platform::FileIdentity, IdentityHash>;

// The identities of the files below a folder copy, as they are on disk now; a file that cannot
// be looked at has none.
std::vector<platform::FileIdentity> file_identities(const FolderCandidate& c) {
    std::vector<platform::FileIdentity> out;
    out.reserve(c.file_count);
    struct Level {
        const Node* node;
        std::filesystem::path path;
        std::size_t next = 0;
    };
    std::vector<Level> stack{{c.node, c.path}};
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next == top.node->children.size()) {
            stack.pop_back();
            continue;
        }
        const Node& child = top.node->children[top.next++];
        std::filesystem::path path = scan_child_path(top.path, child);
        if (child.is_dir) {
            stack.push_back({&child, std::move(path)});
        } else if (std::optional<platform::FileIdentity> id = platform::path_identity(path)) {
            out.push_back(*id);
        }
    }
    return out;
}

// Drops every member that is the same directory as an earlier one (one folder reached by two
// paths, such as a bind mount), and every member holding a file that is a file of an earlier
// member kept (hard links, as a copy made with links leaves them): deleting such a member frees
// nothing, or less than the group claims, and the check before the move refuses it.
Group distinct_folders(const Group& group, const std::vector<FolderCandidate>& candidates) {
    std::vector<platform::FileIdentity> seen;
    IdentitySet files;
    Group kept;
    for (std::size_t i : group) {
        if (std::optional<platform::FileIdentity> id =
                platform::target_identity(candidates[i].path)) {
            if (std::find(seen.begin(), seen.end(), *id) != seen.end()) continue;
            seen.push_back(*id);
        }
        const std::vector<platform::FileIdentity> inside = file_identities(candidates[i]);
        if (std::any_of(inside.begin(), inside.end(),
                        [&](const platform::FileIdentity& f) { return files.count(f) != 0; }))
            continue;
        files.insert(inside.begin(), inside.end());
        kept.push_back(i);
    }
    return kept;
}

} // namespace

StructureSignature folder_structure_signature(const std::filesystem::path& path, const Node& node,
                                              std::vector<FolderCandidate>& candidates) {
    std::vector<Frame> stack;
    stack.push_back(enter(node, path, structure_signature_start));
    for (;;) {
        Frame& f = stack.back();
        if (f.next == f.order.size()) {
            const ContentHash sig = f.hasher.finish();
            const u32 files = f.file_count;
            if (f.node->size != 0)
                candidates.push_back(
                    {std::move(f.path), f.node, sig, f.node->size, f.node->mtime, files});
            stack.pop_back();
            if (stack.empty()) return {sig, files};
            Frame& parent = stack.back();
            write_signature(parent.hasher, sig);
            parent.file_count += files; // wraps, as the count is defined to
            continue;
        }
        const SortedChild& c = f.order[f.next++];
        write_name(f.hasher, c.lower);
        if (c.node->is_dir) {
            std::filesystem::path child = scan_child_path(f.path, *c.node);
            stack.push_back(enter(*c.node, std::move(child), structure_signature_start));
            continue;
        }
        f.hasher.write_word(c.node->size);
        write_byte(f.hasher, 'F');
        f.file_count += 1;
    }
}

std::optional<ContentHash> folder_partial_signature(const std::filesystem::path& path,
                                                    const Node& node, SharedHashCache& cache,
                                                    DupProgress& progress,
                                                    const DupFoldersHooks& hooks) {
    return content_signature(path, node, cache, progress, hooks, &partial_digest);
}

std::optional<ContentHash> folder_full_signature(const std::filesystem::path& path,
                                                 const Node& node, SharedHashCache& cache,
                                                 DupProgress& progress,
                                                 const DupFoldersHooks& hooks) {
    return content_signature(path, node, cache, progress, hooks, &full_digest);
}

std::vector<std::size_t> outside_copy_folders(const std::vector<std::size_t>& group,
                                              const std::vector<FolderCandidate>& candidates,
                                              const FolderSet& copies) {
    std::vector<std::size_t> out;
    for (std::size_t i : group)
        if (!copies.has_ancestor_of(candidates[i].path.native())) out.push_back(i);
    return out;
}

void find_duplicate_folders(const std::vector<DupRoot>& roots, SharedHashCache& cache,
                            DupProgress& progress, u64 min_bytes, DupReport& report,
                            const DupFoldersHooks& hooks) {
    if (progress.stop.load()) return;
    progress.phase.store(4);
    progress.checked.store(0);
    progress.total.store(0);
    progress.bytes_read.store(0);

    std::vector<FolderCandidate> candidates;
    for (const DupRoot& root : roots)
        if (root.tree) folder_structure_signature(root.path, *root.tree, candidates);
    if (min_bytes > 0)
        std::erase_if(candidates, [&](const FolderCandidate& c) { return c.size < min_bytes; });

    // Pass 1: equal structure signatures. No file is opened for a folder whose structure is
    // unique.
    SignatureGroups by_structure;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        by_structure.add(candidates[i].signature, i);
    std::vector<Group> structure_groups;
    u64 total = 0;
    for (const ContentHash& key : by_structure.order) {
        Group& g = by_structure.by_key[key];
        if (g.size() < 2) continue;
        total += g.size();
        structure_groups.push_back(std::move(g));
    }
    by_structure = {};
    progress.total.store(total);
    progress.checked.store(0);
    progress.bytes_read.store(0);

    // Passes 2 and 3: sampled, then whole-file digests. A stop drops everything found: no
    // partial folder results reach the report.
    auto stopped = [&] { return progress.stop.load(); };
    std::vector<Group> confirmed;
    for (const Group& sg : structure_groups) {
        if (stopped()) return;
        SignatureGroups by_partial;
        for (std::size_t i : sg) {
            const FolderCandidate& c = candidates[i];
            std::optional<ContentHash> sig =
                folder_partial_signature(c.path, *c.node, cache, progress, hooks);
            progress.checked.fetch_add(1);
            if (sig) {
                by_partial.add(*sig, i);
            } else if (stopped()) {
                return;
            }
        }
        for (const ContentHash& pkey : by_partial.order) {
            const Group& pg = by_partial.by_key[pkey];
            if (pg.size() < 2) continue;
            SignatureGroups by_full;
            for (std::size_t i : pg) {
                if (stopped()) return;
                const FolderCandidate& c = candidates[i];
                std::optional<ContentHash> sig =
                    folder_full_signature(c.path, *c.node, cache, progress, hooks);
                if (sig) {
                    by_full.add(*sig, i);
                } else if (stopped()) {
                    return; // cut short by the stop, not by an unreadable file
                }
            }
            for (const ContentHash& fkey : by_full.order) {
                Group g = distinct_folders(by_full.by_key[fkey], candidates);
                if (g.size() >= 2) confirmed.push_back(std::move(g));
            }
        }
    }
    if (confirmed.empty()) {
        progress.phase.store(5);
        return;
    }

    // Keepers, then the copies that go: a group inside a copy that goes is not offered apart.
    FolderSet first_copies;
    for (const Group& g : confirmed) {
        std::vector<DupFolderMember> probe;
        for (std::size_t i : g) probe.push_back({candidates[i].path, 0, candidates[i].mtime});
        const std::size_t keeper = choose_keeper(probe);
        for (std::size_t k = 0; k < g.size(); ++k)
            if (k != keeper) first_copies.insert(candidates[g[k]].path.native());
    }

    std::vector<DupFolderGroup> folder_groups;
    FolderSet final_copies;
    u64 folders_reclaimable = 0;
    for (const Group& confirmed_group : confirmed) {
        Group g = outside_copy_folders(confirmed_group, candidates, first_copies);
        if (g.size() < 2) continue;
        DupFolderGroup group;
        group.size = candidates[g.front()].size;
        group.file_count = candidates[g.front()].file_count;
        for (std::size_t i : g) {
            const FolderCandidate& c = candidates[i];
            group.members.push_back({c.path, c.size, c.mtime, c.file_count, false});
        }
        group.members[choose_keeper(group.members)].keep = true;
        for (const DupFolderMember& m : group.members)
            if (!m.keep) final_copies.insert(m.path.native());
        group.reclaimable = (group.members.size() - 1) * group.size;
        folders_reclaimable += group.reclaimable;
        progress.record_find(true, group.members.size(), group.size,
                             file_name_or_path(group.members.front().path));
        folder_groups.push_back(std::move(group));
    }
    std::stable_sort(folder_groups.begin(), folder_groups.end(),
                     [](const DupFolderGroup& a, const DupFolderGroup& b) {
                         return a.reclaimable > b.reclaimable;
                     });

    // The file groups without the copies inside a folder copy: the same bytes are never offered
    // twice. Everything that can fail is worked out first; then the report changes by moves only,
    // so a failure leaves it as the files stage made it.
    struct Pruned {
        std::size_t group = 0;
        std::vector<std::size_t> kept; // member positions outside every copy
        std::optional<std::size_t> new_keeper;
    };
    std::vector<Pruned> pruned;
    if (!final_copies.empty()) {
        for (std::size_t gi = 0; gi < report.file_groups.size(); ++gi) {
            const DupFileGroup& fg = report.file_groups[gi];
            Pruned p{gi, {}, std::nullopt};
            for (std::size_t k = 0; k < fg.members.size(); ++k)
                if (!final_copies.has_ancestor_of(fg.members[k].path)) p.kept.push_back(k);
            if (p.kept.size() == fg.members.size()) continue;
            if (p.kept.size() >= 2 &&
                std::none_of(p.kept.begin(), p.kept.end(),
                             [&](std::size_t k) { return fg.members[k].keep; })) {
                std::vector<DupMember> left;
                for (std::size_t k : p.kept) left.push_back(fg.members[k]);
                p.new_keeper = choose_keeper(left);
            }
            pruned.push_back(std::move(p));
        }
    }
    std::vector<DupFileGroup> file_groups;
    if (!pruned.empty()) file_groups.reserve(report.file_groups.size());

    report.folder_groups = std::move(folder_groups);
    report.folders_reclaimable += folders_reclaimable;
    if (!pruned.empty()) {
        u64 inside = 0;
        std::size_t next = 0;
        for (std::size_t gi = 0; gi < report.file_groups.size(); ++gi) {
            DupFileGroup& fg = report.file_groups[gi];
            if (next == pruned.size() || pruned[next].group != gi) {
                file_groups.push_back(std::move(fg));
                continue;
            }
            const Pruned& p = pruned[next++];
            report.files_reclaimable -= std::min(report.files_reclaimable, fg.reclaimable);
            if (p.kept.size() < 2) {
                ++inside;
                continue;
            }
            for (std::size_t k = 0; k < p.kept.size(); ++k)
                if (k != p.kept[k]) fg.members[k] = std::move(fg.members[p.kept[k]]);
            fg.members.erase(fg.members.begin() + static_cast<std::ptrdiff_t>(p.kept.size()),
                             fg.members.end());
            if (p.new_keeper) fg.members[*p.new_keeper].keep = true;
            fg.reclaimable = (fg.members.size() - 1) * fg.size;
            report.files_reclaimable += fg.reclaimable;
            file_groups.push_back(std::move(fg));
        }
        report.file_groups = std::move(file_groups);
        report.groups_inside_folders = inside;
    }
    progress.phase.store(5);
}

} // namespace twk
