// The changed files of a version as a folder tree: built from the change list's paths, sorted
// folders first by upper-cased names, and kept between frames while neither the list nor the
// two filters change. Pure; any thread (the panel's cache: UI thread).
#pragma once

#include "base/types.hpp"
#include "compare/compare_types.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace twk {

// One node of the tree. Within one list of children no two folders have the same name (names
// match byte for byte, so "Src" and "src" are two folders).
struct ChangeTreeEntry {
    struct Folder {
        std::string name;
        std::vector<ChangeTreeEntry> children;
    };
    struct File {
        std::string name;
        std::size_t index = 0; // the row's position in the whole change list, before filtering
        ChangeKind kind = ChangeKind::Same;
    };
    std::variant<Folder, File> node;
};

// Adds the file `name` under the folders named by `folders` (possibly none), each matched by
// exact name among the children at its level, the first such folder taken, a new one appended.
void insert_change_path(std::vector<ChangeTreeEntry>& children,
                        const std::vector<std::string_view>& folders, std::string_view name,
                        std::size_t index, ChangeKind kind);

// Folders before files at every level, each group by upper_case of its names compared as bytes
// (a prefix first), equal keys in insertion order. Each name is upper-cased once.
void sort_change_tree(std::vector<ChangeTreeEntry>& children);

// Whether a row of the change list is shown under the two filters.
bool change_row_shown(const FileDiffEntry& row, bool text_only, bool use_ignore_files);

// The sorted tree of the rows the filters let through ("/" splits a path, empty pieces kept).
std::vector<ChangeTreeEntry> build_change_tree(const std::vector<FileDiffEntry>& rows,
                                               bool text_only, bool use_ignore_files);

// The counts over the whole list, filters aside.
struct ChangeCounts {
    std::size_t added = 0;
    std::size_t removed = 0;
    std::size_t modified = 0; // every other kind
    std::size_t binary = 0;   // is_text false
    std::size_t ignored = 0;
    bool operator==(const ChangeCounts&) const = default;
};
ChangeCounts change_counts(const std::vector<FileDiffEntry>& rows);

// The tree and counts of the shown change list, rebuilt only when the list's generation, its
// length or a filter differs from the ones they were built for. UI thread.
struct ChangeTreeCache {
    bool built = false;
    u64 generation = 0;
    std::size_t row_count = 0;
    bool text_only = false;
    bool use_ignore_files = false;
    std::vector<ChangeTreeEntry> tree;
    ChangeCounts counts;
};
// `generation` changes whenever `rows` are replaced (App::tree_generation).
const ChangeTreeCache& update_change_tree(ChangeTreeCache& cache,
                                          const std::vector<FileDiffEntry>& rows, u64 generation,
                                          bool text_only, bool use_ignore_files);

} // namespace twk
