// Background readings of drive space and labels, so that a network mount whose server is gone
// can never stall a frame. The UI owns one DriveRefresher and reads its last answers.
#pragma once

#include "base/channel.hpp"
#include "scan/drives.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

namespace twk {

// UI thread only. Each reading runs on a thread of its own, and a path has at most one reading
// running: a query stuck on one mount holds one thread and never delays the other drives, and
// asking again while it hangs starts nothing new. Answers come back through a channel; nothing
// here ever waits for one except wait().
class DriveRefresher {
    struct Answer {
        std::filesystem::path path;
        DriveReading reading;
    };

public:
    // Reads one drive; runs on a worker thread.
    using Probe = std::function<DriveReading(const std::filesystem::path&)>;

    DriveRefresher(); // reads the system (read_drive)
    explicit DriveRefresher(Probe probe);

    // Takes in the answers that have arrived, then starts a reading of every path that has
    // none running. The home page calls it for its drives every drive_refresh_seconds; a view
    // that shows a drive's free space calls it for that root when it opens.
    void refresh(std::span<const std::filesystem::path> paths);

    // Takes in the answers that have arrived; the frame calls it once with the job polls.
    void poll();

    // The last answer for a path, or nothing before the first one arrived. Paths are compared
    // as given: ask with the same text the refresh used (a root from list_drives).
    const DriveReading* last(const std::filesystem::path& path) const;

    // The last known space of the volume at a drive root: nothing before the first answer and
    // after a failed query.
    std::optional<SpaceInfo> disk_space(const std::filesystem::path& root) const;

    // A card for every listed drive that has an answer; a drive without one has no entry.
    DriveInfoMap drive_info(std::span<const std::filesystem::path> drives) const;

    // One choice per listed drive in the same order; a drive without an answer is unselected.
    std::vector<DriveChoice> drive_choice(std::span<const std::filesystem::path> drives) const;

    // Blocks until one more answer arrives and takes it in. Headless callers and tests only.
    void wait();

private:
    DriveRefresher(Probe probe, std::pair<Sender<Answer>, Receiver<Answer>> channel);
    void take(Answer answer);

    std::shared_ptr<const Probe> probe_;
    Sender<Answer> tx_;
    Receiver<Answer> rx_;
    std::map<std::filesystem::path, DriveReading> last_;
    std::set<std::filesystem::path> running_;
};

} // namespace twk
