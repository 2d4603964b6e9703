// Appending to the update log with O_APPEND, so lines from the check thread, the clean-up thread
// and the console check never interleave within a line.
#include "update/update_log.hpp"

#include "platform/clock.hpp"
#include "platform/fs.hpp"
#include "update/shown_text.hpp"

#include <fmt/format.h>

#include <string>
#include <system_error>

namespace twk {

void append_update_log(const std::optional<std::filesystem::path>& dir, std::string_view message) {
    if (!dir) return;
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    std::optional<platform::OpenFolder> folder = platform::open_folder(dir->native());
    if (!folder) return;
    if (std::optional<platform::EntryStatus> st = platform::entry_status_in(*folder, "update.log");
        st && st->kind == platform::StrictKind::File && st->stamp.size > update_log_limit)
        (void)platform::remove_file_in(*folder, "update.log");
    std::optional<platform::WriteFile> file =
        platform::create_file_in(*folder, "update.log", platform::NewFile::Append);
    if (!file) return;
    // One message, one line, whatever the server or a path put into it.
    const std::string line =
        fmt::format("[{}] {}\n", platform::unix_seconds(), escape_controls(message));
    (void)platform::write_all(*file, line.data(), line.size());
}

} // namespace twk
