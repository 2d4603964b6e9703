// The headless duplicate report: arguments, location scans, the finder with a progress line
// every 2 seconds, and the report.
#include "dups/dups_command.hpp"

#include "core/paths.hpp"
#include "core/text.hpp"
#include "dups/dup_finder.hpp"
#include "dups/dup_report.hpp"
#include "platform/clock.hpp"
#include "platform/dirs.hpp"
#include "platform/fs.hpp"
#include "scan/scan.hpp"

#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <memory>

namespace twk {

namespace {

constexpr float near_threshold = 0.7f;
constexpr auto progress_every = std::chrono::seconds(2);

void put(std::FILE* f, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), f);
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += ", ";
        out += parts[i];
    }
    return out;
}

} // namespace

std::filesystem::path dups_report_path() {
    return platform::temp_dir() / dups_report_file_name;
}

int run_dups_command(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    const DupsArguments parsed = parse_dups_arguments(args);
    std::vector<std::filesystem::path> locations = existing_locations(parsed.folders);
    if (locations.empty()) {
        put(err, "Usage: Tarnwick --dups <folder...> [minMB]   (no valid path given)\n");
        return 1;
    }
    const double start = platform::monotonic_seconds();
    auto elapsed = [&] { return static_cast<float>(platform::monotonic_seconds() - start); };

    normalize_roots(locations);
    const std::vector<std::string> names = paths_to_display_strings(locations);
    const std::string location_list = joined(names);
    put(err, fmt::format("Scanning {} location(s): {} ...\n", locations.size(), location_list));

    std::vector<LocationScanHandle> scans = start_location_scan(locations);
    std::vector<DupRoot> roots;
    u64 files = 0, bytes = 0;
    std::size_t read = 0;
    for (std::size_t i = 0; i < scans.size(); ++i) {
        Recv<ScanMsg> got = scans[i].rx.recv();
        if (got.status != RecvStatus::Message) {
            put(err, fmt::format("  scan failed for {}\n", names[i]));
            continue;
        }
        const u64 f = scans[i].progress->files.load();
        const u64 b = scans[i].progress->bytes.load();
        files += f;
        bytes += b;
        put(err, fmt::format("  scanned {}: {} files, {}\n", names[i], f, size_text(b)));
        // A location that exists but could not be opened as a folder (no access, a file) comes
        // back as an empty tree marked unreadable; an empty report on it alone would pass for a
        // folder without duplicates.
        const Node& root = got.value->root;
        if (!(root.unreadable && root.children.empty())) ++read;
        roots.push_back({locations[i], std::make_shared<const Node>(std::move(got.value->root))});
    }
    if (read == 0) {
        put(err, "No location could be read.\n");
        return 1;
    }
    put(err, fmt::format("Scanned {} files ({}) in {:.1f}s. Finding duplicates (ignoring files "
                         "under {})...\n",
                         files, size_text(bytes), elapsed(), min_size_label(parsed.min_bytes)));

    // Full matching: a report that others act on without looking lists only files whose
    // contents were compared, renamed copies included.
    DupFinderJob finder = spawn_duplicate_finder(std::move(roots), parsed.min_bytes, near_threshold,
                                                 dups_command_quick);
    // The first poll at once, then one every 2 seconds; a report that arrives in between is
    // taken at once.
    Recv<DupReport> got = finder.rx.try_recv();
    while (got.status == RecvStatus::Empty) {
        put(err, fmt::format("  [{:.0f}s] {}\n", elapsed(), dup_phase_text(*finder.progress)));
        got = finder.rx.recv_for(progress_every);
    }
    if (got.status == RecvStatus::Closed) {
        put(err, "Duplicate scan failed.\n");
        return 1;
    }

    const std::string report =
        dup_report_text(*got.value, locations.size(), location_list, elapsed(), dups_command_quick);
    const std::filesystem::path file = dups_report_path();
    Result<void> written = platform::write_own_file(file, report.data(), report.size());
    put(out, report);
    std::fflush(out);
    if (written.ok()) {
        put(err, fmt::format("\nFull report written to: {}\n", path_text(file)));
    } else {
        put(err, fmt::format("\nwrite {}: {}\n", path_text(file), written.error().text));
    }
    return 0;
}

int dups_command(const std::vector<std::string>& args) {
    std::signal(SIGPIPE, SIG_IGN);
    return run_dups_command(args, stdout, stderr);
}

} // namespace twk
