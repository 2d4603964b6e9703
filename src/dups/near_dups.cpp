// The near-duplicate projects stage: the two indexes, candidates from shared trailing path
// components, greedy acceptance by the comparison's counters, and the pruning of the groups.
#include "dups/near_dups.hpp"

#include "compare/change_view.hpp"
#include "dups/name_key.hpp"

#include <algorithm>

namespace twk {

namespace {

constexpr std::size_t max_paths_per_key = 40;
constexpr u32 min_shared_files = 4;
constexpr u32 min_folder_files = 4;

using PathPair = std::pair<std::filesystem::path, std::filesystem::path>;

struct PathPairHash {
    std::size_t operator()(const PathPair& p) const {
        return std::filesystem::hash_value(p.first) * 31 + std::filesystem::hash_value(p.second);
    }
};

std::vector<std::string> components(const std::filesystem::path& p) {
    std::vector<std::string> out;
    for (const std::filesystem::path& c : p) out.push_back(c.native());
    return out;
}

std::filesystem::path without_last(std::filesystem::path p, std::size_t m) {
    for (std::size_t k = 0; k < m; ++k) p = p.parent_path();
    return p;
}

// The pair of the i-th and j-th path of a key, given their components.
std::optional<PathPair> folder_pair(const std::filesystem::path& a,
                                    const std::vector<std::string>& ca,
                                    const std::filesystem::path& b,
                                    const std::vector<std::string>& cb) {
    std::size_t m = 0;
    while (m < ca.size() && m < cb.size() && ca[ca.size() - 1 - m] == cb[cb.size() - 1 - m]) ++m;
    if (m == 0 || m == ca.size() || m == cb.size()) return std::nullopt;
    std::filesystem::path fa = without_last(a, m);
    std::filesystem::path fb = without_last(b, m);
    if (path_within(fa, fb) || path_within(fb, fa)) return std::nullopt;
    if (fb.compare(fa) < 0) std::swap(fa, fb);
    return PathPair{std::move(fa), std::move(fb)};
}

bool within_any(const std::filesystem::path& p, const std::vector<std::filesystem::path>& folders) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::filesystem::path& f) { return path_within(p, f); });
}

// Which groups have every member inside an accepted folder.
template <class Group>
std::vector<bool> groups_inside(const std::vector<Group>& groups,
                                const std::vector<std::filesystem::path>& accepted) {
    std::vector<bool> inside(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i)
        inside[i] = std::all_of(groups[i].members.begin(), groups[i].members.end(),
                                [&](const auto& m) { return within_any(m.path, accepted); });
    return inside;
}

// Drops the marked groups, keeping the order of the others, and lowers the total by their
// reclaimable bytes (not below 0). Moves only.
template <class Group>
void drop_marked(std::vector<Group>& groups, u64& reclaimable, const std::vector<bool>& marked) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (marked[i]) {
            reclaimable -= std::min(reclaimable, groups[i].reclaimable);
            continue;
        }
        if (out != i) groups[out] = std::move(groups[i]);
        ++out;
    }
    groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(out), groups.end());
}

} // namespace

u32 index_project_files(const std::filesystem::path& path, const Node& node, FolderIndex& folders,
                        FileIndex& files) {
    // Depth first in tree order, kept on the heap so a tree of any depth is safe.
    struct Level {
        const Node* node;
        std::filesystem::path path;
        std::size_t next = 0;
        u32 count = 0;
    };
    std::vector<Level> stack;
    stack.push_back({&node, path});
    for (;;) {
        Level& top = stack.back();
        if (top.next == top.node->children.size()) {
            const u32 count = top.count;
            folders.insert_or_assign(std::move(top.path), ProjectFolder{top.node, count});
            stack.pop_back();
            if (stack.empty()) return count;
            stack.back().count += count; // wraps, as the count is defined to
            continue;
        }
        const Node& child = top.node->children[top.next++];
        std::filesystem::path child_path = scan_child_path(top.path, child);
        if (child.is_dir) {
            stack.push_back({&child, std::move(child_path)});
            continue;
        }
        files[FileIndexKey{lower_name(child.name), child.size}].push_back(std::move(child_path));
        top.count += 1;
    }
}

std::optional<std::pair<std::filesystem::path, std::filesystem::path>>
proposed_folder_pair(const std::filesystem::path& a, const std::filesystem::path& b) {
    return folder_pair(a, components(a), b, components(b));
}

