// Sets of paths and the ancestor tests of the duplicate stages. Paths compare component by
// component and case-sensitively ("a//b" equals "a/b"). Pure functions; any thread.
#pragma once

#include <filesystem>
#include <unordered_set>

namespace twk {

struct PathHash {
    std::size_t operator()(const std::filesystem::path& p) const {
        return std::filesystem::hash_value(p);
    }
};

using PathSet = std::unordered_set<std::filesystem::path, PathHash>;

// True when the parent of `p`, or its parent, and so on up to the root, is in `set`; `p`
// itself does not count.
bool has_ancestor_in(const std::filesystem::path& p, const PathSet& set);

// True when `p` equals `folder` or lies inside it.
bool path_within(const std::filesystem::path& p, const std::filesystem::path& folder);

} // namespace twk
