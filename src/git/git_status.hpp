// Reading Git's answers and marking the scan tree with them: the remote hosts, the porcelain
// status as a map of changed paths, and the marked tree with its list of changed files.
// Pure functions on plain values; any thread.
#pragma once

#include "git/git_types.hpp"
#include "scan/node.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace twk {

// [SECTION] remotes

// The host of a remote URL already trimmed and lower-cased: after "://" up to the next "/",
// past the last "@" and before a ":"; in the scp-like form (user@host:path) between the first
// "@" and the next one, before a ":". Empty for a local folder path.
std::string remote_host(std::string_view url);

bool is_azure_host(std::string_view host);

// True when a line of `git config --get-regexp` output ("remote.NAME.url URL") names an Azure
// DevOps host.
bool remotes_name_azure(std::string_view config_output);

// [SECTION] status

// Changed paths relative to the viewed folder, keyed by their components joined with "/"
// (Git's separator and the only one on this platform); names compare exactly, with case, as
// the bytes Git wrote, which are the names' bytes on disk (on_disk_name), valid UTF-8 or not.
struct GitStatusMap {
    // Lets a name on disk be looked up as it is, without a copy.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::unordered_map<std::string, ChangeKind> entries;
    // Every folder that holds an entry somewhere below it ("" the viewed folder itself), with the
    // kinds of the entries right inside it by name. Marking looks up each folder once and each
    // file in its folder's small table, and skips whole subtrees without changes.
    using Names = std::unordered_map<std::string, ChangeKind, KeyHash, std::equal_to<>>;
    std::unordered_map<std::string, Names> folders;

    // Adds or replaces the kind of `key` (already in key form).
    void insert(std::string key, ChangeKind kind);
    bool operator==(const GitStatusMap&) const = default;
};

// A path's components joined with "/", empty components dropped ("a//b/" gives "a/b").
std::string status_key(std::string_view path);

// The kind of a two-letter porcelain status: "??" Added, any "D" Removed, everything else
// Modified.
ChangeKind status_kind(char x, char y);

// The entries of `git status --porcelain=v1 -z` output under `prefix` (a key naming the viewed
// folder below the repository's top; empty for the top), made relative to it. A rename or copy
// stands for its new path and its old path is skipped; a later entry for a path replaces an
// earlier one; paths outside the prefix, and the prefix itself, are dropped.
GitStatusMap parse_git_status(std::string_view out, std::string_view prefix);

// The viewed folder's place below the repository's top, as a key: both made canonical (a path
// that cannot be resolved is taken as it is), then compared by components; empty when the
// folder does not lie under the top.
std::string status_prefix(const std::filesystem::path& folder, const std::filesystem::path& top);

// [SECTION] the marked tree

// A copy of the tree with every size 0 and every kind Same.
Node clear_tree_kinds(const Node& node);

// The marked copy of `node`, whose key is `path` (empty for the root, whose own name is no part
// of any path): a listed file takes its kind and its size, at least 1; any other file size 0
// and Same. A folder is never looked up; it takes the sum of its marked children and the kind
// of the child with the highest priority (Removed, Modified, Added, then the rest; the later
// child among equals). `path` is used as a buffer and holds the same value again on return.
Node mark_git_changes(const Node& node, std::string& path, const GitStatusMap& map);
std::vector<Node> mark_git_children(const std::vector<Node>& children, std::string& path,
                                    const GitStatusMap& map);

// Appends the changed files at or below `node` (whose key is `path` and whose index path is
// `stack`), depth first in the children's order. `path` and `stack` are buffers that hold the
// same values again on return.
void collect_git_changes(const Node& node, std::string& path, IndexPath& stack,
                         std::vector<GitChange>& out);

} // namespace twk
