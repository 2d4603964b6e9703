// The near-duplicate projects stage: pairs of folders that share many files of the same name
// and size at the same relative places without being identical, such as two copies of one
// project at different states. Works from the scanned trees alone; runs on the finder's job
// thread.
#pragma once

#include "base/types.hpp"
#include "dups/dup_types.hpp"
#include "dups/path_set.hpp"
#include "scan/node.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace twk {

// A folder pair proposed by files of one name and size, before it is compared.
struct NearDupCandidate {
    std::string path_a; // first in component order (path texts in their normal form)
    std::string path_b;
    u64 shared_bytes = 0;
    u32 shared_count = 0;
    bool operator==(const NearDupCandidate&) const = default;
};

struct ProjectFolder {
    const Node* node = nullptr;
    u32 file_count = 0; // files at any depth (wraps at 2^32)
};

struct FileIndexKey {
    std::string name; // the file name's full lower case
    u64 size = 0;
    bool operator==(const FileIndexKey&) const = default;
    bool operator<(const FileIndexKey& o) const {
        return size != o.size ? size < o.size : name < o.name;
    }
};

// One file of the file index: its folder (by number) and its node. Its path is built only for
// the keys that propose pairs.
struct FileRef {
    u32 folder = 0;
    const Node* node = nullptr;
};

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct FileIndexEntry {
    FileIndexKey key;
    FileRef file;
};

// The folder index (every folder of every location by its path text, in the normal form of
// normal_path_text) and the file index: every file with its key in the order the walk met
// them; sorted by key (stable) it gives the files of each lower-cased name and size in that
// order, without a list of its own per key.
struct ProjectIndex {
    std::vector<std::string> folder_paths; // by folder number
    std::unordered_map<std::string, ProjectFolder, TextHash, std::equal_to<>> folders;
    std::vector<FileIndexEntry> files;

    std::string file_path(const FileRef& f) const {
        return scan_child_text(folder_paths[f.folder], *f.node);
    }
};

// Test hook: called on the job thread after the pairs of each file-index entry were proposed.
struct NearDupHooks {
    std::function<void()> entry_paired;
};

// Adds the folder `path` (whose tree is `node`), every folder and every file below it to the
// indexes; returns the number of files below it.
u32 index_project_files(const std::filesystem::path& path, const Node& node, ProjectIndex& index);

// The folder pair that two files of one name and size propose: both paths without the trailing
// components they share exactly, first in component order. Nothing when their last components
// differ, when one path is all trailing components of the other, or when the two folders are
// the same or one lies inside the other (a folder is no near-duplicate of its own sub-folder).
std::optional<std::pair<std::string, std::string>> proposed_folder_pair(std::string_view a,
                                                                        std::string_view b);

// Finds the near-duplicate pairs of `roots` with a similarity of at least `threshold`, and
// takes out of the report the folder and file groups that lie wholly inside an accepted pair's
// folders. Sets phases 6 and 7; returns at once when `stop` is set on entry; a stop while pairs
// are proposed leaves the report untouched (phase 6); a stop while they are compared keeps the
// pairs accepted so far.
void find_near_duplicate_projects(const std::vector<DupRoot>& roots, float threshold,
                                  DupProgress& progress, DupReport& report,
                                  const NearDupHooks& hooks = {});

} // namespace twk
