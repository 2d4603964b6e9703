#include "dup_fixture.hpp"
#include "dups/near_dups.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace twk;
using test::FileSpec;

namespace {

using Specs = std::vector<FileSpec>;

struct Outcome {
    DupReport report;
    u64 phase = 0;
};

Outcome find_near(const std::vector<DupRoot>& roots, float threshold = 0.7f, DupReport report = {},
                  const NearDupHooks& hooks = {}) {
    DupProgress p;
    p.phase.store(5);
    find_near_duplicate_projects(roots, threshold, p, report, hooks);
    return {std::move(report), p.phase.load()};
}

// `files` files at the same places in every copy; the last `edited` of them a byte larger.
Specs project(const std::string& dir, int files, int edited = 0) {
    Specs out;
    for (int i = 0; i < files; ++i) {
        const u64 size = 1000 + static_cast<u64>(i) * 10 + (i >= files - edited ? 1 : 0);
        const std::string prefix = dir.empty() ? "" : dir + "/";
        out.push_back({fmt::format("{}{}/f{}.c", prefix, i % 2 ? "src" : "lib", i), size});
    }
    return out;
}

Specs join(std::vector<Specs> parts) {
    Specs all;
    for (Specs& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<std::pair<std::string, std::string>> pair_paths(const DupReport& r) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const NearDupPair& p : r.near_pairs)
        out.emplace_back(p.path_a.string(), p.path_b.string());
    return out;
}

using Paths = std::vector<std::pair<std::string, std::string>>;

} // namespace

