// Forked children for tests, answering through a pipe.
#include "support/child_process.hpp"

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace twk::test {

// The first byte of the reply tells success from failure: "-" for none, "+" before the text. An
// empty answer therefore arrives as "+" and comes back as an empty string, not as nothing.
std::optional<std::string> in_child_process(const std::function<bool()>& prepare,
                                            const std::function<std::optional<std::string>()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // SIGALRM ends the child by default, which closes its end of the pipe and so releases the
        // parent's read.
        alarm(120);
        std::string reply = "-";
        if (prepare())
            if (std::optional<std::string> got = body()) reply = "+" + *got;
        const char* p = reply.data();
        std::size_t left = reply.size();
        while (left > 0) {
            const ssize_t n = write(fds[1], p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        // Skips exit handlers and static destructors, which the child inherited from the test
        // process and must not run a second time.
        _exit(0);
    }
    // Without this the parent itself would keep the pipe open for writing, and its read would
    // never reach the end.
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
    // Waits only after the pipe is drained: a child with a reply larger than the pipe holds would
    // block in write and never exit.
    if (child > 0) waitpid(child, &status, 0);
    if (got.empty() || got[0] != '+') return std::nullopt;
    return got.substr(1);
}

std::optional<std::string> without_read_override(const std::function<std::string()>& body) {
    auto drop_read_override = [] {
        if (::geteuid() != 0) return true;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) != 0) return false;
        // The two capabilities are numbers 1 and 2, so the mask clears bits 1 and 2 (value 6) of
        // the first 32-bit word.
        data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        return syscall(SYS_capset, &header, data) == 0;
    };
    return in_child_process(drop_read_override, [&] { return std::optional(body()); });
}

std::optional<std::string> without_new_threads(const std::function<std::string()>& body) {
    auto forbid_threads = [] {
        // Groups change before the user, because after giving up root the process may no longer
        // change its groups.
        if (::geteuid() == 0 &&
            (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
            return false;
        rlimit none{0, 0};
        return setrlimit(RLIMIT_NPROC, &none) == 0;
    };
    return in_child_process(forbid_threads, [&] { return std::optional(body()); });
}

} // namespace twk::test
