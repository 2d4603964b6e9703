// One job of a project at a time, across processes: an exclusive advisory lock on the file
// ".twk/project.lock" of the project folder, held by a project job from reading project.json
// to writing it. Job threads (taking it may wait a little).
#pragma once

#include "base/result.hpp"
#include "platform/fs.hpp"

#include <string_view>

namespace twk {

// How long a job waits for another one of the same project, in seconds, before it gives up.
inline constexpr double project_busy_wait = 2.0;

inline constexpr std::string_view project_busy_text =
    "the project is busy: another window is working on it; try again once it has finished";

// The lock, held until it is destroyed. Any thread; one owner at a time.
class ProjectLock {
public:
    ProjectLock(ProjectLock&&) noexcept = default;
    ProjectLock& operator=(ProjectLock&&) noexcept = default;
    ProjectLock(const ProjectLock&) = delete;
    ProjectLock& operator=(const ProjectLock&) = delete;
    ~ProjectLock();

    // The project's ".twk", held.
    const platform::OpenFolder& meta() const { return meta_; }
    // Whether ".twk" was made to take the lock: a job that ends without a project.json then
    // leaves none behind (remove_made_twk).
    bool made_twk() const { return made_twk_; }

private:
    friend Result<ProjectLock> lock_project(const platform::OpenFolder&, double);
    friend void remove_made_twk(const platform::OpenFolder&, ProjectLock&&);
    ProjectLock() = default;
    platform::OpenFolder meta_;
    platform::WriteFile file_;
    bool made_twk_ = false;
};

// Takes the lock of the held project folder: ".twk" made when it is missing (a link or anything
// but a folder there is never used: "create .twk folder: Not a directory"), the lock file
// opened below it without following a link ("lock project: {}"). Waits up to `wait_seconds`
// while another open of the lock file holds it, in any process or in this one, then fails with
// project_busy_text. The lock file is the one at its name when the lock is taken: a ".twk" or
// lock file removed and made again meanwhile is opened again.
Result<ProjectLock> lock_project(const platform::OpenFolder& project, double wait_seconds);

// Lets go of a lock whose ".twk" was made for it, and removes that ".twk" again (its lock file,
// then the folder when nothing else is in it): for a job that wrote no project.json.
void remove_made_twk(const platform::OpenFolder& project, ProjectLock&& lock);

} // namespace twk
