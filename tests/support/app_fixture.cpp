// The fixture's App and the job spawners it replaces, compiled once for every test file.
#include "support/app_fixture.hpp"

namespace twk::test {

AppFixture::AppFixture(StartupRequest request) {
    start(std::move(request));
}

AppFixture::AppFixture(float width, float height, StartupRequest request) : ui(width, height) {
    start(std::move(request));
}

// Each replaced spawner follows one pattern: it makes a channel, keeps the sending end in the feed
// and hands the receiving end to the App. No job runs by itself, so a result arrives only when a
// test sends one through the feed.
void AppFixture::start(StartupRequest request) {
    AppServices s = test_services();
    // The lambdas hold their own share of the feed instead of `this`, so the feed lives as long as
    // any service that records into it.
    auto f = feed;
    s.spawn_scan = [f](fs::path p) {
        auto [tx, rx] = make_channel<ScanMsg>();
        auto progress = std::make_shared<JobProgress>();
        // The progress object is shared by this entry and the returned job, so what a test sets
        // here is what the App reads.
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
        // The start time is taken from the test's clock, so elapsed time does not depend on how
        // long the test really runs.
        return GitRunning{
            .rx = std::move(rx), .folder = std::move(root), .started = FakeClock::now};
    };
    s.start_location_scan = [f](std::vector<fs::path> locations) {
        std::vector<LocationScanHandle> handles;
        // Entries are appended in the order given, so the handle at index i belongs to the i-th
        // location recorded by this call.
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
    s.spawn_archive_compare = [f](fs::path folder, fs::path zip) {
        auto [tx, rx] = make_channel<CompareMsg>();
        auto progress = std::make_shared<JobProgress>();
        f->archive_compares.push_back({folder, zip, tx, progress});
        return ArchiveCompareJob{std::move(rx), progress};
    };
    s.spawn_project_job = [f](ProjectJobStart start) {
        auto [tx, rx] = make_channel<ProjectJobMsg>();
        auto progress = std::make_shared<JobProgress>();
        // The label, folder and return_home are read from `start` before it is moved into the feed
        // below; the other order would read a moved-from value.
        ProjectJob job{.label = std::string(project_job_label(start.kind)),
                       .rx = std::move(rx),
                       .progress = progress,
                       .folder = start.folder,
                       .return_home = start.new_project};
        f->project_jobs.push_back({std::move(start), tx, progress});
        return job;
    };
    s.reveal = [f](const fs::path& p, bool) { f->revealed.push_back(p); };
    s.system_prefers_light = [f] {
        ++f->system_reads;
        return f->system_light;
    };
    // Comes last, because the services are moved into the App and a spawner replaced after this
    // would not reach it.
    app = App::create(ui.context(), std::move(request), std::move(s));
}

// Members go in reverse order of declaration, so the App is destroyed before the harness whose
// context it was created with.
AppFixture::~AppFixture() = default;

void AppFixture::finish_project_job() {
    ASSERT_FALSE(feed->project_jobs.empty());
    // The reference is used only before the frame runs: a job started during that frame appends to
    // the vector and may move its entries.
    ScanFeed::ProjectJobStarted& job = feed->project_jobs.back();
    job.tx.send(run_project_job(job.start, *job.progress));
    ui.run(*app);
}

// Needs a comparison already started, since back() on an empty vector is undefined. The paths come
// from the recorded entry, so a test supplies only the trees.
void AppFixture::finish_compare(Node a, Node b) {
    const ScanFeed::Compared& job = feed->compares.back();
    job.tx.send(compare_scanned(job.a, a, job.b, b));
    ui.run(*app);
}

void AppFixture::finish_scan(Node tree) {
    // Progress is marked done before the tree is sent, so a receiver that has the tree also finds
    // the scan finished.
    feed->scans.back().progress->done = true;
    feed->scans.back().tx.send(ScanMsg{std::move(tree)});
    ui.run(*app);
}

} // namespace twk::test
