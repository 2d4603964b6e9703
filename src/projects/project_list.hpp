// The projects the program knows: "projects.bin" in the data folder (one binrec list of folder
// keys, in the order they were added), the keys and how they match, the rows of the projects
// panel, and the search for marked projects in a scanned tree.
#pragma once

#include "base/types.hpp"
#include "core/paths.hpp"
#include "projects/project_types.hpp"
#include "scan/node.hpp"
#include "scan/snapshot_job.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

// [SECTION] projects.bin

// The entries, or an empty list when the bytes do not hold a whole list (fewer than 8 bytes,
// a length past the end, an entry that is not UTF-8). Bytes after the last entry are ignored.
std::vector<std::string> decode_project_list(std::span<const u8> bytes);
std::vector<u8> encode_project_list(const std::vector<std::string>& keys);

// Where the list lives: "projects.bin" in the data folder; nothing without a data folder.
// Reads nothing.
std::optional<std::filesystem::path> project_list_file();
// Never fails: no data folder or an unreadable file gives an empty list.
std::vector<std::string> load_project_list();
std::vector<std::string> load_project_list(const std::filesystem::path& file);
// Replaces the file through a temporary one, so a crash mid-write cannot empty the list;
// failures are dropped.
void save_project_list(const std::vector<std::string>& keys);

// [SECTION] keys

// A path's text without a leading verbatim prefix "\\?\" unless it is the "\\?\UNC\" form; the
// host's paths have no such prefix and stay as they are.
std::string display_path(std::string_view text, PathStyle style = host_path_style);

// The list key of a project folder; nothing when its path is not valid UTF-8, since the list
// stores text and a key that is not would make the whole list unreadable.
std::optional<std::string> project_path_key(const std::filesystem::path& folder);

// The host's rule compares keys exactly (its file systems tell case apart); the Windows rule
// folds ASCII letters and compares every other byte as it is.
bool project_keys_match(std::string_view a, std::string_view b,
                        PathStyle style = host_path_style);

// Appends each folder whose key matches no entry (nor one appended just before) and saves
// once; true when anything was appended.
bool add_known_projects(const std::vector<std::filesystem::path>& folders);
// Removes every entry matching the folder's key; saves only when one was removed.
void forget_project(const std::filesystem::path& folder);

// [SECTION] rows (any thread: reads every listed project.json)

// One row per key, in order. A row whose project.json does not read carries the note and no
// usage.
std::vector<ProjectListRow> project_list_rows(const std::vector<std::string>& keys);

inline constexpr std::string_view broken_project_note = "project.json missing or broken";

// [SECTION] discovery (the post-scan job's thread)

// Appends every folder of the tree under `node` (whose folder is `path`, bytes as on disk)
// that holds a direct sub-folder named exactly ".twk", without looking further below it.
void collect_marked_projects(const Node& node, std::string& path,
                             std::vector<MarkedProject>& out);

// collect_marked_projects from the root of a scan. Reads only each found folder's
// project.json.
std::vector<MarkedProject> find_marked_projects(const std::filesystem::path& root,
                                                const Node& tree);

} // namespace twk
