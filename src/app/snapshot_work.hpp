// Snapshot store work the user asks for (clean up, delete, lock) and the Manage snapshots
// window's rows, run one piece at a time on a job thread so no frame waits on the disk.
#pragma once

#include "app/snapshot_rows.hpp"
#include "base/channel.hpp"
#include "scan/snapshot_store.hpp"

#include <deque>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

namespace twk {

namespace snapwork {
struct CleanUp {
    u64 quota = 0;
};
struct Delete {
    std::filesystem::path file;
};
struct DeleteUnlocked {};
struct ToggleLock {
    u64 scanned_at = 0;
};
struct ReadRows {};
} // namespace snapwork

using SnapshotWork = std::variant<snapwork::CleanUp, snapwork::Delete, snapwork::DeleteUnlocked,
                                  snapwork::ToggleLock, snapwork::ReadRows>;

struct SnapshotWorkResult {
    // The viewed folder the work was asked for, and its index as stored after the work.
    std::optional<std::filesystem::path> root;
    SnapIndex index;
    bool unlocked_deleted = false; // the viewed folder's baseline may be gone
    std::vector<SnapshotRow> rows; // every snapshot file after the work
};

// The work itself; runs on the job thread. `root` is the folder the UI was viewing (a lock
// needs it; nothing: none).
SnapshotWorkResult run_snapshot_work(const SnapshotWork& work,
                                     const std::optional<std::filesystem::path>& root);

// UI thread only. Pieces run in the order they were posted, each after the one before has
// ended, so the last result always tells the store's latest state.
class SnapshotWorker {
public:
    void post(SnapshotWork work, std::optional<std::filesystem::path> root);
    // The next result that has arrived, starting the next piece; nothing while none has.
    std::optional<SnapshotWorkResult> poll();
    bool busy() const { return running_.has_value(); }

private:
    struct Queued {
        SnapshotWork work;
        std::optional<std::filesystem::path> root;
    };
    void start_next();
    std::deque<Queued> queue_;
    std::optional<Receiver<SnapshotWorkResult>> running_;
};

} // namespace twk
