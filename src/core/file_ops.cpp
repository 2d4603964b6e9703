// Locations the Trash is refused for, and the way from a scanned folder down to one of its items.
#include "core/file_ops.hpp"

#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/fs.hpp"
#include "platform/trash.hpp"

#include <fmt/format.h>

#include <cassert>

#include <algorithm>
#include <cstdlib>

namespace twk {

std::optional<std::string> trash_refusal(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    if (ec) abs = path;
    if (paths_equal(abs, std::filesystem::path("/")))
        return "The file system root cannot be moved to the Trash.";
    if (const char* home = std::getenv("HOME"); home && *home) {
        if (paths_equal(abs, std::filesystem::path(home)))
            return "Your home folder cannot be moved to the Trash.";
    }
    if (platform::is_mount_point(abs)) return "A mount point cannot be moved to the Trash.";
    return std::nullopt;
}

std::optional<std::string> item_change_refusal(const platform::EntryStat& now, bool is_dir,
                                               u64 size) {
    if (is_dir && now.type != platform::EntryType::Folder)
        return "This is no longer a folder on disk: nothing was moved.";
    if (!is_dir && now.type != platform::EntryType::File)
        return "This is no longer a file on disk: nothing was moved.";
    // Exact bytes: sizes a few bytes apart round to the same text.
    if (!is_dir && now.size != size)
        return fmt::format("This file is now {} bytes on disk, not {} bytes: nothing was moved.",
                           format_thousands(now.size), format_thousands(size));
    return std::nullopt;
}

namespace {

constexpr const char* way_changed =
    "A folder on the way to this item is no longer the folder that was scanned: nothing was "
    "moved.";

// The item's folder, open, with the scanned folder it was reached from.
struct ReachedItem {
    platform::OpenFolder root;
    platform::OpenFolder parent;
};

bool listed_by_bytes(const platform::OpenFolder& folder, const std::string& name) {
    std::optional<std::vector<platform::StrictEntry>> entries = platform::list_folder_strict(folder);
    if (!entries) return false;
    return std::binary_search(
        entries->begin(), entries->end(), platform::StrictEntry{name, platform::StrictKind::Other},
        [](const platform::StrictEntry& a, const platform::StrictEntry& b) {
            return a.name < b.name;
        });
}

Result<ReachedItem> reach(const ScannedItem& item) {
    assert(!item.names.empty() && "the scanned folder itself has no folder to reach");
    // The scanned folder itself is the one the user named: links in its path are followed.
    std::optional<platform::OpenFolder> root = platform::open_folder(item.root.native());
    if (!root) return Error{"The scanned folder cannot be opened any more: nothing was moved."};
    // Each folder is opened from the one above it, never through a link and never onto another
    // device, so a folder swapped for a link since the scan leads nowhere.
    std::optional<platform::OpenFolder> at;
    for (std::size_t i = 0; i + 1 < item.names.size(); ++i) {
        const platform::OpenFolder& from = at ? *at : *root;
        if (item.names_from_snapshot && !listed_by_bytes(from, item.names[i])) return Error{way_changed};
        std::optional<platform::OpenFolder> next = platform::open_child_folder(from, item.names[i]);
        if (!next || next->device() != root->device()) return Error{way_changed};
        at = std::move(next);
    }
    const platform::OpenFolder& parent = at ? *at : *root;
    if (item.names_from_snapshot && !listed_by_bytes(parent, item.names.back()))
        return Error{"This item is no longer on disk under this name: nothing was moved."};
    if (!at) {
        // The item lies in the scanned folder itself: the parent is a second descriptor of it.
        std::optional<platform::OpenFolder> again = platform::open_folder(item.root.native());
        if (!again || platform::folder_identity(*again) != platform::folder_identity(*root))
            return Error{way_changed};
        at = std::move(again);
    }
    return ReachedItem{std::move(*root), std::move(*at)};
}

// The path of the item from its open folder, when that folder still lies inside the scanned
// folder: checked last, just before the path is used.
Result<std::filesystem::path> path_now(const ReachedItem& r, const std::string& name) {
    std::optional<std::filesystem::path> root = platform::folder_path_now(r.root);
    std::optional<std::filesystem::path> parent = platform::folder_path_now(r.parent);
    if (!root || !parent || !path_lies_inside(*parent, *root)) return Error{way_changed};
    return *parent / name;
}

bool single_component(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

} // namespace

Result<std::filesystem::path> locate_tree_item(const ScannedItem& item) {
    if (item.names.empty()) return item.root;
    if (!std::all_of(item.names.begin(), item.names.end(), single_component))
        return Error{"This item does not lie inside the scanned folder: nothing was moved."};
    Result<ReachedItem> r = reach(item);
    if (!r.ok()) return r.error();
    return path_now(r.value(), item.names.back());
}

Result<void> trash_tree_item(const ScannedItem& item, bool is_dir, u64 size) {
    if (item.names.empty()) {
        Result<platform::EntryStat> now = platform::stat_entry(item.root);
        if (!now.ok()) return now.error();
        if (std::optional<std::string> changed = item_change_refusal(now.value(), is_dir, size))
            return Error{*changed};
        return platform::move_to_trash(item.root);
    }
    if (!std::all_of(item.names.begin(), item.names.end(), single_component))
        return Error{"This item does not lie inside the scanned folder: nothing was moved."};
    Result<ReachedItem> r = reach(item);
    if (!r.ok()) return r.error();
    const std::string& name = item.names.back();
    // The entry itself, through its open folder: the kind and size the confirmation named.
    Result<platform::EntryStat> now = platform::stat_entry_in(r.value().parent, name);
    if (!now.ok()) return now.error();
    if (std::optional<std::string> changed = item_change_refusal(now.value(), is_dir, size))
        return Error{*changed};
    Result<std::filesystem::path> path = path_now(r.value(), name);
    if (!path.ok()) return path.error();
    if (std::optional<std::string> refusal = trash_refusal(path.value())) return Error{*refusal};
    // The Trash takes a path (it writes the path into the record that restores the item): the
    // one just checked to lead to the open folder, inside the scanned folder.
    return platform::move_to_trash(path.value());
}

} // namespace twk
