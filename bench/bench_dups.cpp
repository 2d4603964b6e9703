// Bench (not part of the product): the duplicate finder over scanned folders (the whole job, or
// its files stage alone), and trees of distinct files with a share of copies under other names
// and copied project folders, some edited after copying.
//   tarnwick_bench dups [--quick] [--min BYTES] [--keep-cache] [--files-only] PATH...
//   tarnwick_bench make-tree DIR FILES --copies PERCENT [--projects COUNT]
#include "bench_dups.hpp"

#include "base/worker_pool.hpp"
#include "core/paths.hpp"
#include "dups/dup_files.hpp"
#include "dups/dup_finder.hpp"
#include "platform/clock.hpp"
#include "platform/dirs.hpp"
#include "platform/fs.hpp"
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
    std::fputs("usage: tarnwick_bench dups [--quick] [--min BYTES] [--keep-cache] [--files-only] "
               "PATH...\n",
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
    bool quick = false, keep_cache = false, files_only = false;
    u64 min_bytes = 0;
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--quick") {
            quick = true;
        } else if (a == "--keep-cache") {
            keep_cache = true;
        } else if (a == "--files-only") {
            files_only = true;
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
    std::vector<DupRoot> roots;
    for (const std::filesystem::path& p : paths) {
        JobProgress progress;
        roots.push_back({p, std::make_shared<const Node>(scan_folder(p, path_text(p), progress))});
    }
    const double scanned = platform::monotonic_seconds();

    // Seconds of each step, from the finder's own step marks.
    std::vector<std::pair<std::string, double>> marks{{"prepare", scanned}};
    DupProgress progress;
    DupReport report;
    // The bytes the files stage read: the folder stage starts its own count.
    u64 files_read = 0;
    if (files_only) {
        std::vector<ScanFile> files;
        std::size_t file_count = 0;
        for (const DupRoot& r : roots) file_count += count_scan_files(*r.tree);
        files.reserve(file_count);
        for (const DupRoot& r : roots) collect_scan_files(r.path, *r.tree, files);
        SharedHashCache cache{.map = load_hash_cache()};
        marks.emplace_back("files", platform::monotonic_seconds());
        report = find_duplicate_files(std::move(files), cache, progress, min_bytes, quick);
        marks.emplace_back("save", platform::monotonic_seconds());
        files_read = progress.bytes_read.load();
        save_hash_cache(cache.map); // as the finder job does at its end
    } else {
        // The job's body on this thread, with the settings of a search across locations.
        auto [tx, rx] = make_channel<DupReport>();
        DupFinderRun run;
        DupFinderHooks hooks;
        hooks.before = [&](std::string_view step, DupProgress& p) {
            marks.emplace_back(std::string(step), platform::monotonic_seconds());
            if (step == "folders") files_read = p.bytes_read.load();
        };
        run_duplicate_finder(tx, std::move(roots), {min_bytes, 0.7f, quick}, progress, run, hooks);
        report = std::move(*rx.try_recv().value);
    }
    const double end = platform::monotonic_seconds();
    marks.emplace_back("end", end);

    std::string out;
    for (const DupFileGroup& g : report.file_groups) {
        out += fmt::format("{} copies of {} bytes\n", g.members.size(), g.size);
        for (const DupMember& m : g.members)
            out += fmt::format("{} {}\n", m.keep ? "KEEP" : "dup ", m.path);
    }
    for (const DupFolderGroup& g : report.folder_groups) {
        out += fmt::format("folder: {} copies of {} bytes, {} files\n", g.members.size(), g.size,
                           g.file_count);
        for (const DupFolderMember& m : g.members)
            out +=
                fmt::format("  {} {}\n", m.keep ? "keep-folder" : "dup-folder ", m.path.native());
    }
    for (const NearDupPair& p : report.near_pairs)
        out += fmt::format("near: {:.3f} same {} changed {} only-a {} only-b {}  {}  {}\n",
                           p.similarity, p.same, p.changed, p.only_a, p.only_b, p.path_a.native(),
                           p.path_b.native());
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::string steps;
    for (std::size_t i = 0; i + 1 < marks.size(); ++i)
        steps += fmt::format(" {}_s={:.3f}", marks[i].first, marks[i + 1].second - marks[i].second);
    fmt::print("files={} groups={} folder_groups={} near_pairs={} inside_folders={} "
               "reclaimable={} read_bytes={} scan_s={:.3f}{} seconds={:.3f} "
               "peak_rss_mib={:.1f}\n",
               report.files_scanned, report.file_groups.size(), report.folder_groups.size(),
               report.near_pairs.size(), report.groups_inside_folders,
               report.files_reclaimable + report.folders_reclaimable, files_read, scanned - start,
               steps, end - start, peak_rss_mib());
    if (!data_home.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(data_home, ec);
    }
    return 0;
}

