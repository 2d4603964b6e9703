#include "dup_fixture.hpp"
#include "dups/dup_files.hpp"
#include "dups/dup_folders.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace twk;
using test::TempTree;

namespace {

void write_bytes(ContentHasher& h, std::string_view s) {
    h.write(s.data(), s.size());
}
void write_byte(ContentHasher& h, u8 b) {
    h.write(&b, 1);
}
void write_digest(ContentHasher& h, ContentHash d, u8 mark) {
    h.write_word(d.first);
    h.write_word(d.second);
    write_byte(h, mark);
}

struct Outcome {
    DupReport before; // as the files stage left it
    DupReport report;
    u64 phase = 0, checked = 0, total = 0, groups_found = 0;
};

// The files stage, then the folders stage, over the listed roots.
Outcome find_all(const std::vector<DupRoot>& roots, u64 min_bytes = 0,
                 const DupFoldersHooks& hooks = {}, bool stop_first = false) {
    std::vector<ScanFile> files;
    for (const DupRoot& r : roots) collect_scan_files(r.path, *r.tree, files);
    SharedHashCache cache;
    DupProgress p;
    Outcome o;
    o.report = find_duplicate_files(std::move(files), cache, p, min_bytes, false);
    o.before = o.report;
    if (stop_first) p.stop.store(true);
    find_duplicate_folders(roots, cache, p, min_bytes, o.report, hooks);
    o.phase = p.phase.load();
    o.checked = p.checked.load();
    o.total = p.total.load();
    o.groups_found = p.groups_found.load();
    return o;
}

Outcome find_all(const TempTree& t, u64 min_bytes = 0) {
    return find_all({test::listed_root(t.root)}, min_bytes);
}

using Groups = std::vector<std::vector<std::string>>;

// Members relative to the tree, the kept one marked "*"; checks the group's sums on the way.
Groups folder_groups(const DupReport& r, const std::filesystem::path& root) {
    Groups out;
    for (const DupFolderGroup& g : r.folder_groups) {
        std::vector<std::string> names;
        for (const DupFolderMember& m : g.members)
            names.push_back((m.keep ? "*" : "") + m.path.lexically_relative(root).string());
        EXPECT_EQ(g.size, g.members.front().size);
        EXPECT_EQ(g.file_count, g.members.front().file_count);
        EXPECT_EQ(g.reclaimable, g.size * (g.members.size() - 1));
        out.push_back(std::move(names));
    }
    return out;
}

Groups file_groups(const DupReport& r, const std::filesystem::path& root) {
    Groups out;
    for (const DupFileGroup& g : r.file_groups) {
        std::vector<std::string> names;
        for (const DupMember& m : g.members)
            names.push_back((m.keep ? "*" : "") +
                            std::filesystem::path(m.path).lexically_relative(root).string());
        EXPECT_EQ(g.reclaimable, g.size * (g.members.size() - 1));
        out.push_back(std::move(names));
    }
    return out;
}

} // namespace

TEST(FolderSignatures, WorkedExampleIsThisExactSequenceOfWrites) {
    // A folder holding the 5-byte file A.TXT and the empty sub-folder Sub.
    Node folder = test::tree_of("F", {{"A.TXT", 5}, {"Sub/", 0}});
    std::vector<FolderCandidate> candidates;
    StructureSignature s = folder_structure_signature("/x/F", folder, candidates);

    const ContentHash sub = structure_signature_start.finish();
    ContentHasher h = structure_signature_start;
    write_bytes(h, "a.txt");
    write_byte(h, 0x00);
    h.write_word(5);
    write_byte(h, 0x46);
    write_bytes(h, "sub");
    write_byte(h, 0x00);
    write_digest(h, sub, 0x44);
    EXPECT_EQ(s.signature, h.finish());
    EXPECT_EQ(s.file_count, 1u);
    // Sub holds nothing, so only the folder itself is a candidate.
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].path, "/x/F");
    EXPECT_EQ(candidates[0].signature, s.signature);
    EXPECT_EQ(candidates[0].size, 5u);
    EXPECT_EQ(candidates[0].file_count, 1u);
}

