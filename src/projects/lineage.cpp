// Version order and lineage. Every lookup is a linear search by dir_name: projects hold tens
// of versions, and nothing here is cached that could go stale after an edit.
#include "projects/lineage.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <map>

namespace twk {

namespace {

std::optional<std::size_t> find_dir(const Project& p, std::string_view name) {
    for (std::size_t i = 0; i < p.versions.size(); ++i)
        if (p.versions[i].dir_name == name) return i;
    return std::nullopt;
}

bool stored(const Version& v) { return v.archived || v.patched; }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

} // namespace

bool version_order(const Version& a, const Version& b) {
    if (a.mtime != b.mtime) return a.mtime < b.mtime;
    if (a.created != b.created) return a.created < b.created;
    if (a.scanned != b.scanned) return a.scanned < b.scanned;
    return a.dir_name < b.dir_name;
}

std::optional<std::size_t> Project::parent_index(std::size_t i) const {
    if (i >= versions.size()) return std::nullopt;
    const Version& v = versions[i];
    if (v.detached) return std::nullopt;
    // The comparison is exact: a parent written with blanks around it names no folder.
    if (!trim_white_space(v.parent).empty()) {
        std::optional<std::size_t> p = find_dir(*this, v.parent);
        if (p && *p != i) return p;
    }
    if (v.inferred_detached || trim_white_space(v.parent_inferred).empty()) return std::nullopt;
    std::optional<std::size_t> p = find_dir(*this, v.parent_inferred);
    if (p && *p != i) return p;
    return std::nullopt;
}

std::size_t Project::lineage_root(std::size_t i) const {
    std::vector<bool> visited(versions.size(), false);
    std::size_t cur = i;
    for (;;) {
        std::optional<std::size_t> p = parent_index(cur);
        if (!p || visited[cur]) return cur;
        visited[cur] = true;
        cur = *p;
    }
}

std::string Project::lineage_name(std::size_t i) const {
    if (i < versions.size()) {
        std::string_view own = trim_white_space(versions[i].display_name);
        if (!own.empty()) return std::string(own);
        const Version& root = versions[lineage_root(i)];
        std::string_view shown = trim_white_space(root.display_name);
        if (!shown.empty()) return std::string(shown);
        std::string_view dir = trim_white_space(root.dir_name);
        std::string_view candidate = dir;
        const std::size_t sep = dir.find_last_of(" -._");
        if (sep != std::string_view::npos) {
            std::string_view tail = dir.substr(sep + 1);
            while (!tail.empty() && (tail.front() == 'v' || tail.front() == 'V'))
                tail.remove_prefix(1);
            if (!tail.empty() && std::all_of(tail.begin(), tail.end(), is_ascii_digit))
                candidate = trim_white_space(dir.substr(0, sep));
        }
        if (!candidate.empty()) return std::string(candidate);
    }
    std::string_view project_name = trim_white_space(name);
    if (!project_name.empty()) return std::string(project_name);
    return "project";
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
    std::map<std::size_t, std::vector<std::size_t>> members;
    for (std::size_t i = 0; i < project.versions.size(); ++i)
        members[project.lineage_root(i)].push_back(i);
    std::unordered_set<std::size_t> heads;
    for (const auto& [root, list] : members) {
        bool any_current = false;
        for (std::size_t m : list) {
            const Version& v = project.versions[m];
            if (v.is_current && !stored(v)) {
                heads.insert(m);
                any_current = true;
            }
        }
        if (any_current) continue;
        auto first = std::find_if(list.begin(), list.end(),
                                  [&](std::size_t m) { return !stored(project.versions[m]); });
        if (first == list.end()) continue;
        const std::vector<std::size_t> after(first + 1, list.end());
        heads.insert(newest_version(project, *first, after));
    }
    return heads;
}

std::vector<std::size_t> versions_without_children(const Project& project) {
    std::vector<std::size_t> children(project.versions.size(), 0);
    for (std::size_t i = 0; i < project.versions.size(); ++i)
        if (std::optional<std::size_t> p = project.parent_index(i)) ++children[*p];
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < children.size(); ++i)
        if (children[i] == 0) out.push_back(i);
    return out;
}

} // namespace twk
