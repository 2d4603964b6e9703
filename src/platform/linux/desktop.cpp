// Reveal through the FileManager1 D-Bus service with an xdg-open fallback, and the browser
// through xdg-open; every process starts from an argv with posix_spawn.
#include "platform/desktop.hpp"
#include "platform/linux/desktop_linux.hpp"

#include "base/thread.hpp"
#include "platform/linux/session_bus.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace twk::platform {

namespace {

// A file manager that has to be started first may take a few seconds to answer.
constexpr int file_manager_timeout_ms = 5000;

// Plain ASCII ranges, so the locale has no say and bytes from 0x80 up are never unreserved.
bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// The characters RFC 3986 allows in an address, besides letters and digits.
bool allowed_in_address(unsigned char c) {
    if (is_unreserved(c)) return true;
    // The percent sign passes, so an address that is already encoded goes through unchanged;
    // spaces, quotes, control characters and non-ASCII bytes do not.
    constexpr std::string_view other = ":/?#[]@!$&'()*+,;=%";
    return other.find(static_cast<char>(c)) != std::string_view::npos;
}

bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

} // namespace

std::string file_uri(const std::filesystem::path& path) {
    std::string uri = "file://";
    for (unsigned char c : path.native()) {
        if (is_unreserved(c) || c == '/')
            uri.push_back(static_cast<char>(c));
        else
            uri += fmt::format("%{:02X}", c);
    }
    return uri;
}

FileManagerCall reveal_call(const std::filesystem::path& path, bool open) {
    return {.method = open ? "ShowFolders" : "ShowItems", .uris = {file_uri(path)}};
}

std::vector<std::string> reveal_fallback_argv(const std::filesystem::path& path, bool open) {
    // Opening the item itself would start whatever program handles its type, so "/a/b.txt" gives
    // "/a".
    return {"xdg-open", open ? path.native() : path.parent_path().native()};
}

void run_reveal(const std::filesystem::path& path, bool open, const FileManagerBus& bus,
                const ProcessRunner& runner) {
    if (bus(reveal_call(path, open))) return;
    (void)runner(reveal_fallback_argv(path, open)); // a failed start is silent
}

std::optional<std::vector<std::string>> browser_argv(std::string_view address) {
    std::string_view rest;
    if (starts_with_ascii_ci(address, "https://"))
        rest = address.substr(8);
    else if (starts_with_ascii_ci(address, "http://"))
        rest = address.substr(7);
    else
        return std::nullopt;
    if (rest.empty() || rest.front() == '/') return std::nullopt; // no host
    for (unsigned char c : address)
        if (!allowed_in_address(c)) return std::nullopt;
    // The address is known to begin with its scheme here, so xdg-open cannot take it for an
    // option.
    return std::vector<std::string>{"xdg-open", std::string(address)};
}

Result<void> call_file_manager(const FileManagerCall& call) {
    GDBusConnection* bus = session_bus();
    if (!bus) return step_error("reveal", "no session bus");
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const std::string& u : call.uris) g_variant_builder_add(&uris, "s", u.c_str());
    GError* error = nullptr;
    // g_variant_new uses up the builder and the call takes over the floating tuple, so neither is
    // freed here. The thread blocks until a reply, an error or the timeout.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", call.method.c_str(), g_variant_new("(ass)", &uris, ""),
        nullptr, G_DBUS_CALL_FLAGS_NONE, file_manager_timeout_ms, nullptr, &error);
    // Released before the outcome is looked at, so both ways out drop the reference.
    g_object_unref(bus);
    if (reply) {
        g_variant_unref(reply);
        return {};
    }
    // The message belongs to `error`, so the result is built before that is cleared.
    Error e = step_error("reveal", error ? error->message : "no reply");
    g_clear_error(&error);
    return e;
}

Result<pid_t> start_process(const std::vector<std::string>& argv) {
    if (argv.empty()) return step_error("start", "no program");
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers lead into the strings of `argv`, which must stay unchanged until the spawn
    // returns.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The starting thread may block signals (workers do); the child must not inherit that.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default for the
    // child.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without these flags the spawn would disregard the mask and the default set stored above.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number, so `rc` is reported rather than errno.
    if (rc != 0) return sys_error(fmt::format("start {}", argv[0]), rc);
    return pid;
}

// Success means only that the process started; its exit status is dropped.
Result<void> spawn_detached(const std::vector<std::string>& argv) {
    Result<pid_t> pid = start_process(argv);
    if (!pid) return pid.error();
    spawn_job_thread("twk-reap", [p = pid.value()] {
        // A signal can interrupt the wait before the child ends, so only EINTR repeats it.
        while (waitpid(p, nullptr, 0) < 0 && errno == EINTR) {
        }
    });
    return {};
}

void reveal_in_explorer(const std::filesystem::path& path, bool open) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec) return;
    // Normalizing works on the text alone: ".." is folded without looking at links.
    p = p.lexically_normal();
    // "/a/b/" has an empty file name, and its parent would be "/a/b" itself, so the fallback would
    // open the item instead of "/a". Dropping the slash prevents that; "/" has no relative part
    // and stays.
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    // The bus call may wait for a file manager to start: never on the calling (UI) thread.
    spawn_job_thread("twk-reveal",
                     [p, open] { run_reveal(p, open, &call_file_manager, &spawn_detached); });
}

// False for a refused address or a failed start; true does not tell whether a browser opened the
// page.
bool open_web_address(std::string_view address) {
    std::optional<std::vector<std::string>> argv = browser_argv(address);
    return argv && spawn_detached(*argv).ok();
}

} // namespace twk::platform