TEST(FolderSignatures, ANameAndItsZeroByteAreTwoWrites) {
    // Seven bytes of name and the 0 byte would make one whole word if written together.
    Node folder = test::tree_of("F", {{"Seven77", 300000}});
    std::vector<FolderCandidate> candidates;
    const ContentHash got = folder_structure_signature("/x/F", folder, candidates).signature;

    ContentHasher split = structure_signature_start;
    write_bytes(split, "seven77");
    write_byte(split, 0x00);
    split.write_word(300000);
    write_byte(split, 'F');
    EXPECT_EQ(got, split.finish());

    ContentHasher joined = structure_signature_start;
    joined.write("seven77\0", 8);
    joined.write_word(300000);
    write_byte(joined, 'F');
    EXPECT_NE(got, joined.finish());

    // The content signatures write names the same way, then the file's digest.
    SharedHashCache cache;
    cache.map.insert_or_assign("/x/F/Seven77", {300000, static_cast<u64>(test::fixture_mtime),
                                                ContentHash{1, 2}, ContentHash{3, 4}});
    DupProgress p;
    ContentHasher partial = content_signature_start;
    write_bytes(partial, "seven77");
    write_byte(partial, 0x00);
    write_digest(partial, {1, 2}, 'F');
    EXPECT_EQ(folder_partial_signature("/x/F", folder, cache, p), partial.finish());
    ContentHasher full = content_signature_start;
    write_bytes(full, "seven77");
    write_byte(full, 0x00);
    write_digest(full, {3, 4}, 'F');
    EXPECT_EQ(folder_full_signature("/x/F", folder, cache, p), full.finish());
}

TEST(FolderSignatures, ChildrenInLowerCaseByteOrderEqualNamesInTreeOrder) {
    // Tree order is largest first: "b.txt" (9) comes before "B.txt" (8) and keeps its place.
    Node folder = test::tree_of(
        "F", {{"b.txt", 9}, {"B.txt", 8}, {"a.txt", 7}, {"a", 6}, {"\xc3\x89.txt", 5}, {"e/", 0}});
    std::vector<FolderCandidate> candidates;
    const ContentHash got = folder_structure_signature("/F", folder, candidates).signature;

    ContentHasher h = structure_signature_start;
    auto file = [&](std::string_view lower, u64 size) {
        write_bytes(h, lower);
        write_byte(h, 0);
        h.write_word(size);
        write_byte(h, 'F');
    };
    file("a", 6); // a prefix sorts first
    file("a.txt", 7);
    file("b.txt", 9);
    file("b.txt", 8);
    write_bytes(h, "e");
    write_byte(h, 0);
    write_digest(h, structure_signature_start.finish(), 'D');
    file("\xc3\xa9.txt", 5); // full lower case; its bytes sort after ASCII
    EXPECT_EQ(got, h.finish());
}

TEST(FolderSignatures, EmptyFilesAreTheDigitZeroAndOpenNothing) {
    Node folder = test::tree_of("F", {{"e.txt", 0}, {"sub/x.bin", 4}});
    SharedHashCache cache;
    cache.map.insert_or_assign("/F/sub/x.bin", {4, static_cast<u64>(test::fixture_mtime),
                                                ContentHash{7, 8}, ContentHash{9, 10}});
    DupProgress p;
    // A small file is sampled by its whole digest, as in the files stage.
    ContentHasher sub = content_signature_start;
    write_bytes(sub, "x.bin");
    write_byte(sub, 0);
    write_digest(sub, {9, 10}, 'F');
    ContentHasher h = content_signature_start;
    write_bytes(h, "e.txt");
    write_byte(h, 0);
    write_byte(h, '0');
    write_bytes(h, "sub");
    write_byte(h, 0);
    write_digest(h, sub.finish(), 'D');
    EXPECT_EQ(folder_partial_signature("/F", folder, cache, p), h.finish());
    // A file that is neither cached nor on disk makes the signature absent; so does stop.
    EXPECT_FALSE(folder_partial_signature("/G", folder, cache, p));
    p.stop.store(true);
    EXPECT_FALSE(folder_partial_signature("/F", folder, cache, p));
}

TEST(FolderSignatures, CandidatesComeEachFolderAfterTheFoldersInside) {
    Node root = test::tree_of("r", {{"b/x/f", 1}, {"b/f", 1}, {"A/f", 1}, {"c/", 0}, {"z", 1}});
    std::vector<FolderCandidate> candidates;
    StructureSignature s = folder_structure_signature("/r", root, candidates);
    std::vector<std::string> paths;
    for (const FolderCandidate& c : candidates) paths.push_back(c.path.string());
    EXPECT_EQ(paths, (std::vector<std::string>{"/r/A", "/r/b/x", "/r/b", "/r"}));
    EXPECT_EQ(s.file_count, 4u);
    EXPECT_EQ(candidates[2].file_count, 2u);
}

