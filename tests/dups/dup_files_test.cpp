#include "dups/dup_files.hpp"
#include "platform/fs.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

using namespace twk;
using test::TempTree;

namespace {

// The tree as the scan leaves it (children largest first, equal sizes by name), listed on this
// thread: oneTBB's work stealing in the scan is invisible to the thread sanitizer.
Node list_tree(const std::string& path, std::string name) {
    Node folder(std::move(name), 0, true, 0);
    for (const platform::DirEntry& e :
         platform::list_directory(path).value_or(std::vector<platform::DirEntry>{})) {
        if (e.type == platform::EntryType::Folder) {
            folder.children.push_back(list_tree(path + "/" + e.name, e.name));
        } else if (e.type == platform::EntryType::File) {
            folder.children.emplace_back(e.name, e.size, false, e.mtime);
        }
    }
    std::sort(folder.children.begin(), folder.children.end(), [](const Node& a, const Node& b) {
        return a.size != b.size ? a.size > b.size : a.name < b.name;
    });
    for (const Node& c : folder.children) {
        folder.size += c.size;
        folder.mtime = std::max(folder.mtime, c.mtime);
    }
    return folder;
}

// Files written one after another can differ in modification time by a clock tick, and the
// newer copy scores better as keeper: one time for all leaves the keeper to the paths.
std::vector<ScanFile> scan_files(const TempTree& t) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(t.root))
        if (e.is_regular_file()) test::set_mtime(e.path(), 1'600'000'000);
    std::vector<ScanFile> files;
    collect_scan_files(t.root, list_tree(t.root.string(), t.root.string()), files);
    return files;
}

// The members of every group as paths relative to the tree, kept copy marked with "*".
std::vector<std::vector<std::string>> groups(const DupReport& r, const TempTree& t) {
    std::vector<std::vector<std::string>> out;
    for (const DupFileGroup& g : r.file_groups) {
        std::vector<std::string> names;
        for (const DupMember& m : g.members) {
            EXPECT_EQ(m.size, g.size);
            names.push_back((m.keep ? "*" : "") +
                            std::filesystem::path(m.path).lexically_relative(t.root).string());
        }
        EXPECT_EQ(g.reclaimable, g.size * (g.members.size() - 1));
        out.push_back(std::move(names));
    }
    return out;
}

struct Outcome {
    DupReport report;
    u64 checked = 0, total = 0, bytes_read = 0, phase = 0, groups_found = 0;
};

Outcome run(const TempTree& t, SharedHashCache& cache, bool quick = false, u64 min_bytes = 0,
            const DupFilesHooks& hooks = {}, DupProgress* shared = nullptr) {
    DupProgress own;
    DupProgress& p = shared ? *shared : own;
    Outcome r;
    r.report = find_duplicate_files(scan_files(t), cache, p, min_bytes, quick, hooks);
    r.checked = p.checked.load();
    r.total = p.total.load();
    r.bytes_read = p.bytes_read.load();
    r.phase = p.phase.load();
    r.groups_found = p.groups_found.load();
    return r;
}

Outcome run(const TempTree& t, bool quick = false, u64 min_bytes = 0) {
    SharedHashCache cache;
    return run(t, cache, quick, min_bytes);
}

// Flips one byte of a file in place.
void flip_byte(const std::filesystem::path& p, u64 offset) {
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(static_cast<std::streamoff>(offset));
    char c = 0;
    f.get(c);
    f.seekp(static_cast<std::streamoff>(offset));
    f.put(static_cast<char>(c ^ 0x5A));
}

using Groups = std::vector<std::vector<std::string>>;

} // namespace

