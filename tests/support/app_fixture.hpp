// An App on the headless harness with scans, post-scan work and the clock under the test's
// control.
#pragma once

#include "support/ui_harness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace twk::test {

// Every scan the App starts, with the sending end the test delivers the tree through.
struct ScanFeed {
    struct Started {
        fs::path path;
        Sender<ScanMsg> tx;
        std::shared_ptr<JobProgress> progress;
    };
    std::vector<Started> scans;
    struct Compared {
        fs::path a, b;
        Sender<CompareScanMsg> tx;
        std::shared_ptr<JobProgress> progress_a, progress_b;
    };
    std::vector<Compared> compares;
    struct GitStarted {
        fs::path root;
        std::shared_ptr<const Node> tree;
        Sender<GitAnalysis> tx;
    };
    std::vector<GitStarted> gits;
    struct VersionCompared {
        fs::path a, b;
        Sender<CompareMsg> tx;
        std::shared_ptr<JobProgress> progress_a, progress_b;
    };
    std::vector<VersionCompared> version_compares;
    std::vector<fs::path> revealed;
    // Location scans of a search across locations, one per location.
    struct Located {
        fs::path path;
        Sender<ScanMsg> tx;
        std::shared_ptr<JobProgress> progress;
    };
    std::vector<Located> locations;
    struct Finder {
        std::vector<DupRoot> roots;
        DupFinderSettings settings;
        Sender<DupReport> tx;
        std::shared_ptr<DupProgress> progress;
    };
    std::vector<Finder> finders;
    bool system_light = false;
    int system_reads = 0;
};

struct AppFixture {
    std::shared_ptr<ScanFeed> feed = std::make_shared<ScanFeed>();
    UiHarness ui;
    std::unique_ptr<App> app;

    explicit AppFixture(StartupRequest request = {}) {
        AppServices s = test_services();
        auto f = feed;
        s.spawn_scan = [f](fs::path p) {
            auto [tx, rx] = make_channel<ScanMsg>();
            auto progress = std::make_shared<JobProgress>();
            f->scans.push_back({p, tx, progress});
            return ScanJob{progress, std::move(rx)};
        };
        s.spawn_compare = [f](fs::path a, fs::path b) {
            auto [tx, rx] = make_channel<CompareScanMsg>();
            auto pa = std::make_shared<JobProgress>(), pb = std::make_shared<JobProgress>();
            f->compares.push_back({a, b, tx, pa, pb});
            return CompareScanJob{std::move(rx), pa, pb};
        };
        s.spawn_git = [f](fs::path root, std::shared_ptr<const Node> tree) {
            auto [tx, rx] = make_channel<GitAnalysis>();
            f->gits.push_back({root, std::move(tree), tx});
            return GitRunning{
                .rx = std::move(rx), .folder = std::move(root), .started = FakeClock::now};
        };
        s.start_location_scan = [f](std::vector<fs::path> locations) {
            std::vector<LocationScanHandle> handles;
            for (fs::path& p : locations) {
                auto [tx, rx] = make_channel<ScanMsg>();
                auto progress = std::make_shared<JobProgress>();
                f->locations.push_back({std::move(p), tx, progress});
                handles.push_back({std::move(rx), std::nullopt, progress});
            }
            return handles;
        };
        s.spawn_duplicate_finder = [f](std::vector<DupRoot> roots, DupFinderSettings settings) {
            auto [tx, rx] = make_channel<DupReport>();
            auto progress = std::make_shared<DupProgress>();
            f->finders.push_back({std::move(roots), settings, tx, progress});
            return DupFinderJob{progress, std::move(rx)};
        };
        s.spawn_version_compare = [f](fs::path a, fs::path b) {
            auto [tx, rx] = make_channel<CompareMsg>();
            auto pa = std::make_shared<JobProgress>(), pb = std::make_shared<JobProgress>();
            f->version_compares.push_back({a, b, tx, pa, pb});
            return VersionCompareJob{std::move(rx), pa, pb};
        };
        s.reveal = [f](const fs::path& p, bool) { f->revealed.push_back(p); };
        s.system_prefers_light = [f] {
            ++f->system_reads;
            return f->system_light;
        };
        app = App::create(ui.context(), std::move(request), std::move(s));
    }

    // Delivers the newest comparison's two trees and runs one frame.
    void finish_compare(Node a, Node b) {
        feed->compares.back().tx.send(CompareScanMsg{std::move(a), std::move(b)});
        ui.run(*app);
    }

    // Delivers the newest scan's tree and runs one frame (the post-scan answer comes at once).
    void finish_scan(Node tree) {
        feed->scans.back().progress->done = true;
        feed->scans.back().tx.send(ScanMsg{std::move(tree)});
        ui.run(*app);
    }

    // Runs frames until `done` holds, for work on job threads the test does not feed (store
    // work, path checks); fails the test when it never does.
    template <class Done> void run_until(Done&& done) {
        for (int i = 0; i < 20'000 && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ui.run(*app);
        }
        ASSERT_TRUE(done());
    }
    // Runs frames until no snapshot store work is left.
    void settle_snapshot_work() {
        run_until([&] { return !app->snapshot_worker.busy() && !app->baseline_load; });
    }
};

// /root: docs (a.txt 30, sub (deep.bin 5)), c.bin 10
inline Node sample_tree(std::string root = "/root") {
    Node sub("sub", 5, true, 0, {Node("deep.bin", 5, false, 0)});
    Node docs("docs", 35, true, 0, {Node("a.txt", 30, false, 0), std::move(sub)});
    return Node(std::move(root), 45, true, 0, {std::move(docs), Node("c.bin", 10, false, 0)});
}

} // namespace twk::test
