// The executable from /proc/self/exe, a new process with posix_spawn, and a child run with
// posix_spawnp in a process group of its own and one pipe for standard output, drained to its
// end before the wait.
#include "platform/process.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string_view>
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

namespace {

std::string_view env_name(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

std::vector<std::string> child_environment(const EnvChanges& changes) {
    auto dropped = [&](std::string_view name) {
        return std::find(changes.remove.begin(), changes.remove.end(), name) !=
                   changes.remove.end() ||
               std::any_of(changes.set.begin(), changes.set.end(),
                           [&](const auto& kv) { return kv.first == name; });
    };
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e)
        if (!dropped(env_name(*e))) out.emplace_back(*e);
    for (const auto& [name, value] : changes.set) out.push_back(name + "=" + value);
    return out;
}

// Closes the file descriptors and destroys the spawn records on every way out.
struct SpawnScope {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    int fds[2] = {-1, -1};
    SpawnScope() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnScope() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    SpawnScope(const SpawnScope&) = delete;
    SpawnScope& operator=(const SpawnScope&) = delete;
};

} // namespace

void end_processes(ProcessStop& stop) {
    std::lock_guard lock(stop.mutex);
    stop.ended = true;
    // The group's leader is reaped only after it is cleared here, so the number still names
    // that group and no other.
    if (stop.group > 0) ::kill(-stop.group, SIGKILL);
}

Result<ProcessOutput> run_captured(const std::vector<std::string>& argv, const EnvChanges& env,
                                   ProcessStop* stop) {
    const std::string step = "start " + (argv.empty() ? std::string() : argv.front());
    if (argv.empty()) return sys_error(step, EINVAL);
    if (stop) {
        std::lock_guard lock(stop->mutex);
        if (stop->ended) return Error{step + ": cancelled"};
    }

    std::vector<std::string> envs = child_environment(env);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    SpawnScope s;
    if (pipe2(s.fds, O_CLOEXEC) != 0) return sys_error(step, errno);
    posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&s.actions, s.fds[1], 1);
    posix_spawn_file_actions_addopen(&s.actions, 2, "/dev/null", O_WRONLY, 0);
    // The child starts with no blocked signals and SIGPIPE at its default, whatever the calling
    // thread has set up for itself.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&s.attr, &none);
    posix_spawnattr_setsigdefault(&s.attr, &defaults);
    // A group of its own: everything the child starts can be ended with it.
    posix_spawnattr_setpgroup(&s.attr, 0);
    posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                          POSIX_SPAWN_SETPGROUP);

    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &s.actions, &s.attr, args.data(), envp.data());
    if (rc != 0) return sys_error(step, rc);
    close(s.fds[1]);
    s.fds[1] = -1;
    if (stop) {
        std::lock_guard lock(stop->mutex);
        if (stop->ended)
            ::kill(-pid, SIGKILL); // ended while it started
        else
            stop->group = pid;
    }

    ProcessOutput result;
    char buf[65536];
    for (;;) {
        ssize_t n = read(s.fds[0], buf, sizeof buf);
        if (n > 0) {
            result.out.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break; // the end, or a read error: what arrived is kept, the wait tells the rest
        }
    }
    close(s.fds[0]);
    s.fds[0] = -1;

    // Waits for the child's end without reaping it: until it is reaped its number cannot be
    // given to another process, so the group can still be killed safely.
    siginfo_t info{};
    int waited = 0;
    while ((waited = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT)) < 0 &&
           errno == EINTR) {
    }
    if (stop) {
        std::lock_guard lock(stop->mutex);
        stop->group = 0;
    }
    if (waited < 0) return result; // reaped elsewhere: the exit code is unknown (-1)
    ::kill(-pid, SIGKILL);         // what the child left running in its group
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

void fit_heap_to_address_limit() {
    struct rlimit lim {};
    if (getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return;
    // One area for every 512 MiB of the limit, between 1 and 8: 4 under 2 GiB.
    const rlim_t areas = std::clamp<rlim_t>(lim.rlim_cur >> 29, 1, 8);
    mallopt(M_ARENA_MAX, static_cast<int>(areas));
}

namespace {

constexpr std::size_t heap_start_bytes = std::size_t{4} << 20;

// Under a limit of the address space the heap keeps few areas (fit_heap_to_address_limit),
// shared by the threads, and must not hold more than it needs: the heap is left as it is.
bool address_space_limited() {
    struct rlimit lim {};
    return getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur != RLIM_INFINITY;
}

} // namespace

void prepare_heap_for_trees() {
    if (address_space_limited()) return;
    // The C library gives a thread's new area this pad on top of its first block, and trims a
    // shrinking area down to it.
    mallopt(M_TOP_PAD, static_cast<int>(heap_start_bytes));
    // Any of these settings freezes the size from which a block gets a mapping of its own,
    // which the library would otherwise raise as large blocks come and go: set where it would
    // end, so a large block freed is memory the next one reuses.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

void populate_memory(void* start, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<std::uintptr_t>(start) + page - 1) & ~(page - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(page - 1);
    if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

} // namespace twk::platform