TEST(DupFiles, SmallFilesByWholeDigestLargeOnesByBlocks) {
    // Up to 262,144 bytes the digest covers the whole file: no byte comparison.
    TempTree small{{"a/x.bin", 262144}, {"b/x.bin", 262144}, {"c/y.bin", 262144}};
    test::write_pattern_file(small.path("c/y.bin"), 262144, 3);
    Outcome s = run(small);
    EXPECT_EQ(groups(s.report, small), (Groups{{"*a/x.bin", "b/x.bin"}}));
    EXPECT_EQ(s.bytes_read, 0u);
    EXPECT_EQ(s.phase, 3u);
    EXPECT_EQ(s.checked, 3u);
    EXPECT_EQ(s.report.files_scanned, 3u);
    EXPECT_EQ(s.report.files_reclaimable, 262144u);

    // One byte more: sampled, then read whole block by block.
    TempTree large{{"a/x.bin", 262145}, {"b/x.bin", 262145}};
    Outcome l = run(large);
    EXPECT_EQ(groups(l.report, large), (Groups{{"*a/x.bin", "b/x.bin"}}));
    EXPECT_EQ(l.bytes_read, 2u * 262145);
    EXPECT_EQ(l.total, 2u);
    EXPECT_EQ(l.checked, 2u);
}

TEST(DupFiles, ExactMultiplesOfABlockAndADifferenceNoSampleSees) {
    const u64 mib = 1048576;
    TempTree t{{"a/two.bin", 2 * mib},
               {"b/two.bin", 2 * mib},
               {"a/one.bin", mib},
               {"b/one.bin", mib},
               {"c/one.bin", mib}};
    // The samples cover [0, 16 KiB), [512 KiB, 528 KiB) and the last 16 KiB: 700,000 is in none.
    flip_byte(t.path("c/one.bin"), 700000);
    Outcome r = run(t);
    EXPECT_EQ(groups(r.report, t),
              (Groups{{"*a/two.bin", "b/two.bin"}, {"*a/one.bin", "b/one.bin"}}));
    EXPECT_EQ(r.bytes_read, 4 * mib + 2 * mib + mib);
    EXPECT_EQ(r.report.files_reclaimable, 3 * mib);
}

TEST(DupFiles, ThreeCopiesWhereTheReferenceDiffers) {
    const u64 size = 1048576 + 100;
    TempTree t{{"d/a.bin", size}, {"d/b.bin", size}, {"d/c.bin", size}};
    flip_byte(t.path("d/a.bin"), 300000);
    DupProgress p;
    SharedHashCache cache;
    Outcome r = run(t, cache, false, 0, {}, &p);
    EXPECT_EQ(groups(r.report, t), (Groups{{"*d/b.bin", "d/c.bin"}}));
    EXPECT_EQ(r.total, 3u);
    EXPECT_EQ(r.checked, 5u); // a, b, c against a; then c against b
    EXPECT_EQ(r.groups_found, 1u);
    EXPECT_EQ(p.finds_now(), (std::vector<DupFind>{{"b.bin", 2, size, false}}));
}

TEST(DupFiles, AnUnreadableReferenceLeavesTheOthersToMatch) {
    if (getuid() == 0) GTEST_SKIP() << "root reads every file";
    const u64 size = 300000;
    TempTree t{{"d/a.bin", size}, {"d/b.bin", size}, {"d/c.bin", size}};
    std::vector<ScanFile> files = scan_files(t);
    SharedHashCache cache;
    // Samples known from before, so the first open of a.bin is the comparison's.
    for (const ScanFile& f : files)
        ASSERT_TRUE(partial_hash_cached(cache, f.path, f.size, f.mtime));
    chmod(t.path("d/a.bin").c_str(), 0);
    Outcome r = run(t, cache);
    EXPECT_EQ(groups(r.report, t), (Groups{{"*d/b.bin", "d/c.bin"}}));
    EXPECT_EQ(r.checked, 2u);
    EXPECT_EQ(r.bytes_read, 2 * size);
}

