// Remote hosts, the porcelain status map and the marked tree.
#include "git/git_status.hpp"

#include "base/utf8.hpp"
#include "core/paths.hpp"

#include <stdlib.h>

#include <algorithm>
#include <memory>

namespace twk {

namespace {

// Turns Git's text output into a map of changed paths and lays that map over a copy of a scan
// tree. Status fields become keys relative to a prefix of the form status_prefix returns, and each
// key is filed in a table for its parent folder. Marking walks the tree and those tables together,
// with one shared path buffer that grows on the way down and is cut back on the way up, while
// folder sizes and kinds are summed from the children. Collecting then reads the changed files off
// the marked copy. The remote functions stand apart and only test host names.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view cut_at(std::string_view s, char c) {
    return s.substr(0, s.find(c));
}

// Ranks kinds for mark_folder, which keeps the highest among a folder's children. Unchanged must
// stay lowest, or a Same child could hide a changed one.
int kind_priority(ChangeKind k) {
    switch (k) {
    case ChangeKind::Removed:
        return 3;
    case ChangeKind::Modified:
        return 2;
    case ChangeKind::Added:
        return 1;
    case ChangeKind::Same:
    case ChangeKind::Grew:
    case ChangeKind::Shrank:
        return 0;
    }
    return 0;
}

// Appends "/name" (or "name" at the root) to a key buffer; returns the size to cut back to.
std::size_t push_name(std::string& path, std::string_view name) {
    // Measured before the separator goes in, so cutting back removes the slash along with the
    // name.
    const std::size_t before = path.size();
    if (!path.empty()) path.push_back('/');
    path += name;
    return before;
}

std::string canonical_or_same(const std::filesystem::path& p) {
    // With a null buffer realpath allocates the result, which has to be released with free. It
    // returns null when the path can't be resolved, for instance because it doesn't exist.
    std::unique_ptr<char, decltype(&free)> real(realpath(p.c_str(), nullptr), &free);
    return real ? std::string(real.get()) : p.native();
}

} // namespace

// [SECTION] remotes

std::string remote_host(std::string_view url) {
    std::string_view host;
    if (std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
        std::string_view rest = cut_at(url.substr(scheme + 3), '/');
        if (std::size_t at = rest.rfind('@'); at != std::string_view::npos)
            rest = rest.substr(at + 1);
        host = cut_at(rest, ':');
    } else if (std::size_t at = url.find('@'); at != std::string_view::npos) {
        host = cut_at(cut_at(url.substr(at + 1), '@'), ':');
    }
    return std::string(host);
}

bool is_azure_host(std::string_view host) {
    // The leading dot demands a subdomain: "org.visualstudio.com" matches, "myvisualstudio.com"
    // does not. The length test below keeps the subtraction from wrapping on short hosts.
    constexpr std::string_view old_hosts = ".visualstudio.com";
    return host == "dev.azure.com" || host == "ssh.dev.azure.com" ||
           (host.size() >= old_hosts.size() &&
            host.substr(host.size() - old_hosts.size()) == old_hosts);
}

bool remotes_name_azure(std::string_view config_output) {
    // rest and line are views into this string, so it has to live as long as the loop.
    const std::string text = lossy_utf8(config_output);
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto space = std::find_if(line.begin(), line.end(), is_space);
        if (space == line.end()) continue; // also the empty line
        std::string url(trim(line.substr(static_cast<std::size_t>(space - line.begin()) + 1)));
        // The host comparisons are exact, so the URL is lower-cased first; bytes outside A to Z
        // stay as they are.
        for (char& c : url)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (is_azure_host(remote_host(url))) return true;
    }
    return false;
}

// [SECTION] status

void GitStatusMap::insert(std::string key, ChangeKind kind) {
    const std::size_t last = key.rfind('/');
    const std::string parent = last == std::string::npos ? std::string() : key.substr(0, last);
    // For "a/b/c.txt" this finds or creates the table "a/b" and puts "c.txt" in it; the loop below
    // then adds "a" and "" as ancestors, stopping at the first one already present.
    auto [at, added] = folders.try_emplace(parent);
    at->second.insert_or_assign(key.substr(last == std::string::npos ? 0 : last + 1), kind);
    // A folder already listed has its ancestors listed too.
    for (std::size_t slash = last; added && slash != std::string::npos && slash > 0;) {
        slash = key.rfind('/', slash - 1);
        added =
            folders.try_emplace(slash == std::string::npos ? std::string() : key.substr(0, slash))
                .second;
    }
    // Has to come last, since it moves from the key that the steps above still read.
    entries.insert_or_assign(std::move(key), kind);
}

