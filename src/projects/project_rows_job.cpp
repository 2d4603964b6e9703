// One short-lived job thread per reading of the projects panel's rows.
#include "projects/project_rows_job.hpp"

#include "base/thread.hpp"
#include "projects/project_list.hpp"

#include <utility>

namespace twk {

ProjectRowsReader::ProjectRowsReader() : ProjectRowsReader(Read(project_list_rows)) {}

ProjectRowsReader::ProjectRowsReader(Read read)
    : read_(std::make_shared<const Read>(std::move(read))) {}

void ProjectRowsReader::request(std::vector<std::string> keys) {
    if (running_) {
        waiting_ = std::move(keys);
        return;
    }
    start(std::move(keys));
}

void ProjectRowsReader::start(std::vector<std::string> keys) {
    auto [tx, rx] = make_channel<std::vector<ProjectListRow>>();
    rx_ = std::move(rx);
    running_ = true;
    spawn_job_thread(
        "twk-proj-rows",
        [read = read_, tx, keys = std::move(keys)] { tx.send((*read)(keys)); },
        // A reading that throws leaves the rows as they were: the channel closes empty.
        [](const std::string&) {});
}

std::optional<std::vector<ProjectListRow>> ProjectRowsReader::poll() {
    if (!running_) return std::nullopt;
    Recv<std::vector<ProjectListRow>> got =
        arrived_ ? std::move(*arrived_) : rx_->try_recv();
    arrived_.reset();
    if (got.status == RecvStatus::Empty) return std::nullopt;
    running_ = false;
    rx_.reset();
    if (waiting_) {
        std::vector<std::string> keys = std::move(*waiting_);
        waiting_.reset();
        start(std::move(keys));
    }
    if (got.status == RecvStatus::Closed) return std::nullopt;
    return std::move(*got.value);
}

void ProjectRowsReader::wait() {
    if (!running_ || arrived_) return;
    arrived_ = rx_->recv();
}

} // namespace twk