TEST(DupFiles, QuickModeMatchesNamesAndSizes) {
    TempTree t{{"a/report.pdf", 500},  {"b/Report (2).pdf", 500}, {"a/photo-1.jpg", 700},
               {"b/photo-2.jpg", 700}, {"c/img_1.jpg", 700},      {"c/img_2.jpg", 700},
               {"a/a.txt", 900},       {"b/b.txt", 900},          {"a/photo-3.jpg", 800},
               {"b/photo-4.jpg", 800}};
    // Uncertain names are hashed: photo-3 and photo-4 differ.
    test::write_pattern_file(t.path("b/photo-4.jpg"), 800, 9);
    Outcome r = run(t, true);
    // photo-1, photo-2 (photo.jpg), img_1 and img_2 (img.jpg) meet by digest; a.txt and b.txt
    // never.
    Groups g = groups(r.report, t);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].size(), 4u);
    EXPECT_EQ(std::count(g[0].begin(), g[0].end(), "b/photo-2.jpg"), 1);
    EXPECT_EQ(g[1], (std::vector<std::string>{"*a/report.pdf", "b/Report (2).pdf"}));
    // The uncertain groups are hashed, the certain pair sampled; a.txt and b.txt are not opened.
    EXPECT_EQ(r.total, 8u);
    EXPECT_EQ(r.groups_found, 2u);

    // The same tree in full mode: sizes and contents decide.
    Outcome full = run(t, false);
    EXPECT_EQ(groups(full.report, t)[1], (std::vector<std::string>{"*a/a.txt", "b/b.txt"}));
    EXPECT_EQ(full.report.file_groups.size(), 3u);
}

TEST(DupFiles, QuickModeNeverGroupsDifferentFilesOfOneNameAndSize) {
    // Equal names and sizes, different bytes: headers of two libraries, a large file changed
    // at its middle, one at its end, and a set of three of which two are copies.
    const u64 big = 3000000;
    TempTree t{{"a/ssl.h", 5000},      {"b/ssl.h", 5000},      {"a/disk.img", big},
               {"b/disk.img", big},    {"a/tail.bin", big},    {"b/tail (2).bin", big},
               {"a/notes.txt", 40000}, {"b/notes.txt", 40000}, {"c/notes.txt", 40000}};
    test::write_pattern_file(t.path("b/ssl.h"), 5000, 7);
    flip_byte(t.path("b/disk.img"), big / 2 + 10);
    flip_byte(t.path("b/tail (2).bin"), big - 1);
    flip_byte(t.path("c/notes.txt"), 0);
    Outcome r = run(t, true);
    EXPECT_EQ(groups(r.report, t), (Groups{{"*a/notes.txt", "b/notes.txt"}}));
    EXPECT_EQ(r.report.files_reclaimable, 40000u);
    // The check reads samples only, however large the files.
    EXPECT_EQ(r.bytes_read, 0u);
    EXPECT_EQ(r.groups_found, 1u);
}

TEST(DupFiles, EmptyFilesNeverAndTinyFilesByMinimum) {
    TempTree t{{"a/empty", 0}, {"b/empty", 0},  {"a/one", 1},
               {"b/one", 1},   {"a/big", 5000}, {"b/big", 5000}};
    Groups g = groups(run(t, false, 0).report, t);
    EXPECT_EQ(g, (Groups{{"*a/big", "b/big"}, {"*a/one", "b/one"}}));
    EXPECT_EQ(groups(run(t, false, 1).report, t).size(), 2u);
    EXPECT_EQ(groups(run(t, false, 2).report, t), (Groups{{"*a/big", "b/big"}}));
    EXPECT_EQ(groups(run(t, true, 0).report, t).size(), 2u);
    EXPECT_EQ(run(t, false, 0).report.files_scanned, 6u);
}