std::string status_key(std::string_view path) {
    std::string key;
    key.reserve(path.size());
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view piece = path.substr(0, slash);
        if (!piece.empty()) {
            if (!key.empty()) key.push_back('/');
            key += piece;
        }
        // The last component has no slash after it. Without this break npos + 1 would wrap to 0,
        // nothing would be removed and the loop would not end.
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return key;
}

ChangeKind status_kind(char x, char y) {
    if (x == '?' && y == '?') return ChangeKind::Added;
    if (x == 'D' || y == 'D') return ChangeKind::Removed;
    return ChangeKind::Modified;
}

GitStatusMap parse_git_status(std::string_view out, std::string_view prefix) {
    GitStatusMap map;
    bool skip_next = false;
    while (!out.empty()) {
        std::size_t nul = out.find('\0');
        std::string_view field = out.substr(0, nul);
        out = nul == std::string_view::npos ? std::string_view() : out.substr(nul + 1);
        // Tested before the length check, because the old path is a bare field without status
        // letters and may be shorter than four bytes.
        if (skip_next) { // the path a rename or copy came from
            skip_next = false;
            continue;
        }
        // The shortest entry is two letters, a space and a one-byte path. This also keeps the
        // indexing and substr(3) below in range.
        if (field.size() < 4) continue;
        const char x = field[0], y = field[1];
        // Set before the prefix filter, so the old path is skipped even when the new one lies
        // outside the viewed folder.
        if (x == 'C' || x == 'R' || y == 'C' || y == 'R') skip_next = true;
        // Git writes a path's bytes as they are on disk; the tree's names on disk match them.
        std::string key = status_key(field.substr(3));
        if (!prefix.empty()) {
            // With the prefix "src", "src/a.c" becomes "a.c", while "srcs/a.c" fails the slash
            // test and "src" itself the length test. The length test comes first so that the slash
            // lookup stays in range.
            if (key.size() <= prefix.size() + 1 || key.compare(0, prefix.size(), prefix) != 0 ||
                key[prefix.size()] != '/')
                continue;
            key.erase(0, prefix.size() + 1);
        }
        if (key.empty()) continue;
        map.insert(std::move(key), status_kind(x, y));
    }
    return map;
}

std::string status_prefix(const std::filesystem::path& folder, const std::filesystem::path& top) {
    // Both sides are resolved so that a symbolic link in only one of them doesn't spoil the
    // comparison. "/w/repo/src/git" under "/w/repo" gives "src/git"; equal paths give an empty
    // key, which parse_git_status takes as no filter.
    const std::filesystem::path f = canonical_or_same(folder), t = canonical_or_same(top);
    auto fi = f.begin(), ti = t.begin();
    for (; ti != t.end(); ++ti) {
        if (ti->empty()) continue; // a trailing separator
        if (fi == f.end() || *fi != *ti) return {};
        ++fi;
    }
    std::string key;
    for (; fi != f.end(); ++fi) {
        if (fi->empty()) continue;
        if (!key.empty()) key.push_back('/');
        key += fi->native();
    }
    return status_key(key);
}

// [SECTION] the marked tree

namespace {

// A node's copy without its children, size 0 and Same: its name on disk goes with it, so paths
// and the Trash's checks on the marked tree find the same entries as on the scan tree.
Node bare_copy(const Node& node) {
    Node out(node.name, 0, node.is_dir, node.mtime);
    // The name is held by a unique_ptr, so the copy needs a string of its own.
    if (node.disk_name) out.disk_name = std::make_unique<std::string>(*node.disk_name);
    return out;
}

} // namespace

// Children keep their number and order, so an index path leads to the same entry in both trees.
Node clear_tree_kinds(const Node& node) {
    Node out = bare_copy(node);
    out.children.reserve(node.children.size());
    for (const Node& c : node.children) out.children.push_back(clear_tree_kinds(c));
    return out;
}

