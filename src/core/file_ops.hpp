// Rules for what the program may move to the Trash. Any thread.
#pragma once

#include "base/result.hpp"
#include "base/types.hpp"
#include "platform/fs.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace twk {

// Why `path` must never be moved to the Trash (the file system root, the home folder, a mount
// point), as the text the confirmation shows; nothing when it may be moved.
std::optional<std::string> trash_refusal(const std::filesystem::path& path);

// Why the entry now on disk (`now`, from lstat) is not the item a confirmation named: another
// kind (a folder that is now a file or a link, or the reverse), or a file of another size. A
// folder's size is its contents' and is not compared. Nothing when it is still that item.
std::optional<std::string> item_change_refusal(const platform::EntryStat& now, bool is_dir,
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

// The path of the item as it lies on disk now, reached from the scanned folder one folder at a
// time, each opened without following a link and required to lie on the scanned folder's
// device, and checked to lie inside the scanned folder just before it is returned. An error
// text for the user when a folder on the way is no longer such a folder or a name is missing.
Result<std::filesystem::path> locate_tree_item(const ScannedItem& item);

// Moves the item to the Trash after the checks of locate_tree_item and item_change_refusal (its
// kind and a file's size, from the entry itself); the path handed to the Trash is the one
// resolved from the open parent folder and checked against it just before the move.
Result<void> trash_tree_item(const ScannedItem& item, bool is_dir, u64 size);

} // namespace twk
