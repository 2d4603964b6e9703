// posix_spawnp with pipes for stdin and stdout; stderr is left to the test's own.
#include "support/run_command.hpp"

#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace twk::test {

std::optional<CommandOutput> run_command(const std::vector<std::string>& argv,
                                         const std::vector<std::string>& env,
                                         const std::string& input) {
    // A program that exits before reading all its input must not kill the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // Inherited variables come first, minus those that `env` names, then `env` itself. Names are
    // compared whole up to '=': "PATH=/x" drops "PATH=/usr/bin" but keeps "PATHS=1".
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        std::string_view cur(*e);
        bool replaced = false;
        for (const std::string& x : env) {
            std::size_t eq = x.find('=');
            if (cur.substr(0, cur.find('=')) == std::string_view(x).substr(0, eq)) replaced = true;
        }
        if (!replaced) envs.emplace_back(cur);
    }
    envs.insert(envs.end(), env.begin(), env.end());

    // These arrays point into the strings of `argv` and `envs`, so neither may change between here
    // and the spawn.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int out_pipe[2], in_pipe[2];
    if (pipe(out_pipe) != 0) return std::nullopt;
    if (pipe(in_pipe) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return std::nullopt;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    // The child must not keep the parent's ends: holding the write end of its own stdin, it would
    // never see the end of its input.
    posix_spawn_file_actions_addclose(&fa, in_pipe[1]);
    posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent drops the child's ends, otherwise the read from stdout below would never return 0
    // after the program ends.
    close(in_pipe[0]);
    close(out_pipe[1]);
    // posix_spawnp returns the error number itself instead of setting errno.
    if (rc != 0) {
        close(in_pipe[1]);
        close(out_pipe[0]);
        return std::nullopt;
    }

    // Feed stdin and drain stdout together, so neither side can fill a pipe and stall.
    CommandOutput result;
    std::size_t written = 0;
    // With nothing to send, stdin is closed at once so that a program reading it sees the end
    // straight away.
    if (input.empty()) {
        close(in_pipe[1]);
        in_pipe[1] = -1;
    }
    for (;;) {
        pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {in_pipe[1], POLLOUT, 0}};
        // Once stdin is closed its slot holds -1 and only the first entry is polled.
        int n = poll(fds, in_pipe[1] >= 0 ? 2 : 1, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (in_pipe[1] >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w = write(in_pipe[1], input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<std::size_t>(w);
            // A failed write, as when the program has closed its stdin, ends the feeding but not
            // the loop, so the remaining output is still collected.
            if (w < 0 || written == input.size()) {
                close(in_pipe[1]);
                in_pipe[1] = -1;
            }
        }
        // A hang-up can be reported while output is still buffered, so the loop goes on reading
        // until read returns 0.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[4096];
            ssize_t r = read(out_pipe[0], buf, sizeof buf);
            if (r > 0) result.out.append(buf, static_cast<std::size_t>(r));
            if (r == 0) break;
            if (r < 0 && errno != EINTR) break;
        }
    }
    if (in_pipe[1] >= 0) close(in_pipe[1]);
    close(out_pipe[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal has no exit code and is reported as -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace twk::test

namespace twk::test {

std::string program_path() {
    // Not a path compiled in: the object files stay the same in every clone, so the compiler
    // cache serves them to any checkout of the same sources.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tarnwick").string();
}

std::vector<int> running_children() {
    std::vector<int> out;
    const pid_t self = getpid();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Process folders in /proc have names made of digits only.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const std::size_t close = stat.rfind(')');
        // For "12 (a b) S 7" the last ')' is at index 7, so the state 'S' is at 9 and the parent's
        // number starts at 11. A process that ended since the listing gives an empty line and is
        // skipped here.
        if (close == std::string::npos || close + 4 >= stat.size()) continue;
        const char state = stat[close + 2];
        const long ppid = std::strtol(stat.c_str() + close + 4, nullptr, 10);
        if (ppid == self && state != 'Z' && state != 'X') out.push_back(std::stoi(name));
    }
    return out;
}

// The setting is a plain switch for the whole process, not a count: the end of any one guard turns
// it off, even while another still exists.
AdoptOrphans::AdoptOrphans() {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}
AdoptOrphans::~AdoptOrphans() {
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

bool eventually(const std::function<bool()>& holds) {
    // The steady clock keeps the bound independent of changes to the system time. The condition is
    // tested before the deadline, so it is called at least once.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!holds()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace twk::test
