// The projects panel's rows read off the UI thread: a listed project may sit on a network mount
// whose server is gone, and reading its project.json must never stall a frame. The panel shows
// the rows of the last reading that ended.
#pragma once

#include "base/channel.hpp"
#include "projects/project_types.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace twk {

// UI thread only. At most one reading runs: while one is stuck on a dead mount, requests only
// replace the keys that wait for it, so no threads pile up; the waiting keys are read as soon
// as it ends.
class ProjectRowsReader {
public:
    // Builds the rows of a list; runs on the job thread.
    using Read = std::function<std::vector<ProjectListRow>(const std::vector<std::string>&)>;

    ProjectRowsReader(); // project_list_rows
    explicit ProjectRowsReader(Read read);

    // Reads the rows of `keys` now, or as soon as the running reading ends.
    void request(std::vector<std::string> keys);
    // The rows of a reading that ended since the last call (the newest when several did), and
    // the start of a waiting request.
    std::optional<std::vector<ProjectListRow>> poll();
    bool busy() const { return running_; }
    // Blocks until the running reading ends; poll() then takes its rows. Tests only.
    void wait();

private:
    void start(std::vector<std::string> keys);

    std::shared_ptr<const Read> read_;
    std::optional<Receiver<std::vector<ProjectListRow>>> rx_;
    std::optional<Recv<std::vector<ProjectListRow>>> arrived_; // taken by wait()
    std::optional<std::vector<std::string>> waiting_;
    bool running_ = false;
};

} // namespace twk
