// Small real file trees for tests, removed at scope end.
#pragma once

#include "base/types.hpp"

#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace twk::test {

struct TreeItem {
    std::string path; // relative; a trailing "/" makes a folder
    u64 size = 0;     // file size in bytes (filled with a repeating pattern)
};

// A fresh folder under the temporary folder, filled from a list.
class TempTree {
public:
    TempTree();
    TempTree(std::initializer_list<TreeItem> items);
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    void add(const TreeItem& item);
    std::filesystem::path path(const std::string& rel) const { return root / rel; }

    std::filesystem::path root;
};

// Makes `depth` nested folders named `name` under `under`, each opened from the one above (so
// the path may grow past the system's path limit), and a file of `file_size` bytes named
// "leaf.bin" at the bottom.
void make_folder_chain(const std::filesystem::path& under, int depth, const std::string& name,
                       u64 file_size);

// Every entry below `root` (links not followed) by its relative path: a file's bytes, "dir",
// "link:{target}" or "other". For showing that an operation left a tree as it was.
std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& root);

// Writes `bytes` to the file `p` (created or truncated), its missing folders made first.
void put(const std::filesystem::path& p, std::string_view bytes);

// The whole content of the file `p`; empty when it cannot be read.
std::string bytes_of(const std::filesystem::path& p);

// Writes `size` bytes of a pattern derived from `seed`.
void write_pattern_file(const std::filesystem::path& p, u64 size, u8 seed = 0);
void set_mtime(const std::filesystem::path& p, i64 unix_seconds);

} // namespace twk::test
