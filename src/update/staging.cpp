// Staging: the staged file is created anew, exclusively and without following links, given the
// executable's mode and synced before any rename; the folder is synced after them.
#include "update/staging.hpp"

#include "base/thread.hpp"
#include "core/paths.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "update/update_log.hpp"

#include <fmt/format.h>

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

bool exists_no_follow(const fs::path& p) {
    return platform::entry_status(p).has_value();
}

// Makes the staged file anew and fills it; 0 or an errno value, and in `made` the file's
// identity. Whatever lies at the name (a leftover, or a hard link, FIFO or symbolic link put
// there) is never opened: the name is removed and a new file created exclusively, so nothing
// is written through to another file and nothing blocks; a folder there stays and fails. The
// permission bits are the executable's own (without set-id bits), whatever the umask says, so
// the next start can run it.
int write_staged(const fs::path& staged, const fs::path& exe, std::span<const u8> bytes,
                 platform::FileIdentity& made) {
    u32 mode = 0755;
    if (std::optional<platform::EntryStatus> st = platform::entry_status(exe);
        st && st->kind == platform::StrictKind::File)
        mode = st->mode & 0777;
    if (int err = platform::remove_file(staged); err && err != ENOENT) return err;
    std::optional<platform::WriteFile> file =
        platform::create_file(staged, platform::NewFile::MustNotExist, mode);
    if (!file) return errno ? errno : EIO;
    std::optional<platform::EntryStatus> st = platform::status_of(*file);
    int err = st ? 0 : (errno ? errno : EIO);
    // Another process may have put something at the name between the removal and the creation.
    if (!err && (st->kind != platform::StrictKind::File || st->links != 1)) err = EEXIST;
    if (!err) made = st->identity;
    if (!err) err = platform::set_file_mode(*file, mode);
    if (!err) err = platform::write_all(*file, bytes.data(), bytes.size());
    const int closed = platform::finish_file(*file, !err);
    return err ? err : closed;
}

enum class ReadBack { Same, Differs, Failed };

// Compares the staged file with the bytes piece by piece, so a large release is never held
// twice in memory. Only the file that was written counts: anything else at the name (opened
// without blocking, never followed) differs.
ReadBack read_back(const fs::path& staged, const platform::FileIdentity& made,
                   std::span<const u8> bytes, int& err) {
    std::optional<platform::ReadOnlyFile> file = platform::open_regular_file_no_follow(staged);
    if (!file) {
        // Something else than a regular file (a link, a FIFO) at the name is not the file made.
        if (errno == EINVAL || errno == ELOOP) return ReadBack::Differs;
        err = errno ? errno : EIO;
        return ReadBack::Failed;
    }
    if (!(file->identity() == made)) return ReadBack::Differs;
    std::vector<u8> buf(std::size_t{1} << 20);
    u64 at = 0;
    for (;;) {
        std::optional<std::size_t> got = platform::read_at(*file, at, buf.data(), buf.size());
        if (!got) {
            err = errno ? errno : EIO;
            return ReadBack::Failed;
        }
        if (*got == 0) return at == bytes.size() ? ReadBack::Same : ReadBack::Differs;
        if (*got > bytes.size() - at || std::memcmp(buf.data(), bytes.data() + at, *got) != 0)
            return ReadBack::Differs;
        at += *got;
    }
}

void sync_folder(const fs::path& file) {
    fs::path dir = file.parent_path();
    if (dir.empty()) dir = ".";
    if (std::optional<platform::OpenFolder> folder = platform::open_folder(dir.native()))
        (void)platform::sync_folder(*folder);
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
    const FileOp link = ops.link ? ops.link : FileOp(platform::hard_link);
    const FileOp rename = ops.rename ? ops.rename : FileOp(platform::rename_replacing);
    const fs::path staged = staged_file_path(exe);
    const fs::path previous = previous_file_path(exe);

    platform::FileIdentity made{};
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
        platform::remove_file(staged);
        return Error{"the staged exe did not read back identical"};
    }

    if (exists_no_follow(previous) && platform::remove_file(previous) != 0) {
        platform::remove_file(staged);
        return Error{"a previous update is still finishing; restart the app and retry"};
    }

    if (link(exe, previous) == 0) {
        // The executable path keeps a file at every moment: the release replaces it in one step.
        if (int e = rename(staged, exe)) {
            platform::remove_file(previous);
            platform::remove_file(staged);
            return Error{fmt::format("cannot move the new exe into place: {}", sys_text(e))};
        }
    } else {
        // No hard links here (some file systems have none): move aside, then into place.
        if (int e = rename(exe, previous))
            return Error{fmt::format("cannot move the running exe aside: {}", sys_text(e))};
        if (int e = rename(staged, exe)) {
            (void)rename(previous, exe);
            platform::remove_file(staged);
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
        how.remove ? how.remove : std::function<int(const fs::path&)>(platform::remove_file);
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
    platform::remove_file(staged_file_path(exe));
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
