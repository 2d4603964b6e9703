// Drives: the mounted file systems offered as scan locations, with their space, volume label and
// network or cloud mark. A drive root is a mount point. The mount-table and label texts are
// parsed by pure functions; the functions that read the system say which of them may block.
#pragma once

#include "base/types.hpp"
#include "platform/volumes.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

using platform::SpaceInfo;

// The home page refreshes the space and labels of its drives at most this often.
inline constexpr double drive_refresh_seconds = 3.0;

// One drive card of the home page.
struct DriveInfo {
    std::filesystem::path root;
    std::string label; // empty when the volume has none
    u64 total = 0;     // 0 when the space query failed
    u64 free = 0;      // free bytes for all users; 0 when the space query failed
    bool operator==(const DriveInfo&) const = default;
};

// One drive of the "Find duplicates across drives" window.
struct DriveChoice {
    std::filesystem::path path;
    bool selected = false; // the pre-selection
    bool cloud = false;    // a network or cloud-synced drive
    bool operator==(const DriveChoice&) const = default;
};

using DriveInfoMap = std::map<std::filesystem::path, DriveInfo>;

// What the background refresher learns about one drive.
struct DriveReading {
    std::optional<SpaceInfo> space; // nothing when the space query failed
    std::string label;              // empty when the volume has none
    bool cloud = false;
    bool operator==(const DriveReading&) const = default;
};

// [Mount table] Pure functions; any thread.

struct MountEntry {
    std::string device; // the mount's source: "/dev/sda1", "server:/export", "tmpfs"
    std::filesystem::path mount_point;
    std::string fs_type;
    bool operator==(const MountEntry&) const = default;
};

// The mount table writes space, tab, newline and backslash in its fields as "\040", "\011",
// "\012" and "\134"; every backslash with three octal digits becomes that byte, anything else
// stays as written.
std::string unescape_mount_field(std::string_view field);

// Lines of the mount table in order; lines with fewer than three fields are left out.
std::vector<MountEntry> parse_mount_table(std::string_view text);

// nfs, nfs4, cifs, smb3, fuse.sshfs and 9p.
bool is_network_file_system(std::string_view fs_type);

// A mount listed as a drive: a network file system, or one on a block device (its source is a
// "/dev/" node). Pseudo and in-memory file systems have other sources and are left out, and so
// are the read-only squashfs images of packaged applications.
bool is_drive_mount(const MountEntry& m);

// The mount points of the drive mounts, each once, in path order ("/" first).
std::vector<std::filesystem::path> drive_roots(std::span<const MountEntry> mounts);

// The mount holding an absolute path: the one with the longest mount point that is a prefix of
// it component by component; of two mounts on the same point the later one, which hides the
// earlier. Nothing for a relative path or when no mount matches.
const MountEntry* mount_holding(std::span<const MountEntry> mounts,
                                const std::filesystem::path& path);

// [Labels] Pure functions; any thread.

// Undoes the device manager's "\xHH" escapes of a by-label name ("My\x20Disk" gives "My Disk").
std::string decode_label_link_name(std::string_view name);

// The label of the device node `device` (already resolved) among the links: the first link
// resolving to it, decoded, invalid UTF-8 replaced by U+FFFD; nothing when no link matches or
// the label is empty or only white space.
std::optional<std::string> label_of_device(std::span<const platform::LabelLink> links,
                                           std::string_view device);

// True when the label, with ASCII letters lowered (other characters unchanged), contains one of
// "google drive", "dropbox", "onedrive", "icloud", "mega", "pcloud", "nextcloud", "tresorit" or
// "creative cloud".
bool label_names_cloud(std::string_view label);

// A network file system, or a label that names a cloud service.
bool is_cloud_or_network(std::string_view fs_type, std::string_view label);

// Selected when the space is known, the drive is neither network nor cloud, and it has at
// least one free byte short of full.
DriveChoice make_drive_choice(const std::filesystem::path& root, const DriveReading* reading);

// The card of a drive from its reading.
DriveInfo make_drive_info(const std::filesystem::path& root, const DriveReading& reading);

// [System] Any thread. Only disk_space and read_drive touch the mounted file systems.

// The drive roots of the current mount table; empty when it cannot be read. Cheap: it touches no
// mount, so the home page may call it every frame.
std::vector<std::filesystem::path> list_drives();

// True when the path, made absolute and without a trailing separator, is a drive root.
bool is_drive_root(const std::filesystem::path& path);

// Total and free bytes of the volume holding the path, or nothing. Blocks on a network mount
// whose server is gone: the UI asks DriveRefresher instead.
std::optional<SpaceInfo> disk_space(const std::filesystem::path& path);

// The label of the volume holding the path, or nothing.
std::optional<std::string> volume_label(const std::filesystem::path& path);

// A network file system, or a label that names a cloud service.
bool is_cloud_or_network(const std::filesystem::path& path);

// Space, label and cloud mark of the volume holding the path; blocks as disk_space does.
DriveReading read_drive(const std::filesystem::path& path);

} // namespace twk