TEST(DupFolders, WhatMakesTwoFoldersAlike) {
    struct Case {
        const char* what;
        std::vector<test::TreeItem> items;
        Groups expected;
    };
    const std::vector<Case> cases = {
        {"other folder names",
         {{"one/x.bin", 1000}, {"one/s/y.bin", 2000}, {"two/x.bin", 1000}, {"two/s/y.bin", 2000}},
         {{"*one", "two"}}},
        {"file names differing in case",
         {{"one/X.bin", 1000}, {"two/x.bin", 1000}},
         {{"*one", "two"}}},
        {"a file under another name", {{"one/x.bin", 1000}, {"two/z.bin", 1000}}, {}},
        {"an extra empty file", {{"one/x.bin", 1000}, {"two/x.bin", 1000}, {"two/e.txt", 0}}, {}},
        {"an extra empty folder", {{"one/x.bin", 1000}, {"two/x.bin", 1000}, {"two/e/", 0}}, {}},
        {"only empty files", {{"one/e.txt", 0}, {"two/e.txt", 0}}, {}},
        {"the same empty files beside real ones",
         {{"one/x.bin", 1000}, {"one/e.txt", 0}, {"two/x.bin", 1000}, {"two/e.txt", 0}},
         {{"*one", "two"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree t;
        for (const test::TreeItem& i : c.items) t.add(i);
        test::same_times(t.root);
        Outcome o = find_all(t);
        EXPECT_EQ(folder_groups(o.report, t.root), c.expected);
        EXPECT_EQ(o.phase, 5u);
    }
}

TEST(DupFolders, EqualSizesWithOtherContentsKeepFoldersApart) {
    // Small files differ in the whole digest, large ones in a sample or only past the samples.
    for (u64 size : {1000u, 300000u}) {
        TempTree t{{"one/x.bin", size}, {"two/x.bin", size}};
        if (size == 1000) {
            test::write_pattern_file(t.path("two/x.bin"), size, 5);
        } else {
            // Same samples (start, middle, end), one byte apart between them.
            std::FILE* f = std::fopen(t.path("two/x.bin").c_str(), "r+b");
            std::fseek(f, 100000, SEEK_SET);
            std::fputc(0x55, f);
            std::fclose(f);
        }
        test::same_times(t.root);
        Outcome o = find_all(t);
        EXPECT_TRUE(o.report.folder_groups.empty()) << size;
        EXPECT_EQ(o.checked, 2u);
    }
}

TEST(DupFolders, MinimumSizeAppliesToTheFolder) {
    TempTree t{{"one/x.bin", 1048575}, {"two/x.bin", 1048575}};
    test::same_times(t.root);
    EXPECT_TRUE(find_all(t, 1048576).report.folder_groups.empty());
    Outcome all = find_all(t, 0);
    EXPECT_EQ(folder_groups(all.report, t.root), (Groups{{"*one", "two"}}));
    EXPECT_EQ(all.report.folders_reclaimable, 1048575u);
}

TEST(DupFolders, CopiesInsideCopiesAndTheFileGroupsInsideThem) {
    // A and B are copies, A/x and B/x too, and C/y matches them; f.bin lies in A, B and C.
    TempTree t{{"A/f.bin", 1000}, {"A/g.bin", 3000}, {"A/x/k.bin", 2000},
               {"B/f.bin", 1000}, {"B/g.bin", 3000}, {"B/x/k.bin", 2000},
               {"C/f.bin", 1000}, {"C/h.bin", 7000}, {"C/y/k.bin", 2000}};
    test::same_times(t.root);
    // A is kept for its newest file; B's f.bin is the newest f.bin, A's the next.
    test::set_mtime(t.path("A/g.bin"), 3'000'000'000);
    test::set_mtime(t.path("B/f.bin"), 2'000'000'000);
    test::set_mtime(t.path("A/f.bin"), 1'700'000'000);
    Outcome o = find_all(t);

    // C is the largest folder, so its files come first in the file groups.
    EXPECT_EQ(file_groups(o.before, t.root), (Groups{{"*C/y/k.bin", "A/x/k.bin", "B/x/k.bin"},
                                                     {"*A/g.bin", "B/g.bin"},
                                                     {"C/f.bin", "A/f.bin", "*B/f.bin"}}));
    // B/x is left out (it goes with B); A/x and C/y tie and the first candidate is kept.
    EXPECT_EQ(folder_groups(o.report, t.root), (Groups{{"*A", "B"}, {"*A/x", "C/y"}}));
    EXPECT_EQ(o.report.folders_reclaimable, 6000u + 2000u);
    // f.bin keeps C's and A's copies with a new keeper; g.bin and k.bin go with the folders.
    EXPECT_EQ(file_groups(o.report, t.root), (Groups{{"C/f.bin", "*A/f.bin"}}));
    EXPECT_EQ(o.report.files_reclaimable, 1000u);
    EXPECT_EQ(o.report.groups_inside_folders, 2u);
    EXPECT_EQ(o.groups_found, 3u + 2u);
}

TEST(DupFolders, AnUnreadableFileKeepsItsFoldersOut) {
    TempTree t{{"A/g.bin", 3000},   {"A/x/k.bin", 2000}, {"B/g.bin", 3000},
               {"B/x/k.bin", 2000}, {"C/g.bin", 3000},   {"C/x/k.bin", 2000}};
    test::same_times(t.root);
    DupRoot root = test::listed_root(t.root);
    std::filesystem::remove(t.path("B/x/k.bin")); // listed, then gone: it cannot be opened
    Outcome o = find_all({root});
    // Neither B/x nor B is reported; A and C still match each other.
    EXPECT_EQ(folder_groups(o.report, t.root), (Groups{{"*A", "C"}}));
}

TEST(DupFolders, AFolderGivenTwiceIsNoCopyOfItself) {
    TempTree t{{"x/a.bin", 1000}, {"x/b.bin", 2000}};
    test::same_times(t.root);
    DupRoot root = test::listed_root(t.root);
    Outcome o = find_all({root, root});
    EXPECT_TRUE(o.report.folder_groups.empty());
    EXPECT_TRUE(o.report.file_groups.empty());
}

TEST(DupFolders, ACopyMadeOfHardLinksFreesNothingAndIsLeftOut) {
    struct Case {
        const char* what;
        bool real_copy; // a third folder with copies of its own
        Groups folders;
        u64 reclaimable;
    } cases[] = {
        {"the linked copy alone", false, {}, 0},
        {"the linked copy beside a real one", true, {{"*A", "C"}}, 3000},
    };
    for (const Case& c : cases) {
        TempTree t{{"A/f.bin", 1000}, {"A/sub/g.bin", 2000}};
        if (c.real_copy) {
            t.add({"C/f.bin", 1000});
            t.add({"C/sub/g.bin", 2000});
        }
        std::filesystem::create_directories(t.path("B/sub"));
        for (const char* f : {"f.bin", "sub/g.bin"})
            std::filesystem::create_hard_link(t.path(std::string("A/") + f),
                                              t.path(std::string("B/") + f));
        test::same_times(t.root);
        Outcome o = find_all(t);
        EXPECT_EQ(folder_groups(o.report, t.root), c.folders) << c.what;
        EXPECT_EQ(o.report.folders_reclaimable + o.report.files_reclaimable, c.reclaimable)
            << c.what;
    }
}

TEST(DupFolders, StopEndsTheStageWithoutFolderResults) {
    TempTree t{{"A/f.bin", 1000}, {"A/g.bin", 3000}, {"B/f.bin", 1000}, {"B/g.bin", 3000}};
    test::same_times(t.root);
    DupRoot root = test::listed_root(t.root);

    // Set while the sampled pass runs: nothing of the stage reaches the report.
    std::vector<ScanFile> files;
    collect_scan_files(root.path, *root.tree, files);
    SharedHashCache cache;
    DupProgress p;
    int hashed = 0;
    DupFoldersHooks hooks;
    hooks.hashed = [&](const std::filesystem::path&) {
        ++hashed;
        p.stop.store(true);
    };
    DupReport report = find_duplicate_files(files, cache, p, 0, false);
    ASSERT_EQ(report.file_groups.size(), 2u);
    const DupReport before = report;
    find_duplicate_folders({root}, cache, p, 0, report, hooks);
    // The folder being signed is finished; the next one is not begun.
    EXPECT_EQ(hashed, 2);
    EXPECT_EQ(report, before);
    EXPECT_EQ(p.phase.load(), 4u);

    // Set before the stage: it does not start.
    Outcome o = find_all({root}, 0, {}, true);
    EXPECT_EQ(o.report, o.before);
    EXPECT_EQ(o.phase, 3u);
}
