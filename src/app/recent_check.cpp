// RECENT path checks on short-lived threads, one per path at a time.
#include "app/recent_check.hpp"

#include "base/thread.hpp"
#include "platform/fs.hpp"

#include <utility>

namespace twk {

namespace fs = std::filesystem;

namespace {
// A pair gives two paths, so refresh() starts a check for each side and flags() needs both
// answers.
std::vector<fs::path> entry_paths(const RecentEntry& e) {
    if (auto* f = std::get_if<recent::Folder>(&e.value)) return {f->path};
    const auto& c = std::get<recent::Compare>(e.value);
    return {c.a, c.b};
}
} // namespace

RecentChecker::RecentChecker()
    : RecentChecker(Probe([](const fs::path& p) { return platform::path_exists(p); })) {}

RecentChecker::RecentChecker(Probe probe)
    : RecentChecker(std::move(probe), make_channel<Answer>()) {}

// The private constructor takes both channel ends as one pair, so tx_ and rx_ are sure to belong
// together. The probe sits behind a shared_ptr because every job holds a share of it.
RecentChecker::RecentChecker(Probe probe, std::pair<Sender<Answer>, Receiver<Answer>> channel)
    : probe_(std::make_shared<const Probe>(std::move(probe))), tx_(std::move(channel.first)),
      rx_(std::move(channel.second)) {}

void RecentChecker::refresh(const std::vector<RecentEntry>& list) {
    // Paths with an arrived answer leave running_ here first, so this same call can check them
    // again.
    poll();
    for (const RecentEntry& e : list) {
        for (fs::path& p : entry_paths(e)) {
            // A path that is still being checked, or that appears twice in the list, is already in
            // the set and gets no second thread.
            if (!running_.insert(p).second) continue;
            // Both callbacks capture copies and never `this`, so a check stuck on a mount does not
            // depend on the checker still being there.
            spawn_job_thread(
                "twk-recent",
                [probe = probe_, tx = tx_, p] {
                    tx.send({p, (*probe)(p)});
                },
                // A check that throws found nothing there.
                [tx = tx_, p](const std::string&) {
                    // Some answer has to arrive even now: without it the path would stay in
                    // running_, never be checked again and keep busy() true.
                    tx.send({p, false});
                });
        }
    }
}

bool RecentChecker::poll() {
    bool any = false;
    for (;;) {
        Recv<Answer> got = rx_.try_recv();
        if (got.status != RecvStatus::Message) return any;
        // The erase needs the path intact, so it comes before the next line moves it into last_.
        running_.erase(got.value->path);
        last_[std::move(got.value->path)] = got.value->exists;
        any = true;
    }
}

std::vector<bool> RecentChecker::flags(const std::vector<RecentEntry>& list) const {
    std::vector<bool> out;
    out.reserve(list.size());
    for (const RecentEntry& e : list) {
        bool exists = true;
        for (const fs::path& p : entry_paths(e)) {
            auto it = last_.find(p);
            // One missing side is enough: a pair whose first path is there and whose second is not
            // gives false.
            if (it != last_.end() && !it->second) exists = false;
        }
        out.push_back(exists);
    }
    return out;
}

} // namespace twk
