// The freedesktop.org Trash through GIO, which also writes the .trashinfo that restoring needs.
#include "platform/trash.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace twk::platform {

namespace {
constexpr const char* step = "trash";
}

Result<void> move_to_trash(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec) return sys_error(step, ec.value());
    p = p.lexically_normal();
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    if (!p.has_relative_path()) return step_error(step, "a root folder cannot be moved");

    // Only the folder is resolved: a link as the last component must stay a link, so that the
    // link goes to the Trash and its target stays where it is.
    std::filesystem::path folder = std::filesystem::canonical(p.parent_path(), ec);
    if (ec) return sys_error(step, ec.value());
    std::filesystem::path target = folder / p.filename();

    struct stat st {};
    if (lstat(target.c_str(), &st) != 0) return sys_error(step, errno);

    GFile* file = g_file_new_for_path(target.c_str());
    GError* error = nullptr;
    gboolean ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (ok) return {};
    Error e = step_error(step, error ? error->message : "failed");
    g_clear_error(&error);
    return e;
}

} // namespace twk::platform
