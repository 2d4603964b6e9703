// The change tree: insertion by path, the folders-first sort with keys made once, and the cache.
#include "projects/change_tree.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <numeric>

namespace twk {

namespace {

// Turns a flat list of changed paths into nested folder and file nodes. build_change_tree filters
// the rows, splits each path into views of the row's own text and passes them to
// insert_change_path, which walks down the folders and makes missing ones; the finished tree is
// sorted once at the end. A file node keeps its row's position in the unfiltered list, so the row
// can still be found after filtering and sorting. update_change_tree wraps the build and the
// counting, and redoes both only when one of its stored keys differs.
ChangeTreeEntry::Folder* folder_named(ChangeTreeEntry& e, std::string_view name) {
    auto* f = std::get_if<ChangeTreeEntry::Folder>(&e.node);
    return f && f->name == name ? f : nullptr;
}

// The result points into `level` and must not be used after something is appended there.
ChangeTreeEntry::Folder* find_folder(std::vector<ChangeTreeEntry>& level, std::string_view name) {
    // Rows come in path order, so the folder a row goes into is nearly always the last child of
    // its level: looking there first keeps a list of 20,000 rows in 2,000 folders from searching
    // the long level again for every row. A level holds no two folders of one name, so the last
    // one matching is the first one too.
    if (level.empty()) return nullptr;
    if (ChangeTreeEntry::Folder* last = folder_named(level.back(), name)) return last;
    for (ChangeTreeEntry& e : level)
        if (ChangeTreeEntry::Folder* f = folder_named(e, name)) return f;
    return nullptr;
}

const std::string& entry_name(const ChangeTreeEntry& e) {
    if (const auto* f = std::get_if<ChangeTreeEntry::Folder>(&e.node)) return f->name;
    return std::get<ChangeTreeEntry::File>(e.node).name;
}

} // namespace

// A path given twice makes two file nodes, since only folders are looked up before adding.
void insert_change_path(std::vector<ChangeTreeEntry>& children,
                        const std::vector<std::string_view>& folders, std::string_view name,
                        std::size_t index, ChangeKind kind) {
    std::vector<ChangeTreeEntry>* level = &children;
    for (std::string_view folder : folders) {
        ChangeTreeEntry::Folder* found = find_folder(*level, folder);
        if (!found) {
            level->push_back({ChangeTreeEntry::Folder{std::string(folder), {}}});
            // Read back from the vector because push_back stored a moved copy and may have
            // relocated the whole level.
            found = &std::get<ChangeTreeEntry::Folder>(level->back().node);
        }
        // Only the level now pointed at grows from here on, so its ancestors stay where they are
        // and the pointer holds.
        level = &found->children;
    }
    level->push_back({ChangeTreeEntry::File{std::string(name), index, kind}});
}

// Sorts positions instead of nodes, so keys and nodes keep matching while the order is worked out,
// then moves the nodes over in one pass.
void sort_change_tree(std::vector<ChangeTreeEntry>& children) {
    // folders_first_order upper-cases both names at every comparison; here each name once.
    struct Key {
        bool is_file;
        std::string upper;
    };
    std::vector<Key> keys;
    keys.reserve(children.size());
    for (const ChangeTreeEntry& e : children)
        keys.push_back(
            {std::holds_alternative<ChangeTreeEntry::File>(e.node), upper_case(entry_name(e))});
    std::vector<std::size_t> order(children.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Stable, so "Src" and "src", which share the key "SRC", stay in insertion order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (keys[a].is_file != keys[b].is_file) return !keys[a].is_file;
        return keys[a].upper < keys[b].upper; // unsigned bytes, a prefix first
    });
    std::vector<ChangeTreeEntry> sorted;
    sorted.reserve(children.size());
    // Each position occurs once in `order`, so no node is moved from twice.
    for (std::size_t i : order) sorted.push_back(std::move(children[i]));
    children = std::move(sorted);
    for (ChangeTreeEntry& e : children)
        if (auto* f = std::get_if<ChangeTreeEntry::Folder>(&e.node)) sort_change_tree(f->children);
}

bool change_row_shown(const FileDiffEntry& row, bool text_only, bool use_ignore_files) {
    if (text_only && !row.is_text) return false;
    if (use_ignore_files && row.ignored) return false;
    return true;
}

std::vector<ChangeTreeEntry> build_change_tree(const std::vector<FileDiffEntry>& rows,
                                               bool text_only, bool use_ignore_files) {
    std::vector<ChangeTreeEntry> tree;
    std::vector<std::string_view> folders;
    for (std::size_t n = 0; n < rows.size(); ++n) {
        const FileDiffEntry& row = rows[n];
        if (!change_row_shown(row, text_only, use_ignore_files)) continue;
        // The views point into row.path; insert_change_path copies them into strings, so the list
        // can be reused for the next row.
        folders.clear();
        std::string_view rest = row.path;
        // "src/ui/a.cpp" leaves the folders "src" and "ui" and the name "a.cpp"; "a//b" leaves
        // "a", an empty folder name and "b".
        for (std::size_t slash = rest.find('/'); slash != std::string_view::npos;
             slash = rest.find('/')) {
            folders.push_back(rest.substr(0, slash));
            rest.remove_prefix(slash + 1);
        }
        insert_change_path(tree, folders, rest, n, row.kind);
    }
    sort_change_tree(tree);
    return tree;
}

ChangeCounts change_counts(const std::vector<FileDiffEntry>& rows) {
    ChangeCounts c;
    for (const FileDiffEntry& r : rows) {
        if (r.kind == ChangeKind::Added)
            ++c.added;
        else if (r.kind == ChangeKind::Removed)
            ++c.removed;
        else
            ++c.modified;
        // These overlap the kinds above: an added row that is not text counts in both `added` and
        // `binary`.
        c.binary += !r.is_text;
        c.ignored += r.ignored;
    }
    return c;
}

const ChangeTreeCache& update_change_tree(ChangeTreeCache& cache,
                                          const std::vector<FileDiffEntry>& rows, u64 generation,
                                          bool text_only, bool use_ignore_files) {
    // The rows are not compared, so a change within them that keeps the length shows only once
    // `generation` differs.
    if (cache.built && cache.generation == generation && cache.row_count == rows.size() &&
        cache.text_only == text_only && cache.use_ignore_files == use_ignore_files)
        return cache;
    cache.tree = build_change_tree(rows, text_only, use_ignore_files);
    cache.counts = change_counts(rows);
    // The keys are stored after the results, so if building throws, the old keys stay and the next
    // call builds again.
    cache.built = true;
    cache.generation = generation;
    cache.row_count = rows.size();
    cache.text_only = text_only;
    cache.use_ignore_files = use_ignore_files;
    return cache;
}

} // namespace twk