namespace {

// kinds is the table of the file's parent folder, or null when that folder has no listed entries.
Node mark_file(const Node& file, const GitStatusMap::Names* kinds) {
    Node out = bare_copy(file);
    if (kinds)
        if (auto it = kinds->find(on_disk_name(file)); it != kinds->end()) {
            out.kind = it->second;
            // The floor of 1 lets an empty changed file still count in the sizes of the folders
            // above it.
            out.size = std::max<u64>(file.size, 1);
        }
    return out;
}

// Declared ahead because mark_folder and mark_children call each other, one tree level per round.
std::vector<Node> mark_children(const std::vector<Node>& children, std::string& path,
                                const GitStatusMap& map, const GitStatusMap::Names* kinds);

Node mark_folder(const Node& folder, std::string& path, const GitStatusMap& map) {
    // path must already be this folder's key. A folder missing from the map has no change at any
    // depth, so its subtree is copied cleared without further lookups.
    auto it = map.folders.find(path);
    if (it == map.folders.end()) return clear_tree_kinds(folder);
    Node out = bare_copy(folder);
    out.children = mark_children(folder.children, path, map, &it->second);
    int best = 0;
    for (const Node& c : out.children) {
        out.size += c.size;
        // Children of kinds Modified, Removed, Added give Removed: 2 is taken, then 3, and 1 is
        // too low. The >= lets a later child win a tie.
        if (int p = kind_priority(c.kind); p >= best) {
            best = p;
            out.kind = c.kind;
        }
    }
    return out;
}

std::vector<Node> mark_children(const std::vector<Node>& children, std::string& path,
                                const GitStatusMap& map, const GitStatusMap::Names* kinds) {
    std::vector<Node> out;
    out.reserve(children.size());
    for (const Node& c : children) {
        if (!c.is_dir) {
            out.push_back(mark_file(c, kinds));
            continue;
        }
        // Built from names on disk because the map's keys hold Git's raw bytes.
        const std::size_t back = push_name(path, on_disk_name(c));
        out.push_back(mark_folder(c, path, map));
        path.resize(back);
    }
    return out;
}

// The pointer refers into the map and holds only while the map is not modified.
const GitStatusMap::Names* names_in(const GitStatusMap& map, const std::string& folder) {
    auto it = map.folders.find(folder);
    return it == map.folders.end() ? nullptr : &it->second;
}

} // namespace

Node mark_git_changes(const Node& node, std::string& path, const GitStatusMap& map) {
    if (node.is_dir) return mark_folder(node, path, map);
    const std::size_t slash = path.rfind('/');
    // A null table gives just the bare copy. The lookup below goes by the last component of path
    // instead of the node's own name: "src/a.c" looks for "a.c" in the table of "src".
    Node out = mark_file(node, nullptr);
    const GitStatusMap::Names* kinds =
        names_in(map, slash == std::string::npos ? std::string() : path.substr(0, slash));
    if (kinds)
        if (auto it = kinds->find(path.substr(slash == std::string::npos ? 0 : slash + 1));
            it != kinds->end()) {
            out.kind = it->second;
            out.size = std::max<u64>(node.size, 1);
        }
    return out;
}

std::vector<Node> mark_git_children(const std::vector<Node>& children, std::string& path,
                                    const GitStatusMap& map) {
    // path is the key of the folder that holds these children, so a single lookup serves all files
    // among them.
    return mark_children(children, path, map, names_in(map, path));
}

void collect_git_changes(const Node& node, std::string& path, IndexPath& stack,
                         std::vector<GitChange>& out) {
    if (!node.is_dir && node.kind != ChangeKind::Same)
        out.push_back({.path = path, .index_path = stack, .size = node.size, .kind = node.kind});
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        const Node& c = node.children[i];
        if (c.size == 0 && c.kind == ChangeKind::Same) continue; // nothing changed below it
        // The position counts skipped siblings too, so it fits the full child list.
        stack.push_back(static_cast<u32>(i));
        // Uses name where marking uses on_disk_name, so the collected path is text and not
        // necessarily a key of the status map.
        const std::size_t back = push_name(path, c.name);
        collect_git_changes(c, path, stack, out);
        path.resize(back);
        stack.pop_back();
    }
}

} // namespace twk
