// Locations the Trash is refused for, and the way from a scanned folder down to one of its items.
#include "core/file_ops.hpp"

#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/fs.hpp"
#include "platform/trash.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

namespace twk {

namespace {

// Moves a scanned item to the Trash after checking that the disk still matches the scan. An item
// is reached by opening folders one by one from the scanned folder, which yields a HeldItem: the
// open root, the open parent and the item's name. The later checks and the move work on those open
// folders, not on a path that could come to lead elsewhere. trash_tree_item runs the whole chain:
// reach the item, compare kind and size, then let trash_held_item check identity, refused
// locations and containment before the move. locate_tree_item takes the same walk but only returns
// a path.
constexpr const char* root_refusal = "The file system root cannot be moved to the Trash.";
constexpr const char* home_refusal = "Your home folder cannot be moved to the Trash.";
constexpr const char* mount_refusal = "A mount point cannot be moved to the Trash.";

std::optional<std::filesystem::path> home_folder() {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME gives nothing, and the callers then skip the home folder test.
    if (!home || !*home) return std::nullopt;
    return std::filesystem::path(home);
}

} // namespace

std::optional<std::string> trash_refusal(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    if (ec) abs = path;
    if (paths_equal(abs, std::filesystem::path("/"))) return root_refusal;
    if (std::optional<std::filesystem::path> home = home_folder(); home && paths_equal(abs, *home))
        return home_refusal;
    if (platform::is_mount_point(abs)) return mount_refusal;
    return std::nullopt;
}

// Compares identities instead of spellings, so the root or home folder is recognised under any
// path that leads to it. A link passes before any comparison, even one that points at the home
// folder.
std::optional<std::string> trash_refusal(const platform::EntryStatus& entry) {
    if (entry.kind == platform::StrictKind::Link) return std::nullopt;
    if (std::optional<platform::FileIdentity> root = platform::target_identity("/");
        root && *root == entry.identity)
        return root_refusal;
    if (std::optional<std::filesystem::path> home = home_folder())
        if (std::optional<platform::FileIdentity> id = platform::target_identity(*home);
            id && *id == entry.identity)
            return home_refusal;
    if (entry.mount_root) return mount_refusal;
    return std::nullopt;
}

// A link or other special entry fails whichever kind was expected. A folder's size is not
// compared, so one whose contents changed still passes.
std::optional<std::string> item_change_refusal(const platform::EntryStatus& now, bool is_dir,
                                               u64 size) {
    if (is_dir && now.kind != platform::StrictKind::Folder)
        return "This is no longer a folder on disk: nothing was moved.";
    if (!is_dir && now.kind != platform::StrictKind::File)
        return "This is no longer a file on disk: nothing was moved.";
    // Exact bytes: sizes a few bytes apart round to the same text.
    if (!is_dir && now.stamp.size != size)
        return fmt::format("This file is now {} bytes on disk, not {} bytes: nothing was moved.",
                           format_thousands(now.stamp.size), format_thousands(size));
    return std::nullopt;
}

namespace {

constexpr std::string_view way_changed = way_changed_text;
constexpr const char* outside_text =
    "This item does not lie inside the scanned folder: nothing was moved.";

// True only when the folder lists exactly these bytes. On a file system that ignores case, opening
// "readme" would also succeed for "README", which this tells apart. The search relies on the list
// being sorted by name; the kind in the probe entry is a placeholder the comparison ignores. A
// folder that cannot be listed counts as not having the name.
bool listed_by_bytes(const platform::OpenFolder& folder, const std::string& name) {
    std::optional<std::vector<platform::StrictEntry>> entries = platform::list_folder_strict(folder);
    if (!entries) return false;
    return std::binary_search(
        entries->begin(), entries->end(), platform::StrictEntry{name, platform::StrictKind::Other},
        [](const platform::StrictEntry& a, const platform::StrictEntry& b) {
            return a.name < b.name;
        });
}

// Refusing "..", "/" and absolute names keeps a walk from leaving the scanned folder. The explicit
// length 2 is needed for the search set to include the zero byte.
bool single_component(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

std::filesystem::path item_path(const ScannedItem& item) {
    std::filesystem::path p = item.root;
    for (const std::string& n : item.names) p /= n;
    return p;
}

} // namespace

Result<HeldItem> hold_path(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    if (ec) abs = path;
    abs = abs.lexically_normal();
    // A trailing slash leaves an empty file name: "/a/b/" becomes "/a/b" here, so the item's name
    // is "b" and its parent "/a".
    if (!abs.has_filename() && abs.has_relative_path()) abs = abs.parent_path();
    // Tested after normalising, so "/a/.." is refused as the root too.
    if (!abs.has_relative_path()) return Error{root_refusal};
    std::optional<platform::OpenFolder> parent = platform::open_folder(abs.parent_path().native());
    // HeldItem owns two separate open folders; here both are the folder the item lies in.
    std::optional<platform::OpenFolder> again = parent ? platform::reopen_folder(*parent) : std::nullopt;
    // If errno was left at 0, EIO stands in so that the error does not read as success.
    if (!again) return sys_error("open", errno ? errno : EIO);
    return HeldItem{std::move(*again), std::move(*parent), abs.filename().native(), path};
}

namespace {

// The scanned folder itself, held through the folder it lies in.
Result<HeldItem> hold_root(const ScannedItem& item) {
    Result<HeldItem> held = hold_path(item.root);
    if (!held) return held;
    std::optional<platform::OpenFolder> root = platform::open_folder(item.root.native());
    if (!root) return Error{"The scanned folder cannot be opened any more: nothing was moved."};
    // Replaces the containing folder that hold_path put in root. The parent stays that containing
    // folder, so root is now the item itself, which held_item_inside and trash_tree_item rely on.
    held.value().root = std::move(*root);
    return held;
}

} // namespace

// For the names a, b and c it opens a, then b from a, and keeps c as a name inside b without
// opening it. An empty list of names means the scanned folder itself.
Result<HeldItem> reach_tree_item(const ScannedItem& item) {
    if (item.names.empty()) return hold_root(item);
    if (!std::all_of(item.names.begin(), item.names.end(), single_component))
        return Error{outside_text};
    // The scanned folder itself is the one the user named: links in its path are followed.
    std::optional<platform::OpenFolder> root = platform::open_folder(item.root.native());
    if (!root) return Error{"The scanned folder cannot be opened any more: nothing was moved."};
    // Each folder is opened from the one above it, never through a link and never onto another
    // device, so a folder swapped for a link since the scan leads nowhere.
    std::optional<platform::OpenFolder> at = platform::reopen_folder(*root);
    if (!at) return Error{std::string(way_changed)};
    for (std::size_t i = 0; i + 1 < item.names.size(); ++i) {
        // Names from a snapshot must match the listing byte for byte before they are used to open
        // anything.
        if (item.names_from_snapshot && !listed_by_bytes(*at, item.names[i]))
            return Error{std::string(way_changed)};
        std::optional<platform::OpenFolder> next = platform::open_child_folder(*at, item.names[i]);
        if (!next || next->device() != root->device()) return Error{std::string(way_changed)};
        at = std::move(next);
    }
    if (item.names_from_snapshot && !listed_by_bytes(*at, item.names.back()))
        return Error{"This item is no longer on disk under this name: nothing was moved."};
    return HeldItem{std::move(*root), std::move(*at), item.names.back(), item_path(item)};
}

// Accepts three cases: the item is the root itself, it lies directly in the root, or its parent
// lies somewhere deeper inside. An item from hold_path passes by the second, since its root and
// parent are the same folder.
bool held_item_inside(const HeldItem& item) {
    const platform::FileIdentity root = platform::folder_identity(item.root);
    // The scanned folder itself lies in a folder of the user's choosing, not inside itself.
    if (std::optional<platform::EntryStatus> now = platform::entry_status_in(item.parent, item.name);
        now && now->identity == root)
        return true;
    return platform::folder_identity(item.parent) == root ||
           platform::folder_lies_inside(item.parent, root);
}

// Asks the open folders for their present paths, so a folder renamed after it was opened gives its
// new path. With no names the root is returned as given, without touching the disk.
Result<std::filesystem::path> locate_tree_item(const ScannedItem& item) {
    if (item.names.empty()) return item.root;
    Result<HeldItem> held = reach_tree_item(item);
    if (!held) return held.error();
    std::optional<std::filesystem::path> root = platform::folder_path_now(held.value().root);
    std::optional<std::filesystem::path> parent = platform::folder_path_now(held.value().parent);
    if (!root || !parent || !path_lies_inside(*parent, *root)) return Error{std::string(way_changed)};
    return *parent / held.value().name;
}

// The expected identity is compared first, so the refusals below judge the entry the caller meant;
// it is handed on to the move as well.
Result<void> trash_held_item(const HeldItem& item, const platform::FileIdentity& expected) {
    std::optional<platform::EntryStatus> now = platform::entry_status_in(item.parent, item.name);
    if (!now) return sys_error("trash", errno);
    if (now->identity != expected) return Error{"This item changed on disk: nothing was moved."};
    if (std::optional<std::string> refusal = trash_refusal(*now)) return Error{*refusal};
    if (!held_item_inside(item)) return Error{std::string(way_changed)};
    return platform::trash_entry_in(item.parent, item.name, expected);
}

Result<void> trash_tree_item(const ScannedItem& item, bool is_dir, u64 size) {
    Result<HeldItem> held = reach_tree_item(item);
    if (!held) return held.error();
    // The entry itself, through its open folder: the kind and size the confirmation named.
    std::optional<platform::EntryStatus> now =
        platform::entry_status_in(held.value().parent, held.value().name);
    if (!now) return sys_error("check", errno);
    if (std::optional<std::string> changed = item_change_refusal(*now, is_dir, size))
        return Error{*changed};
    // hold_root opens the folder by its path, while the status comes from its name in the parent.
    // If the name was given to another folder in between, the two identities differ.
    if (item.names.empty() && now->identity != platform::folder_identity(held.value().root))
        return Error{"This is no longer a folder on disk: nothing was moved."};
    return trash_held_item(held.value(), now->identity);
}

} // namespace twk
