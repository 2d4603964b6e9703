// Drives from the mount table, labels from the device manager's by-label links.
#include "scan/drives.hpp"

#include "base/utf8.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <system_error>

namespace twk {

namespace {

bool is_octal(char c) {
    return c >= '0' && c <= '7';
}

// The -1 for a character that is no hex digit lets decode_label_link_name test both digits before
// it combines them.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Absolute and lexically normal, without a trailing separator; no file system access, so it is
// safe for paths on a hanging mount.
std::filesystem::path normal_absolute(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    // The empty path stands for failure: is_drive_root answers false for it, and mount_holding
    // finds no mount because it is not absolute.
    if (ec) return {};
    p = p.lexically_normal();
    // Normalizing keeps a trailing separator as an empty last component, so "/mnt/usb/" has no
    // file name and its parent is "/mnt/usb". The root "/" has no relative part and must stay as
    // it is.
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

// Empty text counts as white space too, which is how label_of_device rejects an empty label.
// Ill-formed UTF-8 gives a negative code point and counts as visible text.
bool is_white_space_only(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        UChar32 c;
        U8_NEXT(text.data(), i, text.size(), c);
        if (c < 0 || !u_isUWhiteSpace(c)) return false;
    }
    return true;
}

std::vector<MountEntry> current_mounts() {
    std::optional<std::string> text = platform::read_mount_table();
    return text ? parse_mount_table(*text) : std::vector<MountEntry>{};
}

// The caller passes the mounts in, so that read_drive and is_cloud_or_network take the label and
// the cloud mark from one reading of the table.
std::optional<std::string> label_in(std::span<const MountEntry> mounts,
                                    const std::filesystem::path& path) {
    const MountEntry* m = mount_holding(mounts, normal_absolute(path));
    // Only a source that is a path can be matched with a label link; "server:/export" or "tmpfs"
    // ends here without a label.
    if (!m || !m->device.starts_with('/')) return std::nullopt;
    std::optional<std::string> device = platform::resolve_device(m->device);
    if (!device) return std::nullopt;
    return label_of_device(platform::label_links(), *device);
}

bool cloud_in(std::span<const MountEntry> mounts, const std::filesystem::path& path,
              const std::optional<std::string>& label) {
    const MountEntry* m = mount_holding(mounts, normal_absolute(path));
    // Without a holding mount the type is empty, which is no network type, so the label alone
    // decides.
    return is_cloud_or_network(m ? std::string_view(m->fs_type) : std::string_view{},
                               label.value_or(""));
}

} // namespace

std::string unescape_mount_field(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) &&
            is_octal(field[i + 2]) && is_octal(field[i + 3])) {
            // For "\040" this is 0 * 64 + 4 * 8 + 0 = 32, a space.
            int v = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            // Three octal digits reach 511, but a byte ends at 255: "\400" would be 256, so it
            // stays as written.
            if (v <= 0xFF) {
                out.push_back(static_cast<char>(v));
                // Skips the three digits; the loop's own step passes the backslash.
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<MountEntry> parse_mount_table(std::string_view text) {
    std::vector<MountEntry> mounts;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline has already been taken whole, and emptying the text ends
        // the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

        std::array<std::string_view, 3> fields;
        std::size_t n = 0;
        std::size_t pos = 0;
        while (n < fields.size()) {
            pos = line.find_first_not_of(" \t", pos);
            if (pos == std::string_view::npos) break;
            std::size_t stop = line.find_first_of(" \t", pos);
            // When the field runs to the end of the line, stop is npos: substr cuts the huge
            // length to what is left, and the next search from npos finds nothing and leaves the
            // loop.
            fields[n++] = line.substr(pos, stop - pos);
            pos = stop;
        }
        if (n < fields.size()) continue;
        // Unescaping has to come after the split: "/mnt/My\040Disk" decoded earlier would break
        // into two fields at its space.
        mounts.push_back({.device = unescape_mount_field(fields[0]),
                          .mount_point = unescape_mount_field(fields[1]),
                          .fs_type = unescape_mount_field(fields[2])});
    }
    return mounts;
}

bool is_network_file_system(std::string_view fs_type) {
    constexpr std::array<std::string_view, 6> network{"nfs",  "nfs4",       "cifs",
                                                      "smb3", "fuse.sshfs", "9p"};
    return std::find(network.begin(), network.end(), fs_type) != network.end();
}

bool is_drive_mount(const MountEntry& m) {
    // Tested first, because a source such as "server:/export" would fail the "/dev/" test below.
    if (is_network_file_system(m.fs_type)) return true;
    // In-memory file systems may be given any source text, even one under /dev.
    constexpr std::array<std::string_view, 4> never{"tmpfs", "ramfs", "devtmpfs", "squashfs"};
    if (std::find(never.begin(), never.end(), m.fs_type) != never.end()) return false;
    return m.device.starts_with("/dev/") && m.mount_point.is_absolute();
}

std::vector<std::filesystem::path> drive_roots(std::span<const MountEntry> mounts) {
    std::vector<std::filesystem::path> roots;
    for (const MountEntry& m : mounts) {
        if (!is_drive_mount(m)) continue;
        std::filesystem::path p = m.mount_point.lexically_normal();
        // The same trimming as in normal_absolute, so that is_drive_root can compare its path with
        // these roots by plain equality.
        if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
        roots.push_back(std::move(p));
    }
    // unique drops only neighbours, so the sort must come first; a mount point listed twice then
    // gives one root.
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    return roots;
}

// The result points into the storage behind `mounts` and is valid only as long as that storage is.
const MountEntry* mount_holding(std::span<const MountEntry> mounts,
                                const std::filesystem::path& path) {
    if (!path.is_absolute()) return nullptr;
    std::filesystem::path target = path.lexically_normal();
    const MountEntry* best = nullptr;
    std::size_t best_depth = 0;
    for (const MountEntry& m : mounts) {
        std::filesystem::path point = m.mount_point.lexically_normal();
        if (!point.is_absolute()) continue;
        std::size_t depth = 0;
        auto t = target.begin();
        bool prefix = true;
        // Comparing whole components keeps "/mnt/usb" from matching "/mnt/usb2", which a text
        // prefix test would accept.
        for (const std::filesystem::path& part : point) {
            if (part.empty()) continue; // the trailing "" of "/mnt/"
            if (t == target.end() || *t != part) {
                prefix = false;
                break;
            }
            ++t;
            ++depth;
        }
        // For "/mnt/usb/a", the mount "/" matches with depth 1 and "/mnt/usb" with depth 3, so the
        // latter wins. The equal case lets a later mount on the same point replace the earlier
        // one.
        if (prefix && depth >= best_depth) {
            best = &m;
            best_depth = depth;
        }
    }
    return best;
}

std::string decode_label_link_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            int hi = hex_value(name[i + 2]), lo = hex_value(name[i + 3]);
            if (hi >= 0 && lo >= 0) {
                // For "\x20" this is 2 * 16 + 0 = 32, a space.
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 3;
                continue;
            }
        }
        out.push_back(name[i]);
    }
    return out;
}

