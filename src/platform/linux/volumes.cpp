// Mount table, statvfs and the by-label links of udev.
#include "platform/volumes.hpp"

#include "platform/fs.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace twk::platform {

std::optional<std::string> read_mount_table() {
    Result<std::vector<u8>> bytes = read_file("/proc/self/mounts");
    if (!bytes) return std::nullopt;
    const std::vector<u8>& b = bytes.value();
    return std::string(b.begin(), b.end());
}

std::optional<SpaceInfo> file_system_space(const std::filesystem::path& path) {
    struct statvfs st {};
    if (statvfs(path.c_str(), &st) != 0) return std::nullopt;
    // f_frsize is the unit of the block counts; some old file systems leave it 0. Free is what
    // the user can still write (f_bavail), as df and the file managers show it: the blocks kept
    // back for the superuser are no room for the user's copy.
    u64 unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    const u64 reserved = st.f_bfree > st.f_bavail ? st.f_bfree - st.f_bavail : 0;
    return SpaceInfo{.total = static_cast<u64>(st.f_blocks) * unit,
                     .free = static_cast<u64>(st.f_bavail) * unit,
                     .reserved = reserved * unit};
}

std::vector<LabelLink> label_links(const std::filesystem::path& folder) {
    std::vector<LabelLink> links;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::optional<std::string> device = resolve_device(it->path().string());
        if (device) links.push_back({it->path().filename().string(), std::move(*device)});
    }
    std::sort(links.begin(), links.end(),
              [](const LabelLink& a, const LabelLink& b) { return a.name < b.name; });
    return links;
}

std::optional<std::string> resolve_device(const std::string& device) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(device.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

} // namespace twk::platform