TEST(NearDups, TheFolderPairTwoFilesPropose) {
    using Pair = std::optional<std::pair<std::string, std::string>>;
    struct Case {
        const char* a;
        const char* b;
        Pair expected;
    };
    const std::vector<Case> cases = {
        // The shared trailing components go; the first folder in component order comes first.
        {"/e/backup/game_old/src/main.cpp", "/d/work/game/src/main.cpp",
         std::pair{"/d/work/game", "/e/backup/game_old"}},
        {"/d/work/game/src/a.cpp", "/e/backup/game_old/lib/a.cpp",
         std::pair{"/d/work/game/src", "/e/backup/game_old/lib"}},
        // Names that differ only in case share nothing at the end.
        {"/a/Main.cpp", "/b/main.cpp", std::nullopt},
        // One path is all trailing components of the other.
        {"src/main.cpp", "/x/src/main.cpp", std::nullopt},
        // A folder and its own sub-folder are no pair.
        {"/P/proj/src/main.cpp", "/P/backup/proj/src/main.cpp", std::nullopt},
        {"/src/main.cpp", "/x/src/main.cpp", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(proposed_folder_pair(c.a, c.b), c.expected);
        EXPECT_EQ(proposed_folder_pair(c.b, c.a), c.expected);
    }
}

TEST(NearDups, TwoCopiesOfAProjectAtTheThreshold) {
    // Ten files each, two of them edited: 8 the same, similarity 0.8.
    DupRoot root = test::memory_root("/w", join({project("P1", 10), project("P2", 10, 2)}));
    Outcome at_07 = find_near({root}, 0.7f);
    ASSERT_EQ(at_07.report.near_pairs.size(), 1u);
    const u64 shared = 8 * 1000 + 10 * (0 + 1 + 2 + 3 + 4 + 5 + 6 + 7);
    EXPECT_EQ(at_07.report.near_pairs[0],
              (NearDupPair{"/w/P1", "/w/P2", 10450, 10452, shared, 0.8f, 8, 2, 0, 0}));
    EXPECT_EQ(at_07.phase, 7u);
    EXPECT_TRUE(find_near({root}, 0.9f).report.near_pairs.empty());
    // A similarity equal to the threshold is enough.
    EXPECT_EQ(find_near({root}, 0.8f).report.near_pairs.size(), 1u);

    // Copies that match everywhere are not near-duplicates, whatever the threshold.
    DupRoot same = test::memory_root("/w", join({project("P1", 10), project("P2", 10)}));
    EXPECT_TRUE(find_near({same}, 0.0f).report.near_pairs.empty());
}

TEST(NearDups, SharedFilesAndFolderSizesNeeded) {
    struct Case {
        const char* what;
        Specs files;
        Paths expected;
    };
    Specs four_of_forty = project("P1", 4);
    Specs forty = project("P2", 4);
    for (int i = 0; i < 36; ++i) forty.push_back({fmt::format("P2/extra{}.txt", i), 50});
    const std::vector<Case> cases = {
        // Similarity 0.75, but only 3 files propose the pair: it is never compared.
        {"three shared", join({project("P1", 4, 1), project("P2", 4)}), {}},
        {"four shared", join({project("P1", 5, 1), project("P2", 5)}), {{"/w/P1", "/w/P2"}}},
        // files 4 against 40: the smaller side decides, similarity 1.
        {"four against forty", join({four_of_forty, forty}), {{"/w/P1", "/w/P2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = find_near({test::memory_root("/w", c.files)});
        EXPECT_EQ(pair_paths(o.report), c.expected);
    }
    Outcome o = find_near({test::memory_root("/w", join({four_of_forty, forty}))});
    ASSERT_EQ(o.report.near_pairs.size(), 1u);
    EXPECT_EQ(o.report.near_pairs[0].similarity, 1.0f);
    EXPECT_EQ(o.report.near_pairs[0].only_b, 36u);
}

TEST(NearDups, AKeyOfMoreThanFortyFilesProposesNothing) {
    for (int copies : {40, 41}) {
        Specs files;
        for (int k = 0; k < copies; ++k) {
            for (const char* name : {"a", "b", "c", "d"})
                files.push_back({fmt::format("Q{}/{}.txt", k, name), 100});
            files.push_back({fmt::format("Q{}/own{}.txt", k, k), 100});
        }
        Outcome o = find_near({test::memory_root("/w", files)});
        // Each accepted pair keeps both its folders out of every later one.
        EXPECT_EQ(o.report.near_pairs.size(), copies == 40 ? 20u : 0u) << copies;
    }
}

TEST(NearDups, EnclosingCandidatesComeFirst) {
    // (x, y) shares 5 files, (x/p1, y/p2) 4; x and y also differ by p1 against p2.
    Specs files;
    for (const char* n : {"a", "b", "c", "d"}) {
        files.push_back({fmt::format("x/p1/{}.c", n), 300});
        files.push_back({fmt::format("y/p2/{}.c", n), 300});
    }
    files.push_back({"y/p2/extra.c", 1});
    for (const char* n : {"e", "f", "g", "h", "i"}) {
        files.push_back({fmt::format("x/common/{}.c", n), 700});
        files.push_back({fmt::format("y/common/{}.c", n), 700});
    }
    DupRoot root = test::memory_root("/r", files);
    // At 0.7 the enclosing pair (5 of 6) is taken and keeps the inner one out; at 0.9 it is
    // not, and the inner pair (4 of 4, one extra file) is.
    EXPECT_EQ(pair_paths(find_near({root}, 0.7f).report), (Paths{{"/r/x", "/r/y"}}));
    EXPECT_EQ(pair_paths(find_near({root}, 0.9f).report), (Paths{{"/r/x/p1", "/r/y/p2"}}));
}

TEST(NearDups, CopiesUnderOneNameProposeTheirParents) {
    Specs work = project("game", 10);
    Specs old = project("game", 10, 2);
    Outcome parents =
        find_near({test::memory_root("/d/work", work), test::memory_root("/e/old", old)});
    EXPECT_EQ(pair_paths(parents.report), (Paths{{"/d/work", "/e/old"}}));
    // As the locations themselves, their parents are not in the index: no pair.
    Outcome roots = find_near({test::memory_root("/d/work/game", project("", 10)),
                               test::memory_root("/e/old/game", project("", 10, 2))});
    EXPECT_TRUE(roots.report.near_pairs.empty());
}

TEST(NearDups, AFolderIsNoNearCopyOfItsOwnSubFolder) {
    // P/proj and P/backup/proj propose (P, P/backup): the one folder holds the other.
    DupRoot root =
        test::memory_root("/P", join({project("proj", 10), project("backup/proj", 10, 2)}));
    DupReport report;
    report.file_groups.push_back(
        {{{"/P/proj/lib/f0.c", 1000, 0, true}, {"/P/backup/proj/lib/f0.c", 1000, 0, false}},
         1000,
         1000});
    report.files_reclaimable = 1000;
    Outcome o = find_near({root}, 0.7f, report);
    EXPECT_TRUE(o.report.near_pairs.empty());
    EXPECT_EQ(o.report.file_groups, report.file_groups);
    EXPECT_EQ(o.report.files_reclaimable, 1000u);
}

TEST(NearDups, GroupsInsideAnAcceptedPairLeaveTheReport) {
    DupRoot root = test::memory_root("/w", join({project("P1", 10), project("P2", 10, 2)}));
    auto member = [](const char* p) { return DupFolderMember{p, 500, 0, 2, false}; };
    DupReport report;
    report.folder_groups = {
        {{member("/w/P1/lib"), member("/w/P2/lib")}, 500, 500, 2},
        {{member("/w/P1/src"), member("/w/other/src")}, 500, 500, 2},
    };
    report.folders_reclaimable = 1000;
    report.file_groups = {
        {{{"/w/P2/lib/f0.c", 1000, 0, true}, {"/w/P1/lib/f0.c", 1000, 0, false}}, 1000, 1000},
        {{{"/w/P1/src/f1.c", 1010, 0, true}, {"/w/z/f1.c", 1010, 0, false}}, 1010, 1010},
    };
    report.files_reclaimable = 2010;
    report.groups_inside_folders = 3;
    Outcome o = find_near({root}, 0.7f, report);
    ASSERT_EQ(o.report.near_pairs.size(), 1u);
    // Only the groups with a member outside P1 and P2 stay, in their order.
    ASSERT_EQ(o.report.folder_groups.size(), 1u);
    EXPECT_EQ(o.report.folder_groups[0], report.folder_groups[1]);
    EXPECT_EQ(o.report.folders_reclaimable, 500u);
    ASSERT_EQ(o.report.file_groups.size(), 1u);
    EXPECT_EQ(o.report.file_groups[0], report.file_groups[1]);
    EXPECT_EQ(o.report.files_reclaimable, 1010u);
    EXPECT_EQ(o.report.groups_inside_folders, 3u);
}

TEST(NearDups, StopLeavesTheReportAsItWas) {
    DupRoot root = test::memory_root("/w", join({project("P1", 10), project("P2", 10, 2)}));
    DupReport report;
    report.file_groups.push_back(
        {{{"/w/P2/lib/f0.c", 1000, 0, true}, {"/w/P1/lib/f0.c", 1000, 0, false}}, 1000, 1000});
    report.files_reclaimable = 1000;

    // While candidates are proposed: no pairs, nothing pruned, phase 6.
    DupProgress p;
    NearDupHooks hooks;
    hooks.entry_paired = [&] { p.stop.store(true); };
    DupReport during = report;
    find_near_duplicate_projects({root}, 0.7f, p, during, hooks);
    EXPECT_EQ(during, report);
    EXPECT_EQ(p.phase.load(), 6u);

    // Before the stage: it does not start.
    DupProgress q;
    q.phase.store(5);
    q.stop.store(true);
    DupReport before = report;
    find_near_duplicate_projects({root}, 0.7f, q, before);
    EXPECT_EQ(before, report);
    EXPECT_EQ(q.phase.load(), 5u);
}
