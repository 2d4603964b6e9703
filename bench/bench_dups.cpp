// Bench (not part of the product): the duplicate-files stage over scanned folders, and trees of
// distinct files with a share of copies under other names.
//   tarnwick_bench dups [--quick] [--min BYTES] [--keep-cache] PATH...
//   tarnwick_bench make-tree DIR FILES --copies PERCENT
#include "bench_dups.hpp"

#include "base/worker_pool.hpp"
#include "dups/dup_files.hpp"
#include "platform/clock.hpp"
#include "platform/dirs.hpp"
#include "platform/fs.hpp"
#include "scan/paths.hpp"
#include "scan/scan.hpp"

#include <fmt/format.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace twk {

namespace {

double peak_rss_mib() {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0; // KiB on Linux
}

int dups_usage() {
    std::fputs("usage: tarnwick_bench dups [--quick] [--min BYTES] [--keep-cache] PATH...\n",
               stderr);
    return 2;
}

u64 splitmix(u64& state) {
    u64 z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// The content of original file `id`: `size` bytes of a generator seeded by the id, so no two
// originals are alike and a copy can be written again from its original's id.
void fill_content(std::vector<u8>& buf, u64 id, std::size_t size) {
    buf.resize(size);
    u64 state = id * 0x2545f4914f6cdd1dull + 1;
    for (std::size_t i = 0; i < size; i += 8) {
        u64 w = splitmix(state);
        std::memcpy(buf.data() + i, &w, std::min<std::size_t>(8, size - i));
    }
}

// Sizes that collide often, as real trees do: most files small, a few of several MiB.
std::size_t pick_size(u64& rng) {
    u64 r = splitmix(rng) % 1000;
    if (r < 800) return 100 + splitmix(rng) % 8092;            // 100 B .. 8 KiB
    if (r < 980) return 8192 + splitmix(rng) % (65536 - 8192); // 8 .. 64 KiB
    if (r < 995) return 65536 + splitmix(rng) % (262144 * 2);  // 64 .. 576 KiB
    return 262144 + splitmix(rng) % (4 << 20);                 // 256 KiB .. 4.25 MiB
}

} // namespace

int run_dups_bench(int argc, char** argv) {
    bool quick = false, keep_cache = false;
    u64 min_bytes = 0;
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--quick") {
            quick = true;
        } else if (a == "--keep-cache") {
            keep_cache = true;
        } else if (a == "--min" && i + 1 < argc) {
            min_bytes = std::strtoull(argv[++i], nullptr, 10);
        } else if (a.starts_with("--")) {
            return dups_usage();
        } else {
            paths.emplace_back(a);
        }
    }
    if (paths.empty()) return dups_usage();

    // Never the user's data unless asked: a fresh data folder, so the cache starts empty.
    std::string data_home;
    if (!keep_cache) {
        data_home = (platform::temp_dir() / "twk-bench-data-XXXXXX").string();
        if (!mkdtemp(data_home.data())) {
            fmt::print(stderr, "cannot create a temporary data folder\n");
            return 1;
        }
        setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    }
    init_worker_pool(worker_pool_size(logical_processor_count()));

    const double start = platform::monotonic_seconds();
    std::vector<ScanFile> files;
    for (const std::filesystem::path& p : paths) {
        JobProgress progress;
        DupRoot root{p, std::make_shared<const Node>(scan_folder(p, path_text(p), progress))};
        collect_scan_files(root.path, *root.tree, files);
    }
    const u64 file_count = files.size();
    SharedHashCache cache{.map = load_hash_cache()};
    DupProgress progress;
    DupReport report = find_duplicate_files(std::move(files), cache, progress, min_bytes, quick);
    save_hash_cache(cache.map); // as the finder job does at its end
    const double seconds = platform::monotonic_seconds() - start;

    std::string out;
    for (const DupFileGroup& g : report.file_groups) {
        out += fmt::format("{} copies of {} bytes\n", g.members.size(), g.size);
        for (const DupMember& m : g.members)
            out += fmt::format("{} {}\n", m.keep ? "KEEP" : "dup ", m.path.native());
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    fmt::print("files={} groups={} reclaimable={} read_bytes={} seconds={:.3f} "
               "peak_rss_mib={:.1f}\n",
               file_count, report.file_groups.size(), report.files_reclaimable,
               progress.bytes_read.load(), seconds, peak_rss_mib());
    if (!data_home.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(data_home, ec);
    }
    return 0;
}

int make_copies_tree(const char* dir, long files, long copy_percent) {
    u64 rng = 42;
    std::vector<u8> buf;
    struct Original {
        u64 id;
        std::size_t size;
    };
    std::vector<Original> originals;
    long made = 0, copies = 0;
    for (long a = 0; made < files; ++a)
        for (long b = 0; b < 20 && made < files; ++b) {
            std::filesystem::path folder =
                std::filesystem::path(dir) / fmt::format("a{}", a) / fmt::format("b{}", b);
            std::filesystem::create_directories(folder);
            for (int f = 0; f < 50 && made < files; ++f, ++made) {
                // A copy repeats a random earlier original under a name of its own.
                const bool copy =
                    !originals.empty() && static_cast<long>(splitmix(rng) % 100) < copy_percent;
                Original o{};
                if (copy) {
                    o = originals[splitmix(rng) % originals.size()];
                    ++copies;
                } else {
                    o = {static_cast<u64>(made), pick_size(rng)};
                    originals.push_back(o);
                }
                fill_content(buf, o.id, o.size);
                auto r = platform::write_file(folder / fmt::format("file{}.dat", made), buf.data(),
                                              buf.size());
                if (!r.ok()) {
                    fmt::print(stderr, "{}\n", r.error().text);
                    return 1;
                }
            }
        }
    fmt::print("made {} files ({} copies) under {}\n", made, copies, dir);
    return 0;
}

} // namespace twk
