// Stop signals through a self-pipe: the handler does nothing the signal-safety rules forbid.
#include "platform/stop_signals.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

namespace twk::platform {

namespace {

std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
int g_pipe_write = -1;

void on_stop_signal(int) {
    const int saved = errno;
    g_stop.store(true);
    const char byte = 1;
    // A full pipe already holds a wake that has not been read: losing this byte loses nothing.
    ssize_t ignored = write(g_pipe_write, &byte, 1);
    (void)ignored;
    errno = saved;
}

} // namespace

void watch_stop_signals(void (*wake)()) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    // Only the handler's end never blocks; the reader waits.
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    g_pipe_write = fds[1];
    try {
        std::thread([read_end = fds[0], wake] {
            pthread_setname_np(pthread_self(), "twk-signals");
            char buffer[64];
            for (;;) {
                ssize_t n = read(read_end, buffer, sizeof buffer);
                if (n > 0) {
                    if (wake) wake();
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else {
                    return;
                }
            }
        }).detach();
    } catch (const std::system_error&) {
        // No watcher: the flag is still set, and the frame loop sees it at its next wake.
    }
    struct sigaction sa {};
    sa.sa_handler = &on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

bool stop_requested() {
    return g_stop.load();
}

} // namespace twk::platform
