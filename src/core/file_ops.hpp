// Rules for what the program may move to the Trash, and the way from a scanned folder down to
// one of its items through held folders. Any thread.
#pragma once

#include "base/result.hpp"
#include "base/types.hpp"
#include "platform/fs.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

inline constexpr std::string_view way_changed_text =
    "A folder on the way to this item is no longer the folder that was scanned: nothing was "
    "moved.";

// Why `path` must never be moved to the Trash (the file system root, the home folder, a mount
// point), as the text the confirmation shows; nothing when it may be moved.
std::optional<std::string> trash_refusal(const std::filesystem::path& path);

// The same rules for an entry as it stands now (from its held folder): a mount point, the home
// folder or the root of the file system tree.
std::optional<std::string> trash_refusal(const platform::EntryStatus& entry);

// Why the entry now on disk (`now`) is not the item a confirmation named: another kind (a
// folder that is now a file or a link, or the reverse), or a file of another size. A folder's
// size is its contents' and is not compared. Nothing when it is still that item.
std::optional<std::string> item_change_refusal(const platform::EntryStatus& now, bool is_dir,
                                               u64 size);

// An item of a scanned tree as a file operation names it: the scanned folder and the names on
// disk of the folders and the item below it.
struct ScannedItem {
    std::filesystem::path root;
    std::vector<std::string> names; // empty: the scanned folder itself
    // Set for names that came from a stored snapshot rather than from a listing: each must then
    // match an entry of its folder's listing byte for byte (a file system that folds case or
    // normalises names would otherwise open a neighbour by a spelling it does not have).
    bool names_from_snapshot = false;
};

// An item reached from its scanned folder: the scanned folder and the item's folder held open,
// and the item's name in that folder. Every step on the item goes through `parent`.
struct HeldItem {
    platform::OpenFolder root;
    platform::OpenFolder parent;
    std::string name;
    std::filesystem::path path; // as the item was named, for messages
};

// The item's folder reached from the scanned folder one folder at a time, each opened without
// following a link and required to lie on the scanned folder's device. The scanned folder
// itself (no names) is held through the folder it lies in, opened by its path as the user named
// it. An error text for the user when a folder on the way is no longer such a folder or a name
// is missing.
Result<HeldItem> reach_tree_item(const ScannedItem& item);

// The entry at `path` held through its folder, opened as the path names it (links in the
// folder's path followed; the entry itself is never followed); `root` is that folder too.
Result<HeldItem> hold_path(const std::filesystem::path& path);

// The path of the item as it lies on disk now, reached as reach_tree_item does and checked to
// lie inside the scanned folder just before it is returned: for handing to another program.
Result<std::filesystem::path> locate_tree_item(const ScannedItem& item);

// The held item's folder still lies inside the scanned folder (it may have been moved out since
// it was reached), or the item is the scanned folder itself: asked of the folders, not of paths.
bool held_item_inside(const HeldItem& item);

// Moves the held item to the Trash when it is still the entry `expected` (checked again by the
// Trash after the move), is no entry the Trash must never take, and its folder still lies inside
// the scanned folder.
Result<void> trash_held_item(const HeldItem& item, const platform::FileIdentity& expected);

// Moves the item to the Trash after the checks of reach_tree_item and item_change_refusal (its
// kind and a file's size, from the entry itself), through its held folder.
Result<void> trash_tree_item(const ScannedItem& item, bool is_dir, u64 size);

} // namespace twk
