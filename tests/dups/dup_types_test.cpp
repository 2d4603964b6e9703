/*
 * Checks the running record of finds during a search and the walk that flattens a scanned tree
 * into a list of files. The record keeps a short list ordered by bytes to be freed, while its two
 * counters also take in the groups that fall off that list. The walk appends to the caller's list,
 * and the separate file count must agree with what it adds.
 */
#include "dups/dup_types.hpp"

#include <gtest/gtest.h>

using namespace twk;

TEST(RecordFind, KeepsTheTwelveBiggestAndCountsEveryGroup) {
    DupProgress p;
    // Thirteen finds of distinct sizes, smallest first; copies 3 so bytes = 2 x size.
    for (u64 size = 1; size <= 13; ++size)
        p.record_find(false, 3, size * 10, "f" + std::to_string(size));
    // The size-1 find, worth 2 x 10 = 20 bytes, has been pushed out. The assertion guards the
    // indexing below.
    ASSERT_EQ(p.finds.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(p.finds[i].bytes, (13 - i) * 20) << i;
    EXPECT_EQ(p.finds.front(), (DupFind{"f13", 3, 260, false}));
    EXPECT_EQ(p.groups_found.load(), 13u);
    EXPECT_EQ(p.reclaimable_found.load(), 2u * 10 * (13 * 14 / 2));

    // Equal in bytes to the twelfth: it goes after it and is cut, but still counted.
    std::vector<DupFind> before = p.finds_now();
    p.record_find(true, 2, 40, "folder");
    EXPECT_EQ(p.finds_now(), before);
    EXPECT_EQ(p.groups_found.load(), 14u);
    EXPECT_EQ(p.reclaimable_found.load(), 2u * 10 * (13 * 14 / 2) + 40);

    // A bigger one goes in at its place; among equal bytes the earlier find stays first.
    p.record_find(true, 2, 260, "same as the first");
    EXPECT_EQ(p.finds[0].name, "f13");
    EXPECT_EQ(p.finds[1], (DupFind{"same as the first", 2, 260, true}));
    EXPECT_EQ(p.finds.size(), 12u);
    // The find of 40 bytes made room for the new one, leaving 3 x 20 at the end.
    EXPECT_EQ(p.finds.back().bytes, 60u);
}

// With 0 copies, copies - 1 would wrap round in unsigned arithmetic. Such groups are still counted
// and listed, worth 0 bytes.
TEST(RecordFind, NoCopiesFreeNothing) {
    DupProgress p;
    p.record_find(false, 0, 1000, "x");
    p.record_find(false, 1, 1000, "y");
    EXPECT_EQ(p.groups_found.load(), 2u);
    EXPECT_EQ(p.reclaimable_found.load(), 0u);
    ASSERT_EQ(p.finds.size(), 2u);
    EXPECT_EQ(p.finds[0].bytes, 0u);
    EXPECT_EQ(p.finds[0].name, "x");
}

TEST(CollectScanFiles, EveryFileBelowInTreeOrderWithJoinedPaths) {
    Node tree("/data", 0, true, 0,
              {Node("big", 0, true, 0,
                    {Node("deep", 0, true, 0, {Node("d.bin", 30, false, 3)}),
                     Node("b.bin", 20, false, 2), Node("empty", 0, true, 0)}),
               Node("a.txt", 10, false, 1), Node("z.txt", 0, false, 0)});
    std::vector<ScanFile> out{{"/earlier", 1, 1}};
    // Paths start with the root given here, not with the tree's own "/data". Folders add no entry
    // themselves, and entries already in the list stay.
    collect_scan_files("/mnt/data", tree, out);
    std::vector<ScanFile> want{{"/earlier", 1, 1},
                               {"/mnt/data/big/deep/d.bin", 30, 3},
                               {"/mnt/data/big/b.bin", 20, 2},
                               {"/mnt/data/a.txt", 10, 1},
                               {"/mnt/data/z.txt", 0, 0}};
    EXPECT_EQ(out, want);
    EXPECT_EQ(count_scan_files(tree), want.size() - 1);

    std::vector<ScanFile> none;
    collect_scan_files("/x", Node("/x", 0, true, 0), none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(count_scan_files(Node("/x", 0, true, 0)), 0u);
    EXPECT_EQ(count_scan_files(Node("f", 3, false, 0)), 0u); // nothing below a file
}
