// Mounts for tests, in a namespace of a child process.
#include "support/mount_namespace.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace twk::test {

std::optional<std::string>
in_mount_namespace(const std::function<std::optional<std::string>()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        alarm(120); // a body that hangs ends the child, not the test run
        std::string reply = "-";
        if (unshare(CLONE_NEWNS) == 0 &&
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
            if (std::optional<std::string> got = body()) reply = "+" + *got;
        }
        const char* p = reply.data();
        std::size_t left = reply.size();
        while (left > 0) {
            const ssize_t n = write(fds[1], p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string got;
    char buffer[4096];
    for (;;) {
        const ssize_t n = child < 0 ? 0 : read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    if (got.empty() || got[0] != '+') return std::nullopt;
    return got.substr(1);
}

BindMount::BindMount(const std::filesystem::path& from, const std::filesystem::path& to)
    : to_(to), ok_(mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0) {}

BindMount::~BindMount() {
    if (ok_) umount2(to_.c_str(), MNT_DETACH);
}

} // namespace twk::test
