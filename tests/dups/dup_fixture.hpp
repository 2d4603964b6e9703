// Trees for the duplicate finder's tests: folders listed from disk on the test's own thread,
// and trees made in memory from a list of files.
#pragma once

#include "dups/dup_types.hpp"
#include "platform/fs.hpp"
#include "support/temp_tree.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace twk::test {

inline constexpr i64 fixture_mtime = 1'600'000'000;

inline void sort_and_total(Node& folder) {
    std::sort(folder.children.begin(), folder.children.end(), [](const Node& a, const Node& b) {
        return a.size != b.size ? a.size > b.size : a.name < b.name;
    });
    folder.size = 0;
    folder.mtime = 0;
    for (const Node& c : folder.children) {
        folder.size += c.size;
        folder.mtime = std::max(folder.mtime, c.mtime);
    }
}

// The tree as the scan leaves it (children largest first, equal sizes by name), listed on this
// thread: oneTBB's work stealing in the scan is invisible to the thread sanitizer.
inline Node list_tree(const std::string& path, std::string name) {
    Node folder(std::move(name), 0, true, 0);
    for (const platform::DirEntry& e :
         platform::list_directory(path).value_or(std::vector<platform::DirEntry>{})) {
        if (e.type == platform::EntryType::Folder) {
            folder.children.push_back(list_tree(path + "/" + e.name, e.name));
        } else if (e.type == platform::EntryType::File) {
            folder.children.emplace_back(e.name, e.size, false, e.mtime);
        }
    }
    sort_and_total(folder);
    return folder;
}

// Gives every file below `dir` one modification time, so keepers depend on paths alone.
inline void same_times(const std::filesystem::path& dir) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) set_mtime(e.path(), fixture_mtime);
}

inline DupRoot listed_root(const std::filesystem::path& path) {
    return {path, std::make_shared<const Node>(list_tree(path.string(), path.string()))};
}

struct FileSpec {
    std::string path; // relative, "/" separated; a trailing "/" makes an empty folder
    u64 size = 0;
};

// A tree made in memory: folders as the paths need them, sizes and order as a scan gives.
inline Node tree_of(const std::string& root_name, const std::vector<FileSpec>& files) {
    Node root(root_name, 0, true, 0);
    for (const FileSpec& f : files) {
        Node* at = &root;
        std::string rest = f.path;
        for (std::size_t slash; (slash = rest.find('/')) != std::string::npos;) {
            std::string part = rest.substr(0, slash);
            rest = rest.substr(slash + 1);
            auto it = std::find_if(at->children.begin(), at->children.end(),
                                   [&](const Node& c) { return c.is_dir && c.name == part; });
            if (it == at->children.end()) {
                at->children.emplace_back(part, 0, true, 0);
                at = &at->children.back();
            } else {
                at = &*it;
            }
        }
        if (!rest.empty())
            at->children.emplace_back(rest, f.size, false, static_cast<u64>(fixture_mtime));
    }
    // Totals bottom-up: every folder after the folders inside it.
    std::vector<Node*> order;
    std::vector<Node*> stack{&root};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        order.push_back(n);
        for (Node& c : n->children)
            if (c.is_dir) stack.push_back(&c);
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) sort_and_total(**it);
    return root;
}

inline DupRoot memory_root(const std::string& path, const std::vector<FileSpec>& files) {
    return {path, std::make_shared<const Node>(tree_of(path, files))};
}

} // namespace twk::test
