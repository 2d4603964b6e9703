// The projects panel's rows read off the UI thread: a listed project may sit on a network mount
// whose server is gone, and reading its project.json must never stall a frame; the list file
// itself is read there too, so a frame touches no file at all. The panel shows the rows of the
// last reading that ended.
#pragma once

#include "base/channel.hpp"
#include "projects/project_types.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace twk {

// UI thread only. At most one reading runs: while one is stuck on a dead mount, requests only
// replace the one that waits for it, so no threads pile up; the waiting request is read as soon
// as it ends.
class ProjectRowsReader {
public:
    // Reads the list file and builds its rows; runs on the job thread.
    using Read = std::function<std::vector<ProjectListRow>(const std::filesystem::path& list_file)>;

    ProjectRowsReader(); // project_list_rows of load_project_list(list_file)
    explicit ProjectRowsReader(Read read);

    // Reads the rows of the list in `list_file` now, or as soon as the running reading ends.
    void request(std::filesystem::path list_file);
    // The rows of a reading that ended since the last call (the newest when several did), and
    // the start of a waiting request.
    std::optional<std::vector<ProjectListRow>> poll();
    bool busy() const { return running_; }
    // Blocks until the running reading ends; poll() then takes its rows. Tests only.
    void wait();

private:
    void start(std::filesystem::path list_file);

    std::shared_ptr<const Read> read_;
    std::optional<Receiver<std::vector<ProjectListRow>>> rx_;
    std::optional<Recv<std::vector<ProjectListRow>>> arrived_; // taken by wait()
    std::optional<std::filesystem::path> waiting_;
    bool running_ = false;
};

} // namespace twk
