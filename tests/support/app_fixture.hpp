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
    struct ArchiveCompared {
        fs::path folder, zip;
        Sender<CompareMsg> tx;
        std::shared_ptr<JobProgress> progress;
    };
    std::vector<ArchiveCompared> archive_compares;
    // Project jobs: what each was started with, and the end its one message goes through.
    struct ProjectJobStarted {
        ProjectJobStart start;
        Sender<ProjectJobMsg> tx;
        std::shared_ptr<JobProgress> progress;
    };
    std::vector<ProjectJobStarted> project_jobs;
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

private:
    void start(StartupRequest request);

public:
    explicit AppFixture(StartupRequest request = {});
    // The window at another size.
    AppFixture(float width, float height, StartupRequest request = {});
    ~AppFixture();

    // Delivers the newest comparison's two trees and runs one frame.
    void finish_compare(Node a, Node b);

    // Delivers the newest scan's tree and runs one frame (the post-scan answer comes at once).
    void finish_scan(Node tree);

    // Runs the newest project job started in the real frame (run_project_job) on this thread,
    // delivers its message and runs one frame.
    void finish_project_job();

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
