// Appending to the update log with O_APPEND, so lines from the check thread, the clean-up thread
// and the console check never interleave within a line.
#include "update/update_log.hpp"

#include "platform/clock.hpp"
#include "update/shown_text.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace twk {

void append_update_log(const std::optional<std::filesystem::path>& dir, std::string_view message) {
    if (!dir) return;
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    const std::filesystem::path file = *dir / "update.log";
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<u64>(st.st_size) > update_log_limit)
        ::unlink(file.c_str());
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return;
    // One message, one line, whatever the server or a path put into it.
    const std::string line =
        fmt::format("[{}] {}\n", platform::unix_seconds(), escape_controls(message));
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

} // namespace twk
