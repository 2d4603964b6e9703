// The project lock: flock on a file of ".twk", taken again when the file it locked is no longer
// the one at its name.
#include "projects/project_lock.hpp"

#include "platform/clock.hpp"
#include "projects/project_json.hpp"

#include <cerrno>
#include <chrono>
#include <thread>

namespace twk {

namespace {

constexpr const char* lock_name = "project.lock";

bool same_entry(const platform::OpenFolder& parent, const std::string& name,
                const platform::FileIdentity& identity) {
    std::optional<platform::EntryStatus> st = platform::entry_status_in(parent, name);
    return st && st->identity == identity;
}

} // namespace

ProjectLock::~ProjectLock() = default;

Result<ProjectLock> lock_project(const platform::OpenFolder& project, double wait_seconds) {
    const double deadline = platform::monotonic_seconds() + wait_seconds;
    bool made_any = false;
    for (;;) {
        bool made = false;
        Result<platform::OpenFolder> meta = open_or_make_meta_folder(project, &made);
        if (!meta) return meta.error();
        made_any = made_any || made;
        std::optional<platform::WriteFile> file =
            platform::create_file_in(meta.value(), lock_name, platform::NewFile::Append, 0644);
        if (!file) return sys_error("lock project", errno ? errno : EIO);
        const int err = platform::try_lock_file(*file);
        if (err == 0) {
            std::optional<platform::EntryStatus> held = platform::status_of(*file);
            // Both still at their names: nobody removed them between the open and the lock.
            if (held && same_entry(project, ".twk", platform::folder_identity(meta.value())) &&
                same_entry(meta.value(), lock_name, held->identity)) {
                ProjectLock lock;
                lock.meta_ = std::move(meta).value();
                lock.file_ = std::move(*file);
                lock.made_twk_ = made_any;
                return lock;
            }
            continue;
        }
        if (err != EWOULDBLOCK) return sys_error("lock project", err);
        if (platform::monotonic_seconds() >= deadline) return Error{std::string(project_busy_text)};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void remove_made_twk(const platform::OpenFolder& project, ProjectLock&& lock) {
    // Removed while still held: whoever opened the file meanwhile finds it gone once it has the
    // lock, and opens the one at the name again.
    (void)platform::remove_file_in(lock.meta_, lock_name);
    (void)platform::remove_empty_folder_in(project, ".twk");
    ProjectLock gone = std::move(lock);
}

} // namespace twk
