// Locations the Trash is refused for.
#include "scan/file_ops.hpp"

#include "platform/fs.hpp"
#include "scan/paths.hpp"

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

} // namespace twk