namespace {

bool write_content(const std::filesystem::path& p, std::vector<u8>& buf, u64 id, std::size_t size) {
    fill_content(buf, id, size);
    auto r = platform::write_file(p, buf.data(), buf.size());
    if (!r.ok()) fmt::print(stderr, "{}\n", r.error().text);
    return r.ok();
}

// One file of a project: its place and size; its content follows from the project and the
// file's number.
struct ProjectFile {
    std::string rel;
    std::size_t size;
};

// A small game project: a project file, sources in two folders, assets and documents.
std::vector<ProjectFile> project_layout(u64& rng, long number) {
    std::vector<ProjectFile> files;
    files.push_back({fmt::format("game{}.proj", number), 2000 + splitmix(rng) % 2000});
    for (int k = 0; k < 24; ++k)
        files.push_back({fmt::format("src/mod{}.cpp", k), 1000 + splitmix(rng) % 15000});
    for (int k = 0; k < 6; ++k)
        files.push_back({fmt::format("src/ui/view{}.cpp", k), 1000 + splitmix(rng) % 15000});
    for (int k = 0; k < 10; ++k)
        files.push_back({fmt::format("assets/tex{}.png", k), 20000 + splitmix(rng) % 130000});
    for (int k = 0; k < 3; ++k)
        files.push_back({fmt::format("docs/note{}.txt", k), 500 + splitmix(rng) % 6000});
    return files;
}

// COUNT copies of COUNT / 5 original projects under DIR/projects: each copy in a folder of its
// own, one in three under the original's name and the others renamed, and one in three edited
// after copying (two sources grown, one added, one note removed).
int make_project_copies(const std::filesystem::path& dir, long count, u64& rng) {
    const long originals = std::max(1L, count / 5);
    std::vector<std::vector<ProjectFile>> layouts;
    std::vector<u8> buf;
    long written = 0;
    auto id_of = [](long project, std::size_t file) {
        return 1'000'000'000ull + static_cast<u64>(project) * 1000 + file;
    };
    for (long o = 0; o < originals; ++o) {
        layouts.push_back(project_layout(rng, o));
        const std::filesystem::path at =
            dir / "projects" / fmt::format("o{}", o) / fmt::format("game{}", o);
        for (std::size_t f = 0; f < layouts[o].size(); ++f, ++written)
            if (!write_content(at / layouts[o][f].rel, buf, id_of(o, f), layouts[o][f].size))
                return 1;
    }
    long edited = 0;
    for (long c = 0; c < count; ++c) {
        const long o = c % originals;
        const std::string name =
            c % 3 == 0 ? fmt::format("game{}", o) : fmt::format("game{}_copy{}", o, c);
        const std::filesystem::path at = dir / "projects" / fmt::format("c{}", c) / name;
        const bool edit = c % 3 == 1;
        edited += edit;
        const std::vector<ProjectFile>& files = layouts[o];
        for (std::size_t f = 0; f < files.size(); ++f) {
            if (edit && files[f].rel == "docs/note0.txt") continue;
            std::size_t size = files[f].size;
            u64 id = id_of(o, f);
            if (edit && (f == 3 || f == 7)) {
                size += 100;
                id += 777;
            }
            if (!write_content(at / files[f].rel, buf, id, size)) return 1;
            ++written;
        }
        if (edit) {
            if (!write_content(at / "src/added.cpp", buf, id_of(o, 999), 3000)) return 1;
            ++written;
        }
    }
    fmt::print("made {} project files: {} originals, {} copies ({} edited) under {}\n", written,
               originals, count, edited, (dir / "projects").string());
    return 0;
}

} // namespace

int make_copies_tree(const char* dir, long files, long copy_percent, long projects) {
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
    return projects > 0 ? make_project_copies(dir, projects, rng) : 0;
}

} // namespace twk
