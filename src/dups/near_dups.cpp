// The near-duplicate projects stage: the two indexes, candidates from shared trailing path
// components, greedy acceptance by the comparison's counters, and the pruning of the groups.
// Paths are handled as texts in one normal form (path_set.hpp), so that comparing and looking
// them up costs no parsing.
#include "dups/near_dups.hpp"

#include "compare/change_view.hpp"
#include "dups/name_key.hpp"

#include <algorithm>

namespace twk {

namespace {

constexpr std::size_t max_paths_per_key = 40;
constexpr u32 min_shared_files = 4;
constexpr u32 min_folder_files = 4;

// The components of a normal path text; the root "/" is a component of its own.
struct Span {
    std::size_t begin = 0, end = 0;
};
using Spans = std::vector<Span>;

Spans components(std::string_view p) {
    Spans out;
    std::size_t at = 0;
    if (p.starts_with('/')) {
        out.push_back({0, 1});
        at = 1;
    }
    while (at < p.size()) {
        std::size_t slash = p.find('/', at);
        if (slash == std::string_view::npos) slash = p.size();
        out.push_back({at, slash});
        at = slash + 1;
    }
    return out;
}

std::string_view part(std::string_view p, Span s) {
    return p.substr(s.begin, s.end - s.begin);
}

std::optional<std::pair<std::string, std::string>>
folder_pair(std::string_view a, const Spans& ca, std::string_view b, const Spans& cb) {
    const std::size_t na = ca.size(), nb = cb.size();
    std::size_t m = 0;
    while (m < na && m < nb && part(a, ca[na - 1 - m]) == part(b, cb[nb - 1 - m])) ++m;
    if (m == 0 || m == na || m == nb) return std::nullopt;
    std::string fa(a.substr(0, ca[na - 1 - m].end));
    std::string fb(b.substr(0, cb[nb - 1 - m].end));
    // The same folder, or a folder and its own sub-folder, is no pair.
    if (text_within(fa, fb) || text_within(fb, fa)) return std::nullopt;
    if (text_before(fb, fa)) std::swap(fa, fb);
    return std::pair{std::move(fa), std::move(fb)};
}

// Which groups have every member inside an accepted folder.
template <class Group>
std::vector<bool> groups_inside(const std::vector<Group>& groups, const FolderSet& accepted) {
    std::vector<bool> inside(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i)
        inside[i] =
            std::all_of(groups[i].members.begin(), groups[i].members.end(),
                        [&](const auto& m) { return accepted.covers(member_path_text(m.path)); });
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

u32 index_project_files(const std::filesystem::path& path, const Node& node, ProjectIndex& index) {
    // Depth first in tree order, kept on the heap so a tree of any depth is safe.
    struct Level {
        const Node* node;
        u32 folder;
        std::size_t next = 0;
        u32 count = 0;
    };
    auto add_folder = [&](std::string text) {
        index.folder_paths.push_back(std::move(text));
        return static_cast<u32>(index.folder_paths.size() - 1);
    };
    std::vector<Level> stack;
    stack.push_back({&node, add_folder(normal_path_text(path.native()))});
    for (;;) {
        Level& top = stack.back();
        if (top.next == top.node->children.size()) {
            const u32 count = top.count;
            index.folders.insert_or_assign(index.folder_paths[top.folder],
                                           ProjectFolder{top.node, count});
            stack.pop_back();
            if (stack.empty()) return count;
            stack.back().count += count; // wraps, as the count is defined to
            continue;
        }
        const Node& child = top.node->children[top.next++];
        if (child.is_dir) {
            const u32 folder = add_folder(scan_child_text(index.folder_paths[top.folder], child));
            stack.push_back({&child, folder});
            continue;
        }
        index.files.push_back({{lower_name(child.name), child.size}, {top.folder, &child}});
        top.count += 1;
    }
}

std::optional<std::pair<std::string, std::string>> proposed_folder_pair(std::string_view a,
                                                                        std::string_view b) {
    const std::string na = normal_path_text(a), nb = normal_path_text(b);
    return folder_pair(na, components(na), nb, components(nb));
}

void find_near_duplicate_projects(const std::vector<DupRoot>& roots, float threshold,
                                  DupProgress& progress, DupReport& report,
                                  const NearDupHooks& hooks) {
    auto stopped = [&] { return progress.stop.load(); };
    if (stopped()) return;
    progress.phase.store(6);

    ProjectIndex index;
    // One entry per file: room for all of them at once, rather than a list grown by copies.
    std::size_t file_count = 0;
    for (const DupRoot& root : roots)
        if (root.tree) file_count += count_scan_files(*root.tree);
    index.files.reserve(file_count);
    for (const DupRoot& root : roots)
        if (root.tree) index_project_files(root.path, *root.tree, index);

    // Candidates: every pair of files of one name and size proposes the folders above the
    // components they share. Keys held by more than 40 files (a license text, an empty
    // placeholder) say nothing about where copies are.
    std::vector<NearDupCandidate> candidates;
    {
        std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> found;
        std::string key_text;
        std::vector<std::string> paths;
        std::vector<Spans> ends;
        // The entries' positions are sorted, not the entries: a stable sort takes a buffer of
        // up to the list's size, and the list holds every file of every location.
        std::vector<std::size_t> sorted(index.files.size());
        for (std::size_t k = 0; k < sorted.size(); ++k) sorted[k] = k;
        std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
            return index.files[a].key < index.files[b].key;
        });
        auto entry = [&](std::size_t k) -> const FileIndexEntry& { return index.files[sorted[k]]; };
        for (std::size_t first = 0, last = 0; first < sorted.size(); first = last) {
            const FileIndexKey& key = entry(first).key;
            last = first + 1;
            while (last < sorted.size() && entry(last).key == key) ++last;
            const std::size_t n = last - first;
            if (n < 2 || n > max_paths_per_key) continue;
            paths.clear();
            ends.clear();
            for (std::size_t k = first; k < last; ++k) {
                paths.push_back(index.file_path(entry(k).file));
                ends.push_back(components(paths.back()));
            }
            for (std::size_t i = 0; i < paths.size(); ++i)
                for (std::size_t j = i + 1; j < paths.size(); ++j) {
                    std::optional<std::pair<std::string, std::string>> pair =
                        folder_pair(paths[i], ends[i], paths[j], ends[j]);
                    if (!pair) continue;
                    key_text.assign(pair->first);
                    key_text += '\0';
                    key_text += pair->second;
                    auto [it, fresh] = found.try_emplace(key_text, candidates.size());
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
    std::vector<FileIndexEntry>().swap(index.files); // its memory too, not only its entries
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const NearDupCandidate& a, const NearDupCandidate& b) {
                         if (a.shared_count != b.shared_count)
                             return a.shared_count > b.shared_count;
                         return a.shared_bytes > b.shared_bytes;
                     });

    // Greedy acceptance, most shared files first; once a pair is taken, nothing inside its
    // folders is compared.
    FolderSet accepted;
    std::vector<NearDupPair> pairs;
    for (const NearDupCandidate& c : candidates) {
        if (stopped()) break;
        if (c.shared_count < min_shared_files) continue;
        if (accepted.covers(c.path_a) || accepted.covers(c.path_b)) continue;
        auto fa = index.folders.find(c.path_a);
        auto fb = index.folders.find(c.path_b);
        if (fa == index.folders.end() || fb == index.folders.end()) continue;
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
        accepted.insert(c.path_a);
        accepted.insert(c.path_b);
        pairs.push_back({c.path_a, c.path_b, fa->second.node->size, fb->second.node->size,
                         c.shared_bytes, similarity, same, changed, only_a, only_b});
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const NearDupPair& a, const NearDupPair& b) {
        return a.similarity > b.similarity;
    });

    // Worked out first, then applied by moves only: a failure leaves the report as it was.
    if (!accepted.empty()) {
        const std::vector<bool> folders_inside = groups_inside(report.folder_groups, accepted);
        const std::vector<bool> files_inside = groups_inside(report.file_groups, accepted);
        drop_marked(report.folder_groups, report.folders_reclaimable, folders_inside);
        drop_marked(report.file_groups, report.files_reclaimable, files_inside);
    }
    report.near_pairs = std::move(pairs);
    progress.phase.store(7);
}

} // namespace twk
