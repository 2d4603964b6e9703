// Mounted file systems: the kernel's mount table, the space of a file system and the volume
// labels the device manager publishes. Any thread, but see file_system_space.
#pragma once

#include "base/types.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace twk::platform {

struct SpaceInfo {
    u64 total = 0;    // size of the file system in bytes
    u64 free = 0;     // bytes the user can still write: blocks reserved for the superuser left out
    u64 reserved = 0; // free blocks kept back for the superuser: neither used nor free to the user
    bool operator==(const SpaceInfo&) const = default;
};

// The bytes in use, as df's "Used" counts them: neither free to the user nor kept back. A
// reading whose parts exceed the total gives 0 (nothing known).
inline u64 used_space(const SpaceInfo& s) {
    if (s.free > s.total || s.reserved > s.total - s.free) return 0;
    return s.total - s.free - s.reserved;
}

// The text of the mount table (/proc/self/mounts); nothing when it cannot be read. Reading it
// touches no mounted file system, so it is cheap enough for every frame.
std::optional<std::string> read_mount_table();

// Total and free bytes of the file system holding `path`; nothing when the query fails.
// On a network mount whose server is gone this can block for minutes: never on the UI thread.
std::optional<SpaceInfo> file_system_space(const std::filesystem::path& path);

// One entry of /dev/disk/by-label: its name as the device manager wrote it (bytes outside a
// safe set escaped as "\xHH") and the device node it resolves to.
struct LabelLink {
    std::string name;
    std::string device;
    bool operator==(const LabelLink&) const = default;
};

// Every entry of the by-label folder whose target resolves, in name order; empty when the
// folder does not exist (no device manager, a container).
std::vector<LabelLink> label_links(const std::filesystem::path& folder = "/dev/disk/by-label");

// The device node a device path names once every link is resolved ("/dev/mapper/vg-root" gives
// "/dev/dm-0"); nothing when it does not exist.
std::optional<std::string> resolve_device(const std::string& device);

} // namespace twk::platform