void find_near_duplicate_projects(const std::vector<DupRoot>& roots, float threshold,
                                  DupProgress& progress, DupReport& report,
                                  const NearDupHooks& hooks) {
    auto stopped = [&] { return progress.stop.load(); };
    if (stopped()) return;
    progress.phase.store(6);

    FolderIndex folders;
    FileIndex files;
    for (const DupRoot& root : roots)
        if (root.tree) index_project_files(root.path, *root.tree, folders, files);

    // Candidates: every pair of files of one name and size proposes the folders above the
    // components they share. Keys held by more than 40 files (a license text, an empty
    // placeholder) say nothing about where copies are.
    std::vector<NearDupCandidate> candidates;
    {
        std::unordered_map<PathPair, std::size_t, PathPairHash> found;
        for (const auto& [key, paths] : files) {
            if (paths.size() < 2 || paths.size() > max_paths_per_key) continue;
            std::vector<std::vector<std::string>> comps;
            comps.reserve(paths.size());
            for (const std::filesystem::path& p : paths) comps.push_back(components(p));
            for (std::size_t i = 0; i < paths.size(); ++i)
                for (std::size_t j = i + 1; j < paths.size(); ++j) {
                    std::optional<PathPair> pair = folder_pair(paths[i], comps[i], paths[j], comps[j]);
                    if (!pair) continue;
                    auto [it, fresh] = found.try_emplace(*pair, candidates.size());
                    if (fresh)
                        candidates.push_back({std::move(pair->first), std::move(pair->second)});
                    NearDupCandidate& c = candidates[it->second];
                    c.shared_count += 1;
                    c.shared_bytes += key.size;
                }
            if (hooks.entry_paired) hooks.entry_paired();
            if (stopped()) return;
        }
    }
    files = {};
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const NearDupCandidate& a, const NearDupCandidate& b) {
                         if (a.shared_count != b.shared_count)
                             return a.shared_count > b.shared_count;
                         return a.shared_bytes > b.shared_bytes;
                     });

    // Greedy acceptance, most shared files first; once a pair is taken, nothing inside its
    // folders is compared.
    std::vector<std::filesystem::path> accepted;
    std::vector<NearDupPair> pairs;
    for (const NearDupCandidate& c : candidates) {
        if (stopped()) break;
        if (c.shared_count < min_shared_files) continue;
        if (within_any(c.path_a, accepted) || within_any(c.path_b, accepted)) continue;
        auto fa = folders.find(c.path_a);
        auto fb = folders.find(c.path_b);
        if (fa == folders.end() || fb == folders.end()) continue;
        if (fa->second.file_count < min_folder_files || fb->second.file_count < min_folder_files)
            continue;
        const CompareChanges counts =
            diff_into_change_view(fa->second.node, fb->second.node, std::string()).changes;
        const u32 same = static_cast<u32>(counts.identical);
        const u32 changed = static_cast<u32>(counts.differ);
        const u32 only_a = static_cast<u32>(counts.only_a);
        const u32 only_b = static_cast<u32>(counts.only_b);
        const u32 files_a = same + changed + only_a;
        const u32 files_b = same + changed + only_b;
        const u32 denominator = std::min(files_a, files_b);
        if (denominator == 0) continue;
        const float similarity =
            static_cast<float>(static_cast<double>(same) / static_cast<double>(denominator));
        if (similarity < threshold) continue;
        if (only_a == 0 && only_b == 0 && changed == 0) continue; // identical is no near-copy
        accepted.push_back(c.path_a);
        accepted.push_back(c.path_b);
        pairs.push_back({c.path_a, c.path_b, fa->second.node->size, fb->second.node->size,
                         c.shared_bytes, similarity, same, changed, only_a, only_b});
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const NearDupPair& a, const NearDupPair& b) {
        return a.similarity > b.similarity;
    });

    // Worked out first, then applied by moves only: a failure leaves the report as it was.
    std::vector<bool> folders_inside, files_inside;
    if (!accepted.empty()) {
        folders_inside = groups_inside(report.folder_groups, accepted);
        files_inside = groups_inside(report.file_groups, accepted);
        drop_marked(report.folder_groups, report.folders_reclaimable, folders_inside);
        drop_marked(report.file_groups, report.files_reclaimable, files_inside);
    }
    report.near_pairs = std::move(pairs);
    progress.phase.store(7);
}

} // namespace twk
