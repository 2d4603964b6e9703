// The ignore rules shared by What changed, the folder comparison and the version archives:
// nested ".gitignore", ".fileignore" and ".ignore" files, plus ".git" and ".twk" folders
// always. Ignore files are read from disk each time; nothing is cached. Any thread.
#pragma once

#include "scan/changes.hpp"
#include "scan/gitignore.hpp"
#include "scan/node.hpp"

#include <filesystem>
#include <string_view>
#include <vector>

namespace twk {

// The ignore files lying directly in one folder, as one matcher.
struct IgnoreMatcher {
    std::filesystem::path folder;
    Gitignore matcher;
};

// Appends the matchers of folder `folder` (whose scanned node is `node`) and of every folder
// below it, parents before children. A folder whose ignore files all fail to read or parse
// gets no matcher at all, not even for the lines that did parse. An ignore file larger than
// ignore_file_max_bytes by its scanned size is not read; its path goes to `too_large`.
// With `held` (the folder `folder`, open), the ignore files are read below it, never through a
// link: a folder swapped for a link since the scan cannot bring in another folder's rules.
void collect_ignore_matchers(const std::filesystem::path& folder, const Node& node,
                             std::vector<IgnoreMatcher>& out,
                             std::vector<std::filesystem::path>* too_large = nullptr,
                             const platform::OpenFolder* held = nullptr);

// True when a "/"-separated piece of `rel` is ".git" or ".twk" (ASCII case folded).
bool has_meta_component(std::string_view rel);

// Orders matchers by the depth of their folder, shallowest first (stable), the order the
// decision below expects.
void sort_ignore_matchers(std::vector<IgnoreMatcher>& matchers);

// Whether the ignore files exclude the item at `full`: the deepest matcher whose folder holds
// it decides, and a matcher without a decision for the item is asked about each parent folder
// in turn, so everything inside an ignored folder is ignored. The first decision ends the walk;
// a negated line's decision means not ignored. `matchers` sorted by sort_ignore_matchers.
bool ignored_by_matchers(const std::vector<IgnoreMatcher>& matchers,
                         const std::filesystem::path& full, bool is_dir);

// Sets `ignored` on each entry (paths relative to `root_text`, whose scanned tree is `root`).
void flag_ignored_entries(std::vector<ChangeEntry>& entries, std::string_view root_text,
                          const Node& root);

} // namespace twk
