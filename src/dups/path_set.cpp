// Ancestor tests over path components.
#include "dups/path_set.hpp"

namespace twk {

bool has_ancestor_in(const std::filesystem::path& p, const PathSet& set) {
    std::filesystem::path at = p;
    for (;;) {
        std::filesystem::path parent = at.parent_path();
        // "/" is its own parent; a relative path ends in the empty path.
        if (parent.empty() || parent == at) return false;
        if (set.contains(parent)) return true;
        at = std::move(parent);
    }
}

bool path_within(const std::filesystem::path& p, const std::filesystem::path& folder) {
    auto pi = p.begin();
    for (auto fi = folder.begin(); fi != folder.end(); ++fi, ++pi) {
        // A trailing separator shows as an empty last element: "a/" is the folder "a".
        if (fi->empty() && std::next(fi) == folder.end()) return true;
        if (pi == p.end() || pi->native() != fi->native()) return false;
    }
    return true;
}

} // namespace twk
