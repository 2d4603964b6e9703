// Panic log with glibc backtraces. The signal path uses only async-signal-safe calls on a path
// prepared at installation.
#include "platform/panic.hpp"

#include "base/thread.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace twk::platform {

namespace {

char g_path[4096] = {0};

void write_all(int fd, const char* s, std::size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, s, n);
        if (w <= 0) return;
        s += w;
        n -= static_cast<std::size_t>(w);
    }
}

void write_report(const char* description, std::size_t length) {
    if (!g_path[0]) return;
    int fd = open(g_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    write_all(fd, description, length);
    write_all(fd, "\n\n", 2);
    void* frames[128];
    int n = backtrace(frames, 128);
    backtrace_symbols_fd(frames, n, fd);
    close(fd);
}

void on_terminate() {
    std::string what = "terminate called without an active exception";
    if (std::current_exception()) what = "uncaught exception: " + current_exception_text();
    write_report(what.data(), what.size());
    signal(SIGABRT, SIG_DFL);
    std::abort();
}

void on_signal(int sig) {
    const char* name = "fatal signal";
    switch (sig) {
    case SIGSEGV:
        name = "fatal signal SIGSEGV (segmentation fault)";
        break;
    case SIGABRT:
        name = "fatal signal SIGABRT (aborted)";
        break;
    case SIGBUS:
        name = "fatal signal SIGBUS (bus error)";
        break;
    case SIGFPE:
        name = "fatal signal SIGFPE (arithmetic error)";
        break;
    case SIGILL:
        name = "fatal signal SIGILL (illegal instruction)";
        break;
    default:
        break;
    }
    write_report(name, std::strlen(name));
    // Re-raise with the default action so the process ends as it would have.
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

void install_panic_handler(std::optional<std::filesystem::path> folder) {
    if (!folder) return;
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    std::string p = (*folder / "panic.log").string();
    if (p.size() >= sizeof g_path) return;
    std::memcpy(g_path, p.c_str(), p.size() + 1);
    // Load the unwinder now: backtrace() would otherwise allocate on its first call, which is not
    // safe inside a signal handler.
    void* warm[1];
    backtrace(warm, 1);
    std::set_terminate(&on_terminate);
    struct sigaction sa {};
    sa.sa_handler = &on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) sigaction(sig, &sa, nullptr);
}

void write_panic_log(std::string_view description) {
    write_report(description.data(), description.size());
}

} // namespace twk::platform
