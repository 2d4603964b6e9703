// The duplicate finder job and its thread.
#include "dups/dup_finder.hpp"

#include "base/thread.hpp"
#include "dups/path_set.hpp"
#include "platform/fs.hpp"

#include <optional>
#include <system_error>
#include <utility>

namespace twk {

namespace {

std::filesystem::path real_path(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(p, ec);
    if (!ec) return real;
    // Gone since its scan: only an equal text can meet it.
    std::filesystem::path abs = std::filesystem::absolute(p, ec);
    return (ec ? p : abs).lexically_normal();
}

} // namespace

std::vector<DupRoot> searchable_roots(std::vector<DupRoot> roots) {
    std::vector<std::filesystem::path> real;
    std::vector<std::optional<u64>> device;
    real.reserve(roots.size());
    for (const DupRoot& r : roots) {
        real.push_back(real_path(r.path));
        device.push_back(platform::device_of(real.back()));
    }
    std::vector<DupRoot> kept;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        bool covered = false;
        for (std::size_t j = 0; j < roots.size() && !covered; ++j) {
            if (j == i || !path_within(real[i], real[j])) continue;
            if (real[i] == real[j]) {
                covered = j < i;
            } else {
                // A scan stays on its own disk: a location on a disk mounted inside another
                // location was not walked by that location's scan.
                covered = device[i] && device[i] == device[j];
            }
        }
        if (!covered) kept.push_back(std::move(roots[i]));
    }
    return kept;
}

void run_duplicate_finder(const Sender<DupReport>& tx, std::vector<DupRoot> roots,
                          const DupFinderSettings& settings, DupProgress& progress,
                          DupFinderRun& run, const DupFinderHooks& hooks) {
    run.started = true;
    auto before = [&](std::string_view step) {
        if (hooks.before) hooks.before(step, progress);
    };
    {
        HashCache loaded = load_hash_cache();
        std::lock_guard lock(run.cache.mutex);
        run.cache.map = std::move(loaded);
        run.cache_loaded = true;
    }
    roots = searchable_roots(std::move(roots));
    std::vector<ScanFile> files;
    std::size_t file_count = 0;
    for (const DupRoot& root : roots)
        if (root.tree) file_count += count_scan_files(*root.tree);
    files.reserve(file_count);
    for (const DupRoot& root : roots)
        if (root.tree) collect_scan_files(root.path, *root.tree, files);

    before("files");
    run.report = find_duplicate_files(std::move(files), run.cache, progress, settings.min_bytes,
                                      settings.quick, hooks.files);
    before("folders");
    find_duplicate_folders(roots, run.cache, progress, settings.min_bytes, run.report,
                           hooks.folders);
    before("near");
    find_near_duplicate_projects(roots, settings.near_threshold, progress, run.report, hooks.near);
    before("save");
    save_shared_hash_cache(run.cache);
    // A receiver that is gone (a cancel) drops the report.
    tx.send(std::move(run.report));
    run.sent = true;
    if (hooks.finished) hooks.finished();
}

void finish_failed_duplicate_finder(const Sender<DupReport>& tx, DupFinderRun& run) {
    if (run.cache_loaded) {
        try {
            save_shared_hash_cache(run.cache);
        } catch (...) {
            // Out of memory for the encoding: the saved file stays as it was.
        }
    }
    // Without a thread nothing was searched: the channel closes unsent, which the page and the
    // command line report as a failed search.
    if (run.sent || !run.started) return;
    run.sent = true;
    tx.send(std::move(run.report));
}

DupFinderJob spawn_duplicate_finder(std::vector<DupRoot> roots, u64 min_bytes, float near_threshold,
                                    bool quick, DupFinderHooks hooks) {
    auto progress = std::make_shared<DupProgress>();
    auto [tx, rx] = make_channel<DupReport>();
    // Everything the thread uses is its own or shared with it: nothing it touches goes away
    // when the window closes and the process ends while it runs.
    auto run = std::make_shared<DupFinderRun>();
    auto shared_hooks = std::make_shared<const DupFinderHooks>(std::move(hooks));
    const DupFinderSettings settings{min_bytes, near_threshold, quick};
    spawn_job_thread(
        "",
        [tx, roots = std::move(roots), settings, progress, run, shared_hooks]() mutable {
            run_duplicate_finder(tx, std::move(roots), settings, *progress, *run, *shared_hooks);
        },
        [tx, run, shared_hooks](const std::string&) {
            finish_failed_duplicate_finder(tx, *run);
            if (shared_hooks->finished) shared_hooks->finished();
        });
    return {std::move(progress), std::move(rx)};
}

} // namespace twk
