// Ignore files collected from a scanned tree and the deepest-first decision walk.
#include "scan/ignore_rules.hpp"

#include "base/utf8.hpp"
#include "base/worker_pool.hpp"
#include "core/paths.hpp"

#include <algorithm>
#include <iterator>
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

// Where the ignore files are read from: by path, or below the held top folder, whose path
// text is `top`.
struct IgnoreSource {
    const platform::OpenFolder* held = nullptr;
    std::string top;
};

// The matcher of the ignore files lying directly in `folder`, whose children are `kids`.
void add_folder_matcher(std::filesystem::path folder, const std::vector<Node>& kids,
                        std::vector<IgnoreMatcher>& out,
                        std::vector<std::filesystem::path>* too_large, const IgnoreSource& from) {
    Gitignore matcher;
    bool any_ok = false;
    for (const Node& c : kids) {
        if (c.is_dir || !is_ignore_file_name(c.name)) continue;
        if (c.size > ignore_file_max_bytes) {
            if (too_large) too_large->push_back(folder / on_disk_name(c));
            continue;
        }
        Result<void> added = Error{""};
        if (from.held) {
            // The folder's path is spelled from the top one's, so it starts with it.
            std::string rel = folder.native().substr(std::min(from.top.size(), folder.native().size()));
            while (!rel.empty() && rel.front() == '/') rel.erase(rel.begin());
            if (!rel.empty()) rel += '/';
            rel += on_disk_name(c);
            added = matcher.add_file_below(*from.held, rel);
        } else {
            added = matcher.add_file(folder / on_disk_name(c));
        }
        if (added.ok()) any_ok = true;
    }
    if (any_ok) out.push_back({std::move(folder), std::move(matcher)});
}

bool holds_ignore_file(const std::vector<Node>& kids) {
    return std::any_of(kids.begin(), kids.end(),
                       [](const Node& c) { return !c.is_dir && is_ignore_file_name(c.name); });
}

// The path of `sub` in the folder whose path is `text`. An empty one is the current folder
// (a root of "." loses its dot), whose sub-folders' paths stay relative.
std::string sub_path(std::string text, const Node& sub) {
    if (!text.empty() && text.back() != '/') text += '/';
    text += on_disk_name(sub);
    return text;
}

void collect_in(const std::filesystem::path& top, const Node& top_node,
                std::vector<IgnoreMatcher>& out, std::vector<std::filesystem::path>* too_large,
                const IgnoreSource& from) {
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
        if (holds_ignore_file(kids)) {
            std::string text = top.native();
            for (std::size_t d = 1; d < way.size(); ++d) text = sub_path(std::move(text), *way[d]);
            add_folder_matcher(std::filesystem::path(std::move(text)), kids, out, too_large, from);
        }
        for (auto c = kids.rbegin(); c != kids.rend(); ++c)
            if (c->is_dir) stack.push_back({&*c, it.depth + 1});
    }
}

// The walk above, with the tree cut into about `pieces` subtrees walked as pool tasks, each
// into lists of its own joined in walk order: a comparison walks two trees of hundreds of
// thousands of nodes for their few ignore files before anything else. A folder hands its share
// of the pieces on to its sub-folders; one with a share of one is walked whole by its task.
void collect_spread(const std::filesystem::path& top, const Node& node, std::size_t pieces,
                    std::vector<IgnoreMatcher>& out,
                    std::vector<std::filesystem::path>* too_large, const IgnoreSource& from) {
    if (pieces <= 1) {
        collect_in(top, node, out, too_large, from);
        return;
    }
    if (holds_ignore_file(node.children))
        add_folder_matcher(top, node.children, out, too_large, from);
    std::vector<const Node*> subs;
    for (const Node& c : node.children)
        if (c.is_dir) subs.push_back(&c);
    struct Found {
        std::vector<IgnoreMatcher> matchers;
        std::vector<std::filesystem::path> too_large;
    };
    std::vector<Found> found(subs.size());
    const std::size_t share = std::max<std::size_t>(1, pieces / std::max<std::size_t>(1, subs.size()));
    pool_for_each(subs.size(), [&](std::size_t k) {
        collect_spread(sub_path(top.native(), *subs[k]), *subs[k], share, found[k].matchers,
                       too_large ? &found[k].too_large : nullptr, from);
    });
    for (Found& f : found) {
        std::move(f.matchers.begin(), f.matchers.end(), std::back_inserter(out));
        if (too_large)
            std::move(f.too_large.begin(), f.too_large.end(), std::back_inserter(*too_large));
    }
}

constexpr std::size_t walk_pieces = 256;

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
                             std::vector<std::filesystem::path>* too_large,
                             const platform::OpenFolder* held) {
    const std::filesystem::path top = without_leading_dot(folder);
    collect_spread(top, node, walk_pieces, out, too_large, IgnoreSource{held, top.native()});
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