TEST(DupFiles, ASecondRunSettlesUnchangedLargeCopiesFromTheCache) {
    TempTree t{{"a/x.bin", 3000000}, {"b/x.bin", 3000000}, {"c/x.bin", 3000000}};
    {
        SharedHashCache cache{.map = load_hash_cache()};
        Outcome first = run(t, cache);
        EXPECT_EQ(first.bytes_read, 3u * 3000000);
        save_hash_cache(cache.map); // as the finder does at its end
    }
    SharedHashCache cache{.map = load_hash_cache()};
    Outcome second = run(t, cache);
    EXPECT_EQ(groups(second.report, t), (Groups{{"*a/x.bin", "b/x.bin", "c/x.bin"}}));
    EXPECT_EQ(second.bytes_read, 0u);
    EXPECT_EQ(second.checked, 3u);
}

TEST(DupFiles, StopDuringTheComparisonKeepsWhatWasConfirmed) {
    const u64 size = 400000;
    TempTree t{{"d/a.bin", size},     {"d/b.bin", size}, {"d/c.bin", size}, {"e/x.bin", 2 * size},
               {"f/x.bin", 2 * size}, {"g/small", 100},  {"h/small", 100}};
    DupProgress p;
    DupFilesHooks hooks;
    hooks.compared = [&](const std::filesystem::path& path) {
        if (path.filename() == "b.bin") p.stop.store(true);
    };
    SharedHashCache cache;
    Outcome r = run(t, cache, false, 0, hooks, &p);
    Groups g = groups(r.report, t);
    // a and b matched before the stop; c was never looked at; the small pair came from phase 1.
    EXPECT_NE(std::find(g.begin(), g.end(), std::vector<std::string>{"*d/a.bin", "d/b.bin"}),
              g.end());
    EXPECT_NE(std::find(g.begin(), g.end(), std::vector<std::string>{"*g/small", "h/small"}),
              g.end());
    for (const auto& members : g)
        EXPECT_EQ(std::count(members.begin(), members.end(), "d/c.bin"), 0);
    EXPECT_EQ(r.phase, 3u);
    EXPECT_LE(g.size(), 3u);
}

TEST(DupFiles, TwoPathsOfOneFileAreNoCopies) {
    TempTree t{{"a/small", 5000}, {"a/big", 400000}, {"a/report.pdf", 600}, {"c/other", 5000}};
    std::filesystem::create_directories(t.path("b"));
    std::filesystem::create_hard_link(t.path("a/small"), t.path("b/small_link"));
    std::filesystem::create_hard_link(t.path("a/big"), t.path("b/big_link"));
    std::filesystem::create_hard_link(t.path("a/report.pdf"), t.path("b/Report (2).pdf"));
    // small has a real copy besides its link: the group keeps one path of each file.
    Groups full = groups(run(t).report, t);
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].size(), 2u);
    EXPECT_EQ(std::count(full[0].begin(), full[0].end(), "c/other") +
                  std::count(full[0].begin(), full[0].end(), "*c/other"),
              1);
    // Quick mode confirms report.pdf and its link by name unread: still no group.
    Groups quick = groups(run(t, true).report, t);
    for (const auto& members : quick)
        for (const std::string& m : members) EXPECT_EQ(m.find("report"), std::string::npos) << m;
    // A second run settles the big pair from the cache, unread: still no group for it.
    SharedHashCache cache;
    (void)run(t, cache);
    Outcome again = run(t, cache);
    EXPECT_EQ(again.report.file_groups.size(), 1u);
}

TEST(DupFiles, KeeperByScoreAndGroupsLargestFirst) {
    TempTree t{{"backup/x.bin", 100},
               {"live/x.bin", 100},
               {"old-stuff/y.bin", 3000},
               {"docs/y.bin", 3000},
               {"zzzz/y.bin", 3000}};
    for (const char* f :
         {"backup/x.bin", "live/x.bin", "old-stuff/y.bin", "docs/y.bin", "zzzz/y.bin"})
        test::set_mtime(t.path(f), 1'600'000'000);
    // docs and zzzz score alike: the earlier member is kept.
    Groups g = groups(run(t).report, t);
    EXPECT_EQ(g, (Groups{{"*docs/y.bin", "old-stuff/y.bin", "zzzz/y.bin"},
                         {"backup/x.bin", "*live/x.bin"}}));
}
