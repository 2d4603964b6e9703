// Locations the Trash is refused for.
#include "core/file_ops.hpp"

#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/fs.hpp"

#include <fmt/format.h>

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

} // namespace twk
