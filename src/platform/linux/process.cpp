// The executable from /proc/self/exe, and a new process with posix_spawn.
#include "platform/process.hpp"

#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <system_error>

extern char** environ;

namespace twk::platform {

Result<std::filesystem::path> current_executable() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return Error{ec.message()};
    return p;
}

Result<void> start_program(const std::filesystem::path& exe, const std::vector<std::string>& args) {
    std::vector<std::string> argv{exe.native()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> ptrs;
    ptrs.reserve(argv.size() + 1);
    for (std::string& a : argv) ptrs.push_back(a.data());
    ptrs.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Whatever the program holds open (the data folder, sockets, pipes) stays with it.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The new process starts as from a shell: the calling thread may block signals (job
    // threads do) and the window may ignore SIGPIPE; neither carries over.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, exe.c_str(), &actions, &attr, ptrs.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return Error{std::generic_category().message(rc)};
    return {};
}

} // namespace twk::platform
