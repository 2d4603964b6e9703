// Drive readings on short-lived worker threads, one per drive at a time.
#include "scan/drives_job.hpp"

#include "base/thread.hpp"

#include <utility>

namespace twk {

DriveRefresher::DriveRefresher() : DriveRefresher(Probe(&read_drive)) {}

DriveRefresher::DriveRefresher(Probe probe)
    : DriveRefresher(std::move(probe), make_channel<Answer>()) {}

// Taking the channel as a pair lets both ends of one make_channel call move into separate members.
// The probe is shared because each worker holds it and a sender by value, never `this`.
DriveRefresher::DriveRefresher(Probe probe, std::pair<Sender<Answer>, Receiver<Answer>> channel)
    : probe_(std::make_shared<const Probe>(std::move(probe))), tx_(std::move(channel.first)),
      rx_(std::move(channel.second)) {}

void DriveRefresher::refresh(std::span<const std::filesystem::path> paths) {
    // Taking in finished readings first frees their paths in running_, so those drives can start
    // again in this same call.
    poll();
    for (const std::filesystem::path& p : paths) {
        // A path already in running_ is skipped, so a probe stuck on a dead mount holds one thread
        // however often refresh is called, and a path given twice starts once.
        if (!running_.insert(p).second) continue;
        spawn_job_thread(
            "twk-drive",
            [probe = probe_, tx = tx_, p] {
                tx.send({p, (*probe)(p)});
            },
            // A probe that throws still ends its reading, as a failed one.
            [tx = tx_, p](const std::string&) {
                tx.send({p, DriveReading{}});
            });
    }
}

void DriveRefresher::poll() {
    for (;;) {
        Recv<Answer> got = rx_.try_recv();
        if (got.status != RecvStatus::Message) return;
        take(std::move(*got.value));
    }
}

// Takes in a single answer, so waiting for several drives needs a call for each.
void DriveRefresher::wait() {
    Recv<Answer> got = rx_.recv();
    if (got.status == RecvStatus::Message) take(std::move(*got.value));
}

void DriveRefresher::take(Answer answer) {
    // The erase needs the path, so it must come before the next line moves the path away.
    running_.erase(answer.path);
    last_[std::move(answer.path)] = std::move(answer.reading);
}

// The pointer leads into last_, where a later poll, wait or refresh may overwrite the reading.
const DriveReading* DriveRefresher::last(const std::filesystem::path& path) const {
    auto it = last_.find(path);
    return it == last_.end() ? nullptr : &it->second;
}

std::optional<SpaceInfo> DriveRefresher::disk_space(const std::filesystem::path& root) const {
    const DriveReading* r = last(root);
    // Nothing means either that no reading has arrived or that its space query failed.
    return r ? r->space : std::nullopt;
}

DriveInfoMap DriveRefresher::drive_info(std::span<const std::filesystem::path> drives) const {
    DriveInfoMap map;
    for (const std::filesystem::path& d : drives)
        if (const DriveReading* r = last(d)) map.emplace(d, make_drive_info(d, *r));
    return map;
}

std::vector<DriveChoice>
DriveRefresher::drive_choice(std::span<const std::filesystem::path> drives) const {
    std::vector<DriveChoice> choices;
    choices.reserve(drives.size());
    for (const std::filesystem::path& d : drives) choices.push_back(make_drive_choice(d, last(d)));
    return choices;
}

} // namespace twk
