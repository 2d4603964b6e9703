// Background checks of whether the RECENT entries' paths still exist, so that a network mount
// whose server is gone never stalls the home page. The App owns one and reads its answers.
#pragma once

#include "app/recent.hpp"
#include "base/channel.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace twk {

// UI thread only. Each check runs on a thread of its own and a path has at most one check
// running, so a path stuck on a dead mount holds one thread and delays no other entry.
class RecentChecker {
    struct Answer {
        std::filesystem::path path;
        bool exists = false;
    };

public:
    // Checks one path; runs on a worker thread.
    using Probe = std::function<bool(const std::filesystem::path&)>;

    RecentChecker(); // asks the file system (platform::path_exists)
    explicit RecentChecker(Probe probe);

    // Takes in the answers that have arrived, then starts a check of every path of the list
    // that has none running.
    void refresh(const std::vector<RecentEntry>& list);
    // Takes in the answers that have arrived; true when one did.
    bool poll();
    // The exists flag of every entry, in order. A path without an answer yet counts as there:
    // its row stays usable until a check says otherwise.
    std::vector<bool> flags(const std::vector<RecentEntry>& list) const;
    // True while a check is running.
    bool busy() const { return !running_.empty(); }

private:
    RecentChecker(Probe probe, std::pair<Sender<Answer>, Receiver<Answer>> channel);

    std::shared_ptr<const Probe> probe_;
    Sender<Answer> tx_;
    Receiver<Answer> rx_;
    std::map<std::filesystem::path, bool> last_;
    std::set<std::filesystem::path> running_;
};

} // namespace twk
