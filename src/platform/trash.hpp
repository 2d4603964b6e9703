// Moving a file or folder to the user's Trash, from where it can be restored. Any thread.
#pragma once

#include "base/result.hpp"
#include "platform/fs.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace twk::platform {

// Moves the entry `name` of the held folder `parent` (a file, a folder with everything in it,
// or a symbolic link, never the link's target) to the Trash of its file system, as the
// freedesktop.org Trash standard lays it out: the home Trash ($XDG_DATA_HOME/Trash) for an
// entry on the home Trash's file system, else "$topdir/.Trash/$uid" (only when ".Trash" is a
// real folder with the sticky bit) or "$topdir/.Trash-$uid" at the root of the entry's mount.
// The record that restores it is written first (never over another one), then the entry is
// renamed from `parent` itself: no path is looked up again. When `expected` is given, the entry
// must be that one, before the move and after it (an entry swapped in between is put back).
// Fails with "trash: {reason}" and leaves everything in place. `where`, when given, is told where
// the entry went.
struct TrashedEntry;
Result<void> trash_entry_in(const OpenFolder& parent, const std::string& name,
                            const std::optional<FileIdentity>& expected = std::nullopt,
                            TrashedEntry* where = nullptr);

// Where an entry went in the Trash: its folder "files" and name there, and its record's.
struct TrashedEntry {
    OpenFolder files;
    std::string name;
    OpenFolder info;
    std::string info_name;
};

// Moves the trashed entry back to `name` of `parent` (never over anything) when it is still the
// entry `expected`, and removes its record: 0, ESTALE when another entry is there, or the errno.
[[nodiscard]] int untrash_entry(const TrashedEntry& where, const OpenFolder& parent,
                                const std::string& name, const FileIdentity& expected);

// trash_entry_in for the entry at `path`, whose folder is opened as the user named it (links
// in the folder's path are followed; a link as the last component is trashed itself). For a
// location the user chose, not for one reached through a tree.
Result<void> move_to_trash(const std::filesystem::path& path);

// The "Path" line's value of a record: the bytes of `path`, every byte outside the unreserved
// characters and "/" written as "%XX".
std::string trash_path_escape(std::string_view path);

} // namespace twk::platform
