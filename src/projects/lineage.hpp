// How the versions of a project relate in time and descent, computed from the Version fields,
// never stored: the time order, effective parents, lineage roots and names, the head of every
// lineage and the versions nobody descends from. Everything project-wide is worked out once in
// VersionRelations (one dir_name index, roots memoised, linear in the number of versions apart
// from one sort); the single-version queries of Project build it for their one answer. Pure; any
// thread.
#pragma once

#include "projects/project_types.hpp"

#include <cstddef>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace twk {

// The time order, oldest first: mtime, then created, then scanned, then the bytes of dir_name.
// For stable sorts of index lists, never of the versions themselves.
bool version_order(const Version& a, const Version& b);

// Which versions the parent links taken so far join (a union-find over version indices). A
// version without a parent yet is the root of its tree, so a link from it into its own set
// would close a cycle.
struct Joined {
    std::vector<std::size_t> up;
    explicit Joined(std::size_t n) : up(n) { std::iota(up.begin(), up.end(), std::size_t{0}); }
    std::size_t find(std::size_t x) {
        while (up[x] != x) {
            up[x] = up[up[x]];
            x = up[x];
        }
        return x;
    }
    void join(std::size_t a, std::size_t b) { up[find(a)] = find(b); }
};

// Every version's effective parent, lineage root and head flag.
//
// A version's recorded parent (`parent`) is its parent when it names another version; else its
// inferred one (`parent_inferred`), unless inference found none or that link would close a cycle
// of parents: a recorded parent is never overridden by inference. Recorded parents may still
// form a cycle of their own; following parents then ends at the version where it closes, which
// is its own root.
//
// Each lineage has one head: the newest of its versions marked current that are on disk, else
// its newest version on disk; none when every version of it is archived or patched.
struct VersionRelations {
    std::vector<std::optional<std::size_t>> parent;
    std::vector<std::size_t> root;
    std::vector<bool> is_head;
    std::vector<std::size_t> heads; // ascending
};
VersionRelations version_relations(const Project& project);

// The "{name}" of version i's folder names (i a valid index).
std::string lineage_name(const Project& project, const VersionRelations& rel, std::size_t i);

// The effective parent of version i and how it was named.
ParentLink parent_link(const Project& project, const VersionRelations& rel, std::size_t i);

// The newest of `start` and the candidates: a left fold that skips archived and patched
// candidates and keeps the accumulator while it was modified later, or equally late but
// created earlier, or tied on both and first by name; otherwise the candidate takes over.
std::size_t newest_version(const Project& project, std::size_t start,
                           const std::vector<std::size_t>& candidates);

// The heads of version_relations, as a set.
std::unordered_set<std::size_t> lineage_heads(const Project& project);

// The indices whose count of children (versions having them as effective parent) is 0, in
// ascending order.
std::vector<std::size_t> versions_without_children(const Project& project);

// The index of each version by dir_name (the first one of a name, as a search in index order
// finds it). It refers to the project's texts: valid while they stay as they are.
struct DirIndex {
    std::unordered_map<std::string_view, std::size_t> first;
    std::optional<std::size_t> find(std::string_view name) const {
        auto it = first.find(name);
        if (it == first.end()) return std::nullopt;
        return it->second;
    }
};
DirIndex dir_index(const Project& project);

} // namespace twk
