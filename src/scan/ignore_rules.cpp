// Ignore files collected from a scanned tree and the deepest-first decision walk.
#include "scan/ignore_rules.hpp"

#include "base/utf8.hpp"
#include "core/paths.hpp"

#include <algorithm>
#include <string>

namespace twk {

namespace {

bool is_ignore_file_name(std::string_view name) {
    if (name.empty() || name[0] != '.') return false; // most names, at a glance
    return ascii_iequal(name, ".gitignore") || ascii_iequal(name, ".fileignore") ||
           ascii_iequal(name, ".ignore");
}

// Components of a path without a leading "." one, so "./data" and "data" compare alike.
std::vector<std::string> components(const std::filesystem::path& p) {
    std::vector<std::string> parts = path_components(path_text(p));
    if (!parts.empty() && parts.front() == ".") parts.erase(parts.begin());
    return parts;
}

std::filesystem::path without_leading_dot(const std::filesystem::path& p) {
    auto it = p.begin();
    if (it == p.end() || *it != ".") return p;
    std::filesystem::path out;
    for (++it; it != p.end(); ++it) out /= *it;
    return out;
}

void collect_in(const std::filesystem::path& top, const Node& top_node,
                std::vector<IgnoreMatcher>& out, std::vector<std::filesystem::path>* too_large) {
    // Depth first in child order, without recursion: trees can be thousands of levels deep.
    // A folder's path is spelled out only once it turns out to hold an ignore file, from the
    // folders on the way down to it: most hold none, and building the path of each would cost
    // more than the whole walk.
    struct Item {
        const Node* node;
        std::size_t depth;
    };
    std::vector<Item> stack{{&top_node, 0}};
    std::vector<const Node*> way; // way[d]: the folder at depth d on the way to the current one
    while (!stack.empty()) {
        const Item it = stack.back();
        stack.pop_back();
        way.resize(it.depth + 1);
        way[it.depth] = it.node;
        const std::vector<Node>& kids = it.node->children;
        bool any_file = std::any_of(kids.begin(), kids.end(), [](const Node& c) {
            return !c.is_dir && is_ignore_file_name(c.name);
        });
        if (any_file) {
            std::string text = top.native();
            for (std::size_t d = 1; d < way.size(); ++d) {
                if (text.empty() || text.back() != '/') text += '/';
                text += on_disk_name(*way[d]);
            }
            const std::filesystem::path folder(std::move(text));
            Gitignore matcher;
            bool any_ok = false;
            for (const Node& c : kids) {
                if (c.is_dir || !is_ignore_file_name(c.name)) continue;
                if (c.size > ignore_file_max_bytes) {
                    if (too_large) too_large->push_back(folder / on_disk_name(c));
                    continue;
                }
                if (matcher.add_file(folder / on_disk_name(c)).ok()) any_ok = true;
            }
            if (any_ok) out.push_back({folder, std::move(matcher)});
        }
        for (auto c = kids.rbegin(); c != kids.rend(); ++c)
            if (c->is_dir) stack.push_back({&*c, it.depth + 1});
    }
}

using Parts = std::vector<std::string>;

bool decide(const std::vector<IgnoreMatcher>& matchers, const std::vector<Parts>& folders,
            const Parts& parts, bool is_dir) {
    for (std::size_t m = matchers.size(); m-- > 0;) {
        const Parts& folder = folders[m];
        if (folder.size() >= parts.size() ||
            !std::equal(folder.begin(), folder.end(), parts.begin()))
            continue;
        // The item itself, then each parent as a folder, up to the matcher's own folder.
        std::string rest;
        std::vector<std::size_t> ends; // end of each prefix of the rest
        for (std::size_t i = folder.size(); i < parts.size(); ++i) {
            if (!rest.empty()) rest += '/';
            rest += parts[i];
            ends.push_back(rest.size());
        }
        for (std::size_t k = ends.size(); k-- > 0;) {
            bool as_dir = k + 1 == ends.size() ? is_dir : true;
            switch (
                matchers[m].matcher.matched(std::string_view(rest).substr(0, ends[k]), as_dir)) {
            case IgnoreMatch::Ignore:
                return true;
            case IgnoreMatch::Whitelist:
                return false;
            case IgnoreMatch::None:
                break;
            }
        }
    }
    return false;
}

std::vector<Parts> folder_parts(const std::vector<IgnoreMatcher>& matchers) {
    std::vector<Parts> out;
    out.reserve(matchers.size());
    for (const IgnoreMatcher& m : matchers) out.push_back(components(m.folder));
    return out;
}

} // namespace

void collect_ignore_matchers(const std::filesystem::path& folder, const Node& node,
                             std::vector<IgnoreMatcher>& out,
                             std::vector<std::filesystem::path>* too_large) {
    collect_in(without_leading_dot(folder), node, out, too_large);
}

bool has_meta_component(std::string_view rel) {
    std::size_t from = 0;
    while (from <= rel.size()) {
        std::size_t at = rel.find('/', from);
        if (at == std::string_view::npos) at = rel.size();
        std::string_view piece = rel.substr(from, at - from);
        if (ascii_iequal(piece, ".git") || ascii_iequal(piece, ".twk")) return true;
        from = at + 1;
    }
    return false;
}

void sort_ignore_matchers(std::vector<IgnoreMatcher>& matchers) {
    std::stable_sort(matchers.begin(), matchers.end(),
                     [](const IgnoreMatcher& a, const IgnoreMatcher& b) {
                         return components(a.folder).size() < components(b.folder).size();
                     });
}

bool ignored_by_matchers(const std::vector<IgnoreMatcher>& matchers,
                         const std::filesystem::path& full, bool is_dir) {
    return decide(matchers, folder_parts(matchers), components(full), is_dir);
}

void flag_ignored_entries(std::vector<ChangeEntry>& entries, std::string_view root_text,
                          const Node& root) {
    if (entries.empty()) return;
    const std::filesystem::path root_path{std::string(root_text)};
    std::vector<IgnoreMatcher> matchers;
    collect_ignore_matchers(root_path, root, matchers);
    sort_ignore_matchers(matchers);
    const std::vector<Parts> folders = folder_parts(matchers);
    for (ChangeEntry& e : entries) {
        e.ignored =
            has_meta_component(e.path) ||
            decide(matchers, folders, components(join_slash_path(root_path, e.path)), e.is_dir);
    }
}

} // namespace twk
