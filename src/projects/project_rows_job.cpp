// One short-lived job thread per reading of the projects panel's rows.
#include "projects/project_rows_job.hpp"

#include "base/thread.hpp"
#include "projects/project_list.hpp"

#include <utility>

namespace twk {

ProjectRowsReader::ProjectRowsReader()
    : ProjectRowsReader([](const std::filesystem::path& list_file) {
          return project_list_rows(load_project_list(list_file));
      }) {}

ProjectRowsReader::ProjectRowsReader(Read read)
    : read_(std::make_shared<const Read>(std::move(read))) {}

void ProjectRowsReader::request(std::filesystem::path list_file) {
    if (running_) {
        // With A running, requests for B and then C leave only C waiting; B is never read.
        waiting_ = std::move(list_file);
        return;
    }
    start(std::move(list_file));
}

void ProjectRowsReader::start(std::filesystem::path list_file) {
    auto [tx, rx] = make_channel<std::vector<ProjectListRow>>();
    rx_ = std::move(rx);
    running_ = true;
    // The job holds its own share of the read function and its own path, so a reading that
    // outlasts this object still has both.
    spawn_job_thread(
        "twk-proj-rows",
        [read = read_, tx, list_file = std::move(list_file)] { tx.send((*read)(list_file)); },
        // A reading that throws leaves the rows as they were: the channel closes empty.
        [](const std::string&) {});
}

std::optional<std::vector<ProjectListRow>> ProjectRowsReader::poll() {
    if (!running_) return std::nullopt;
    Recv<std::vector<ProjectListRow>> got =
        arrived_ ? std::move(*arrived_) : rx_->try_recv();
    // A moved-from optional still holds a value; without the reset the next poll would take the
    // emptied message again.
    arrived_.reset();
    if (got.status == RecvStatus::Empty) return std::nullopt;
    // The finished reading is cleared before start(), which sets running_ and rx_ anew; clearing
    // afterwards would drop the new receiver.
    running_ = false;
    rx_.reset();
    if (waiting_) {
        std::filesystem::path list_file = std::move(*waiting_);
        waiting_.reset();
        start(std::move(list_file));
    }
    // Checked only after the waiting request has started, so a reading that threw does not hold it
    // up.
    if (got.status == RecvStatus::Closed) return std::nullopt;
    return std::move(*got.value);
}

void ProjectRowsReader::wait() {
    // A message already taken must not be received twice; running_ stays true until poll() hands
    // it over.
    if (!running_ || arrived_) return;
    arrived_ = rx_->recv();
}

} // namespace twk