std::optional<std::string> label_of_device(std::span<const platform::LabelLink> links,
                                           std::string_view device) {
    for (const platform::LabelLink& link : links) {
        if (link.device != device) continue;
        // The escapes are undone before the UTF-8 repair because a character may be spread over
        // several: "\xc3\xa9" becomes two bytes that are valid only together.
        std::string label = lossy_utf8(decode_label_link_name(link.name));
        // The first link to the device settles the answer: when its label is blank, later links to
        // the same device are not tried.
        if (is_white_space_only(label)) return std::nullopt;
        return label;
    }
    return std::nullopt;
}

bool label_names_cloud(std::string_view label) {
    std::string lower(label);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    constexpr std::array<std::string_view, 9> words{"google drive", "dropbox",  "onedrive",
                                                    "icloud",       "mega",     "pcloud",
                                                    "nextcloud",    "tresorit", "creative cloud"};
    // The word may stand anywhere in the label, so "My Dropbox" matches as well.
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

bool is_cloud_or_network(std::string_view fs_type, std::string_view label) {
    return is_network_file_system(fs_type) || label_names_cloud(label);
}

DriveChoice make_drive_choice(const std::filesystem::path& root, const DriveReading* reading) {
    DriveChoice choice{.path = root};
    // A drive without a reading yet is still offered, but neither selected nor marked as cloud.
    if (!reading) return choice;
    choice.cloud = reading->cloud;
    // The strict comparison also leaves out a volume that reports 0 free of 0 total bytes.
    choice.selected =
        reading->space && !reading->cloud && reading->space->free < reading->space->total;
    return choice;
}

DriveInfo make_drive_info(const std::filesystem::path& root, const DriveReading& reading) {
    DriveInfo info{.root = root, .label = reading.label};
    if (reading.space) {
        info.total = reading.space->total;
        info.free = reading.space->free;
    }
    return info;
}

std::vector<std::filesystem::path> list_drives() {
    return drive_roots(current_mounts());
}

bool is_drive_root(const std::filesystem::path& path) {
    std::filesystem::path p = normal_absolute(path);
    if (p.empty()) return false;
    std::vector<std::filesystem::path> roots = list_drives();
    return std::find(roots.begin(), roots.end(), p) != roots.end();
}

std::optional<SpaceInfo> disk_space(const std::filesystem::path& path) {
    return platform::file_system_space(path);
}

std::optional<std::string> volume_label(const std::filesystem::path& path) {
    // The temporary table lives until the call returns, and the label is a string of its own, so
    // nothing points into the table afterwards.
    return label_in(current_mounts(), path);
}

bool is_cloud_or_network(const std::filesystem::path& path) {
    std::vector<MountEntry> mounts = current_mounts();
    return cloud_in(mounts, path, label_in(mounts, path));
}

DriveReading read_drive(const std::filesystem::path& path) {
    // One copy of the table serves both lookups, so a mount change in between cannot mix two
    // volumes' label and type.
    std::vector<MountEntry> mounts = current_mounts();
    std::optional<std::string> label = label_in(mounts, path);
    DriveReading r;
    r.cloud = cloud_in(mounts, path, label);
    r.label = label.value_or("");
    r.space = disk_space(path);
    return r;
}

} // namespace twk
