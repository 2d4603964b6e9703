// Version order and lineage. The relations of all versions are built in one pass over a dir_name
// index: each parent looked up once, inferred links joined through a union-find so that one
// closing a cycle is seen at once, every root resolved once.
#include "projects/lineage.hpp"

#include "base/utf8.hpp"
#include "core/text.hpp"

#include <algorithm>

namespace twk {

namespace {

bool stored(const Version& v) { return v.archived || v.patched; }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The version a reference names, when it names another one than `self`.
std::optional<std::size_t> named(const DirIndex& index, const std::string& name, std::size_t self) {
    if (trim_white_space(name).empty()) return std::nullopt;
    // The comparison is exact: a name written with blanks around it names no folder.
    std::optional<std::size_t> p = index.find(name);
    if (p && *p != self) return p;
    return std::nullopt;
}

} // namespace

bool version_order(const Version& a, const Version& b) {
    if (a.mtime != b.mtime) return a.mtime < b.mtime;
    if (a.created != b.created) return a.created < b.created;
    if (a.scanned != b.scanned) return a.scanned < b.scanned;
    return a.dir_name < b.dir_name;
}

DirIndex dir_index(const Project& project) {
    DirIndex index;
    index.first.reserve(project.versions.size());
    for (std::size_t i = 0; i < project.versions.size(); ++i)
        index.first.emplace(project.versions[i].dir_name, i);
    return index;
}

VersionRelations version_relations(const Project& project) {
    const std::size_t n = project.versions.size();
    const DirIndex index = dir_index(project);
    VersionRelations rel;
    rel.parent.resize(n);

    // Recorded parents first: they stand whatever they form. Then the inferred ones, in index
    // order, each only when it joins two separate trees.
    Joined joined(n);
    std::vector<std::size_t> inferred;
    for (std::size_t i = 0; i < n; ++i) {
        const Version& v = project.versions[i];
        if (v.detached) continue;
        if (std::optional<std::size_t> p = named(index, v.parent, i)) {
            rel.parent[i] = p;
            joined.join(i, *p);
        } else if (!v.inferred_detached) {
            inferred.push_back(i);
        }
    }
    for (std::size_t i : inferred) {
        std::optional<std::size_t> p = named(index, project.versions[i].parent_inferred, i);
        if (!p || joined.find(i) == joined.find(*p)) continue;
        rel.parent[i] = p;
        joined.join(i, *p);
    }

    // Roots. Following parents from i ends where the walk meets a version twice: a version on a
    // cycle is its own root, and any other version has the root of its parent. One walk per
    // unresolved chain, each version resolved once.
    enum : u8 { Unseen, OnPath, Done };
    std::vector<u8> state(n, Unseen);
    std::vector<std::size_t> pos(n, 0);
    rel.root.assign(n, 0);
    std::vector<std::size_t> path;
    for (std::size_t s = 0; s < n; ++s) {
        if (state[s] != Unseen) continue;
        path.clear();
        std::size_t cur = s;
        for (;;) {
            if (state[cur] == Done) break;
            if (state[cur] == OnPath) {
                for (std::size_t k = pos[cur]; k < path.size(); ++k) {
                    rel.root[path[k]] = path[k];
                    state[path[k]] = Done;
                }
                path.resize(pos[cur]);
                break;
            }
            state[cur] = OnPath;
            pos[cur] = path.size();
            path.push_back(cur);
            if (!rel.parent[cur]) {
                rel.root[cur] = cur;
                state[cur] = Done;
                path.pop_back();
                break;
            }
            cur = *rel.parent[cur];
        }
        for (std::size_t k = path.size(); k-- > 0;) {
            const std::size_t v = path[k];
            rel.root[v] = rel.root[*rel.parent[v]];
            state[v] = Done;
        }
    }

    // Heads, lineage by lineage: the members of each root gathered by a counting sort, in
    // ascending index order.
    std::vector<std::size_t> bucket(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) ++bucket[rel.root[i] + 1];
    for (std::size_t r = 0; r < n; ++r) bucket[r + 1] += bucket[r];
    std::vector<std::size_t> members(n);
    {
        std::vector<std::size_t> fill(bucket.begin(), bucket.end() - 1);
        for (std::size_t i = 0; i < n; ++i) members[fill[rel.root[i]]++] = i;
    }
    rel.is_head.assign(n, false);
    std::vector<std::size_t> candidates;
    for (std::size_t r = 0; r < n; ++r) {
        const auto first = members.begin() + static_cast<std::ptrdiff_t>(bucket[r]);
        const auto last = members.begin() + static_cast<std::ptrdiff_t>(bucket[r + 1]);
        if (first == last) continue;
        // The versions marked current that are on disk when there are any, else all on disk.
        candidates.clear();
        for (auto m = first; m != last; ++m) {
            const Version& v = project.versions[*m];
            if (v.is_current && !stored(v)) candidates.push_back(*m);
        }
        if (candidates.empty())
            for (auto m = first; m != last; ++m)
                if (!stored(project.versions[*m])) candidates.push_back(*m);
        if (candidates.empty()) continue;
        const std::size_t start = candidates.front();
        candidates.erase(candidates.begin());
        rel.is_head[newest_version(project, start, candidates)] = true;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (rel.is_head[i]) rel.heads.push_back(i);
    return rel;
}

std::optional<std::size_t> Project::parent_index(std::size_t i) const {
    if (i >= versions.size()) return std::nullopt;
    return version_relations(*this).parent[i];
}

std::size_t Project::lineage_root(std::size_t i) const {
    if (i >= versions.size()) return i;
    return version_relations(*this).root[i];
}

std::string Project::lineage_name(std::size_t i) const {
    if (i >= versions.size()) {
        std::string_view project_name = trim_white_space(name);
        return project_name.empty() ? std::string("project") : std::string(project_name);
    }
    return twk::lineage_name(*this, version_relations(*this), i);
}

ParentLink Project::parent_link(std::size_t i) const {
    if (i >= versions.size()) return {};
    return twk::parent_link(*this, version_relations(*this), i);
}

std::string lineage_name(const Project& project, const VersionRelations& rel, std::size_t i) {
    std::string_view own = trim_white_space(project.versions[i].display_name);
    if (!own.empty()) return std::string(own);
    const Version& root = project.versions[rel.root[i]];
    std::string_view shown = trim_white_space(root.display_name);
    if (!shown.empty()) return std::string(shown);
    std::string_view dir = trim_white_space(root.dir_name);
    std::string_view candidate = dir;
    const std::size_t sep = dir.find_last_of(" -._");
    if (sep != std::string_view::npos) {
        std::string_view tail = dir.substr(sep + 1);
        while (!tail.empty() && (tail.front() == 'v' || tail.front() == 'V')) tail.remove_prefix(1);
        if (!tail.empty() && std::all_of(tail.begin(), tail.end(), is_ascii_digit))
            candidate = trim_white_space(dir.substr(0, sep));
    }
    if (!candidate.empty()) return std::string(candidate);
    std::string_view project_name = trim_white_space(project.name);
    if (!project_name.empty()) return std::string(project_name);
    return "project";
}

ParentLink parent_link(const Project& project, const VersionRelations& rel, std::size_t i) {
    if (i >= rel.parent.size() || !rel.parent[i]) return {};
    const std::size_t p = *rel.parent[i];
    const Version& v = project.versions[i];
    if (!trim_white_space(v.parent).empty() && ascii_iequal(v.parent, project.versions[p].dir_name))
        return {ParentLinkKind::Explicit, p};
    return {ParentLinkKind::Inferred, p};
}

std::size_t newest_version(const Project& project, std::size_t start,
                           const std::vector<std::size_t>& candidates) {
    std::size_t acc = start;
    for (std::size_t c : candidates) {
        const Version& a = project.versions[acc];
        const Version& b = project.versions[c];
        if (stored(b)) continue;
        const bool keep = a.mtime > b.mtime || (a.mtime == b.mtime && a.created < b.created) ||
                          (a.mtime == b.mtime && a.created == b.created && a.dir_name < b.dir_name);
        if (!keep) acc = c;
    }
    return acc;
}

std::unordered_set<std::size_t> lineage_heads(const Project& project) {
    const VersionRelations rel = version_relations(project);
    return {rel.heads.begin(), rel.heads.end()};
}

std::vector<std::size_t> versions_without_children(const Project& project) {
    const VersionRelations rel = version_relations(project);
    std::vector<std::size_t> children(project.versions.size(), 0);
    for (const std::optional<std::size_t>& p : rel.parent)
        if (p) ++children[*p];
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < children.size(); ++i)
        if (children[i] == 0) out.push_back(i);
    return out;
}

} // namespace twk
