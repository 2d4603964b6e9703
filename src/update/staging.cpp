// Staging with POSIX calls: the staged file is created anew, exclusively and without following
// links, given the executable's mode and synced before any rename; the folder is synced after
// them.
#include "update/staging.hpp"

#include "base/thread.hpp"
#include "core/paths.hpp"
#include "platform/process.hpp"
#include "update/update_log.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace twk {

namespace {

std::string sys_text(int err) {
    return std::generic_category().message(err);
}

int sys_link(const fs::path& from, const fs::path& to) {
    return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}
int sys_rename(const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}
int sys_unlink(const fs::path& p) {
    return ::unlink(p.c_str()) == 0 ? 0 : errno;
}
bool exists_no_follow(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// Writes everything, retrying short writes; 0 or an errno value.
int write_all(int fd, std::span<const u8> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Makes the staged file anew and fills it; 0 or an errno value, and in `made` the file's
// identity. Whatever lies at the name (a leftover, or a hard link, FIFO or symbolic link put
// there) is never opened: the name is removed and a new file created exclusively, so nothing
// is written through to another file and nothing blocks; a folder there stays and fails. The
// permission bits are the executable's own (without set-id bits), whatever the umask says, so
// the next start can run it.
int write_staged(const fs::path& staged, const fs::path& exe, std::span<const u8> bytes,
                 struct stat& made) {
    mode_t mode = 0755;
    struct stat st {};
    if (::stat(exe.c_str(), &st) == 0) mode = st.st_mode & 0777;
    if (::unlink(staged.c_str()) != 0 && errno != ENOENT) return errno;
    int fd = ::open(staged.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) return errno;
    int err = ::fstat(fd, &made) == 0 ? 0 : errno;
    // Another process may have put something at the name between the removal and the creation.
    if (!err && (!S_ISREG(made.st_mode) || made.st_nlink != 1)) err = EEXIST;
    if (!err && ::fchmod(fd, mode) != 0) err = errno;
    if (!err) err = write_all(fd, bytes);
    if (!err && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    return err;
}

enum class ReadBack { Same, Differs, Failed };

// Compares the staged file with the bytes piece by piece, so a large release is never held
// twice in memory. Only the file that was written counts: anything else at the name (opened
// without blocking, never followed) differs.
ReadBack read_back(const fs::path& staged, const struct stat& made, std::span<const u8> bytes,
                   int& err) {
    int fd = ::open(staged.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return ReadBack::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return ReadBack::Failed;
    }
    if (st.st_dev != made.st_dev || st.st_ino != made.st_ino) {
        ::close(fd);
        return ReadBack::Differs;
    }
    std::vector<u8> buf(std::size_t{1} << 20);
    std::size_t at = 0;
    ReadBack result = ReadBack::Same;
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            result = ReadBack::Failed;
            break;
        }
        if (n == 0) {
            if (at != bytes.size()) result = ReadBack::Differs;
            break;
        }
        const std::size_t got = static_cast<std::size_t>(n);
        if (got > bytes.size() - at || std::memcmp(buf.data(), bytes.data() + at, got) != 0) {
            result = ReadBack::Differs;
            break;
        }
        at += got;
    }
    ::close(fd);
    return result;
}

void sync_folder(const fs::path& file) {
    fs::path dir = file.parent_path();
    if (dir.empty()) dir = ".";
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

std::optional<fs::path>& remembered_exe() {
    static std::optional<fs::path> path;
    return path;
}

} // namespace

fs::path staged_file_path(const fs::path& exe) {
    fs::path p = exe;
    return p.replace_extension("new.exe");
}

fs::path previous_file_path(const fs::path& exe) {
    fs::path p = exe;
    return p.replace_extension("old.exe");
}

Result<void> stage_update(const fs::path& exe, std::span<const u8> bytes, const StageOps& ops) {
    using FileOp = std::function<int(const fs::path&, const fs::path&)>;
    const FileOp link = ops.link ? ops.link : FileOp(sys_link);
    const FileOp rename = ops.rename ? ops.rename : FileOp(sys_rename);
    const fs::path staged = staged_file_path(exe);
    const fs::path previous = previous_file_path(exe);

    struct stat made {};
    if (int err = write_staged(staged, exe, bytes, made))
        return Error{fmt::format("cannot write {}: {}", staged.native(), sys_text(err))};
    if (ops.after_write) ops.after_write(staged);

    int err = 0;
    switch (read_back(staged, made, bytes, err)) {
    case ReadBack::Same:
        break;
    case ReadBack::Failed:
        return Error{fmt::format("cannot re-read the staged exe: {}", sys_text(err))};
    case ReadBack::Differs:
        sys_unlink(staged);
        return Error{"the staged exe did not read back identical"};
    }

    if (exists_no_follow(previous) && sys_unlink(previous) != 0) {
        sys_unlink(staged);
        return Error{"a previous update is still finishing; restart the app and retry"};
    }

    if (link(exe, previous) == 0) {
        // The executable path keeps a file at every moment: the release replaces it in one step.
        if (int e = rename(staged, exe)) {
            sys_unlink(previous);
            sys_unlink(staged);
            return Error{fmt::format("cannot move the new exe into place: {}", sys_text(e))};
        }
    } else {
        // No hard links here (some file systems have none): move aside, then into place.
        if (int e = rename(exe, previous))
            return Error{fmt::format("cannot move the running exe aside: {}", sys_text(e))};
        if (int e = rename(staged, exe)) {
            (void)rename(previous, exe);
            sys_unlink(staged);
            return Error{fmt::format("cannot move the new exe into place: {}", sys_text(e))};
        }
    }
    sync_folder(exe);
    return {};
}

void remember_current_exe() {
    if (remembered_exe()) return;
    Result<fs::path> p = platform::current_executable();
    if (p) remembered_exe() = std::move(p).value();
}

Result<fs::path> running_exe_path() {
    if (remembered_exe()) return *remembered_exe();
    Result<fs::path> p = platform::current_executable();
    if (!p) return Error{"cannot locate the running exe"};
    return p;
}

void remove_old_exe(const fs::path& previous, const std::optional<fs::path>& log_dir,
                    const OldExeRemoval& how) {
    const std::function<int(const fs::path&)> remove =
        how.remove ? how.remove : std::function<int(const fs::path&)>(sys_unlink);
    for (int attempt = 0; attempt < how.attempts; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(how.pause);
        if (remove(previous) == 0 || !exists_no_follow(previous)) {
            append_update_log(log_dir, "removed the previous version's leftover .old.exe");
            return;
        }
    }
}

bool clean_up_after_update(const fs::path& exe, const std::optional<fs::path>& log_dir,
                           OldExeRemoval how) {
    sys_unlink(staged_file_path(exe));
    fs::path previous = previous_file_path(exe);
    if (!exists_no_follow(previous)) return false;
    spawn_job_thread("twk-old-exe", [previous, log_dir, how = std::move(how)] {
        remove_old_exe(previous, log_dir, how);
    });
    return true;
}

void clean_up_after_update() {
    Result<fs::path> exe = platform::current_executable();
    if (!exe) return;
    clean_up_after_update(exe.value(), app_data_dir());
}

Result<void> relaunch_program(const fs::path& exe, const std::vector<std::string>& args) {
    Result<void> started = platform::start_program(exe, args);
    if (!started)
        return Error{fmt::format("could not launch the new version: {}", started.error().text)};
    return {};
}

Result<void> relaunch_app(const std::vector<std::string>& args) {
    Result<fs::path> exe = running_exe_path();
    if (!exe) return exe.error();
    return relaunch_program(exe.value(), args);
}

} // namespace twk
