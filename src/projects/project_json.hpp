// ".twk/project.json": reading it leniently (unknown keys skipped, missing members defaulted)
// but strictly in form, writing it complete, and the one way a name stored in it becomes a
// path. Any thread.
#pragma once

#include "base/result.hpp"
#include "platform/fs.hpp"
#include "projects/project_types.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace twk {

// The position of a Version member in declaration order, for a key compared byte for byte;
// nothing for any other key.
std::optional<std::size_t> version_field_index(std::string_view key);

// No project holds more versions: each costs a whole record in memory, however short its text.
inline constexpr std::size_t project_version_limit = 100'000;
// Nor is its project.json larger: a written version takes about 700 bytes, so the most versions
// a project may hold fit.
inline constexpr std::size_t project_json_size_limit = std::size_t{128} << 20;

// The Project in `bytes`, or nothing when they break a reading rule (any schema is read) or
// hold more versions than project_version_limit.
std::optional<Project> parse_project_json(std::string_view bytes);

// The bytes the program writes: two-space indents, every member in declaration order, no line
// feed after the last "}". "serialize project.json: {}" when a text is not UTF-8, or when the
// project holds more than project_version_limit versions or its text would be larger than
// project_json_size_limit: what the reader would refuse is never written.
Result<std::string> project_json_text(const Project& project);

// The project of `folder`, or nothing when its project.json is missing, unreadable, breaks a
// reading rule or has a schema other than 1, or when ".twk" or project.json is a link.
std::optional<Project> read_project_json(const std::filesystem::path& folder);
std::optional<Project> read_project_json_in(const platform::OpenFolder& folder);

// The same of the project.json at `file`.
std::optional<Project> read_project_json_file(const std::filesystem::path& file);

// A project as read, with the stamp of the very file it was read from.
struct ReadProject {
    Project project;
    ProjectStamp stamp;
};
std::optional<ReadProject> read_project_json_stamped(const std::filesystem::path& folder);
std::optional<ReadProject> read_project_json_stamped_in(const platform::OpenFolder& folder);

// What the held project folder's project.json is now: none when there is no regular file at
// ".twk/project.json" (or ".twk" is a link or no folder).
ProjectStamp project_json_stamp_in(const platform::OpenFolder& folder);

// Creates ".twk" when needed ("create .twk folder: {}") and replaces project.json through a
// temporary file of its own that is flushed and renamed ("write project.json: {}"); the
// versions are written in the order they have. ".twk" and project.json are reached without
// following a link: a link or anything but a folder at ".twk" (or anything but a file at
// project.json) is never written through ("create .twk folder: Not a directory").
Result<void> write_project_json(const std::filesystem::path& folder, const Project& project);
// The held ".twk" of the project folder `folder`, made when missing (`*made` then says so). A
// link or a file at that name is never opened: "create .twk folder: Not a directory".
Result<platform::OpenFolder> open_or_make_meta_folder(const platform::OpenFolder& folder,
                                                      bool* made = nullptr);

// The same in the held project folder.
Result<void> write_project_json_in(const platform::OpenFolder& folder, const Project& project);

// Sorts the versions by the bytes of dir_name (a prefix first), keeping the order of equal
// names: the stored order, made before every write that adds or renames versions.
void sort_versions(Project& project);

// The path of an entry named by project.json (dir_name, archive, patch, patch_base) inside the
// project folder. project.json may come from anyone (a shared project), so only one plain
// component is taken: nothing for "", ".", "..", ".twk", an absolute name or one holding "/"
// or NUL. A refused name counts as a missing folder or file.
std::optional<std::filesystem::path> version_child_path(const std::filesystem::path& folder,
                                                        std::string_view name);

// The same rule for a name looked up in a held project folder.
bool is_version_child_name(std::string_view name);

// Bytes on disk of a version: its patch file when patched, else its archive when archived,
// else (or when that file's size cannot be read) its recorded size.
u64 stored_size(const std::filesystem::path& folder, const Version& version);

} // namespace twk
