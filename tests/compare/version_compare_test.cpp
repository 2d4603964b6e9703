// The version and archive comparisons on real folders: the text test, the sampled content
// check, text and ignore marks by side, the path order, and one list per job.
#include "compare/version_compare.hpp"

#include "core/content_hash.hpp"
#include "core/paths.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

using namespace twk;
using namespace twk::test;

namespace {

void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Overwrites one byte in place, so the size stays.
void poke(const std::filesystem::path& p, std::size_t offset, char c) {
    std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.put(c);
}

std::vector<std::string> paths_of(const std::vector<FileDiffEntry>& entries) {
    std::vector<std::string> out;
    for (const FileDiffEntry& e : entries) out.push_back(e.path);
    return out;
}

const FileDiffEntry* entry(const std::vector<FileDiffEntry>& entries, std::string_view path) {
    for (const FileDiffEntry& e : entries)
        if (e.path == path) return &e;
    return nullptr;
}

CompareMsg compare_folders(const std::filesystem::path& a, const std::filesystem::path& b) {
    JobProgress pa, pb;
    CompareMsg msg;
    run_version_compare(a, b, pa, pb, msg);
    EXPECT_TRUE(pa.done.load() && pb.done.load());
    return msg;
}

} // namespace

TEST(IsTextFile, SampleOfTheFirst8KiB) {
    const std::string ascii(8191, 'a');
    struct Case {
        const char* name;
        std::string bytes;
        bool text;
    } cases[] = {
        {"empty", "", true},
        {"bom", "\xEF\xBB\xBFhello\n", true},
        {"utf8",
         "gr\xC3\xBC\xC3\x9F"
         "e\n",
         true},
        {"cut_at_8192", ascii + "\xC3\xA9 and more", true},
        {"emoji_cut_at_8192", std::string(8190, 'a') + "\xF0\x9F\x98\x80", true},
        {"cut_by_the_end", "caf\xC3", true},
        {"broken_past_the_sample", ascii + "\xC3\xA9" + std::string(9000, 'b') + "\xFF", true},
        {"utf16", std::string("\xFF\xFEh\0i\0", 6), false},
        {"latin1_e_acute_then_letter", "caf\xE9s", false},
        {"nul", std::string("ab\0cd", 5), false},
        {"stray_continuation",
         "\x80"
         "abc",
         false},
        {"overlong", "\xC0\xAF", false},
    };
    TempTree t;
    for (const Case& c : cases) {
        write_bytes(t.path(c.name), c.bytes);
        EXPECT_EQ(is_text_file(t.path(c.name)), c.text) << c.name;
    }
}

TEST(IsTextFile, WhatCannotBeOpenedAsARegularFileIsNotText) {
    TempTree t{{"folder/", 0}};
    const std::filesystem::path fifo = t.path("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO without a writer would block a plain open for good; this returns at once.
    EXPECT_FALSE(is_text_file(fifo));
    EXPECT_FALSE(is_text_file(t.path("folder")));
    EXPECT_FALSE(is_text_file(t.path("missing.txt")));
}

TEST(FlattenDiffFiles, EveryFileOfTheUnionDepthFirstWithItsPath) {
    Node a("/a", 0, true, 0,
           {Node("d", 5, true, 0, {Node("x.txt", 5, false, 0), Node("e", 0, true, 0)}),
            Node("same.bin", 3, false, 0)});
    Node b("/b", 0, true, 0,
           {Node("d", 9, true, 0, {Node("x.txt", 7, false, 0), Node("new.c", 2, false, 0)}),
            Node("same.bin", 3, false, 0)});
    std::vector<FileDiffEntry> out;
    flatten_diff_files(diff_trees(&a, &b, ""), "", out);
    std::sort(out.begin(), out.end(),
              [](const FileDiffEntry& x, const FileDiffEntry& y) { return x.path < y.path; });
    const std::vector<FileDiffEntry> want = {
        {"d/new.c", 0, 2, true, false, ChangeKind::Added},
        {"d/x.txt", 5, 7, true, false, ChangeKind::Modified},
        {"same.bin", 3, 3, true, false, ChangeKind::Same},
    };
    EXPECT_EQ(out, want);

    std::vector<FileDiffEntry> under;
    flatten_diff_files(diff_trees(&a, &b, ""), "top", under);
    for (const FileDiffEntry& e : under) EXPECT_EQ(e.path.rfind("top/", 0), 0u) << e.path;
}

TEST(FlattenDiffFiles, PathsKeepTheNameBytesOnDiskSoTheFilesOpen) {
    Node raw_folder;
    set_entry_name(raw_folder, "d\xFF");
    raw_folder.is_dir = true;
    Node raw_file;
    set_entry_name(raw_file, "f\xFE.txt");
    raw_file.size = 4;
    raw_folder.children.push_back(std::move(raw_file));
    Node a("/a", 0, true, 0), b("/b", 0, true, 0);
    a.children.push_back(Node(raw_folder));
    b.children.push_back(std::move(raw_folder));
    std::vector<FileDiffEntry> out;
    flatten_diff_files(diff_trees(&a, &b, ""), "", out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].path, "d\xFF/f\xFE.txt");
}

TEST(ContentCheck, SampledPiecesDecideAndEmptyFilesAreNeverRead) {
    TempTree a, b;
    const u64 big = 100'000; // samples at 0, 50,000 and 83,616, each 16 KiB
    write_pattern_file(a.path("big.bin"), big, 1);
    write_pattern_file(b.path("big.bin"), big, 1);
    poke(b.path("big.bin"), 20'000, '!'); // between the first and the middle sample
    write_pattern_file(a.path("mid.bin"), big, 2);
    write_pattern_file(b.path("mid.bin"), big, 2);
    poke(b.path("mid.bin"), 60'000, '!'); // inside the middle sample
    write_bytes(a.path("e"), "x");
    write_bytes(b.path("e"), "y");

    auto check = [&](std::string path, u64 size) {
        return check_same_size_contents(a.root, b.root,
                                        {.path = path, .size_a = size, .size_b = size});
    };
    EXPECT_FALSE(check("big.bin", big)) << "a change between the samples is not seen";
    std::optional<FileDiffEntry> mid = check("mid.bin", big);
    ASSERT_TRUE(mid);
    EXPECT_EQ(mid->kind, ChangeKind::Modified);
    EXPECT_EQ(mid->path, "mid.bin");
    // The copies differ, but sizes of 0 say both are empty: nothing is opened.
    EXPECT_FALSE(check("e", 0));
    EXPECT_TRUE(check("e", 1)) << "the same copies, read, differ";
    EXPECT_FALSE(check("missing", 1)) << "a copy that cannot be hashed counts as unchanged";
    // The scans never take a link for a file, so a link found at a file's name is not followed.
    write_bytes(a.path("linked"), "abc");
    write_bytes(b.path("target"), "xyz");
    std::filesystem::create_symlink("target", b.path("linked"));
    EXPECT_FALSE(check("linked", 3)) << "a link at the name is never followed";
    // Files in folders are opened from their folder on each side.
    write_bytes(a.path("in/sub/f"), "abc");
    write_bytes(b.path("in/sub/f"), "abd");
    EXPECT_TRUE(check("in/sub/f", 3));
}

TEST(ContentCheck, SeesAChangeExactlyWhereTheSampledHashWouldSeeIt) {
    // The pieces read are the first 16,384 bytes, over 16 KiB the last 16,384, over 32 KiB
    // 16,384 from size / 2; where they meet or overlap they are read as one.
    struct Case {
        u64 size;
        u64 poke;
        bool seen;
    } cases[] = {
        {16'384, 16'383, true},  // one piece, its last byte
        {20'000, 10'000, true},  // first and last piece overlap: the whole file
        {32'768, 16'384, true},  // first and last piece meet
        {40'000, 18'000, false}, // between the first piece and the middle one at 20,000
        {40'000, 19'999, false}, // the byte before it
        {40'000, 20'000, true},  // its first byte
        {40'000, 39'999, true},  // the last byte
        {60'000, 46'000, true},  // middle (30,000..46,384) and last (43,616..) overlap
        {70'000, 16'384, false}, // just past the first piece
        {70'000, 51'383, true},  // the middle piece's last byte
        {70'000, 52'000, false}, // between the middle and the last piece at 53,616
        {70'000, 53'616, true},
    };
    TempTree a, b;
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.size) + "_" + std::to_string(c.poke);
        write_pattern_file(a.path(name), c.size, 7);
        write_pattern_file(b.path(name), c.size, 7);
        poke(b.path(name), c.poke, '!');
        const bool hashes_differ =
            partial_file_hash(a.path(name), c.size) != partial_file_hash(b.path(name), c.size);
        ASSERT_EQ(hashes_differ, c.seen) << name;
        const std::optional<FileDiffEntry> got = check_same_size_contents(
            a.root, b.root, {.path = name, .size_a = c.size, .size_b = c.size});
        EXPECT_EQ(got.has_value(), c.seen) << name;
    }
}

TEST(VersionCompare, IdenticalFoldersGiveNothing) {
    TempTree a{{"x.txt", 100}, {"sub/y.bin", 70'000}, {"empty", 0}};
    TempTree b{{"x.txt", 100}, {"sub/y.bin", 70'000}, {"empty", 0}};
    EXPECT_TRUE(compare_folders(a.root, b.root).entries.empty());
}

TEST(VersionCompare, ListsChangedFilesWithTextMarksFromTheSideThatTells) {
    TempTree a, b;
    write_bytes(a.path("edit.txt"), "hello\n");
    write_bytes(b.path("edit.txt"), "jello\n"); // same size
    write_pattern_file(a.path("big.bin"), 100'000, 3);
    write_pattern_file(b.path("big.bin"), 100'000, 3);
    poke(b.path("big.bin"), 20'000, '!'); // outside the samples: not listed
    write_bytes(a.path("gone.bin"), std::string("\0\1", 2));
    write_bytes(b.path("new.txt"), "new\n");
    write_bytes(a.path("to_binary"), "text\n");
    write_bytes(b.path("to_binary"), std::string("\0\0\0\0\0\0\0", 7));
    write_bytes(a.path("to_text"), std::string("\0\0", 2));
    write_bytes(b.path("to_text"), "now text\n");
    write_bytes(a.path("same.txt"), "same\n");
    write_bytes(b.path("same.txt"), "same\n");

    const CompareMsg msg = compare_folders(a.root, b.root);
    const std::vector<FileDiffEntry> want = {
        {"edit.txt", 6, 6, true, false, ChangeKind::Modified},
        {"gone.bin", 2, 0, false, false, ChangeKind::Removed}, // side A's copy: binary
        {"new.txt", 0, 4, true, false, ChangeKind::Added},
        {"to_binary", 5, 7, false, false, ChangeKind::Modified}, // side B's copy decides
        {"to_text", 2, 9, true, false, ChangeKind::Modified},
    };
    EXPECT_EQ(msg.entries, want);
}

TEST(VersionCompare, IgnoreFilesOfTheEntrysOwnSide) {
    TempTree a, b;
    write_bytes(b.path(".gitignore"), "*.log\n");
    write_bytes(b.path("build.log"), "added\n");
    write_bytes(a.path("old.log"), "removed\n");
    write_bytes(a.path("kept.log"), "1\n");
    write_bytes(b.path("kept.log"), "22\n");
    write_bytes(b.path(".git/HEAD"), "ref\n");
    write_bytes(b.path("src/.twk/project.json"), "{}");

    const CompareMsg msg = compare_folders(a.root, b.root);
    struct Want {
        const char* path;
        bool ignored;
    } wants[] = {
        {".git/HEAD", true},
        {".gitignore", false},
        {"build.log", true},
        {"kept.log", true}, // Modified: side B's rules
        {"old.log", false}, // Removed: only side A's rules count, and A has none
        {"src/.twk/project.json", true},
    };
    ASSERT_EQ(msg.entries.size(), std::size(wants))
        << ::testing::PrintToString(paths_of(msg.entries));
    for (std::size_t i = 0; i < std::size(wants); ++i) {
        EXPECT_EQ(msg.entries[i].path, wants[i].path);
        EXPECT_EQ(msg.entries[i].ignored, wants[i].ignored) << wants[i].path;
    }
}

TEST(VersionCompare, ANameChangedOnlyInCaseIsRemovedAndAdded) {
    TempTree a, b;
    write_bytes(a.path("Readme.txt"), "same words\n");
    write_bytes(b.path("README.txt"), "same words\n");
    const CompareMsg msg = compare_folders(a.root, b.root);
    ASSERT_EQ(msg.entries.size(), 2u);
    const FileDiffEntry* old_name = entry(msg.entries, "Readme.txt");
    const FileDiffEntry* new_name = entry(msg.entries, "README.txt");
    ASSERT_TRUE(old_name && new_name);
    EXPECT_EQ(old_name->kind, ChangeKind::Removed);
    EXPECT_EQ(new_name->kind, ChangeKind::Added);
}

TEST(VersionCompare, PathsEqualInLowerCaseKeepTheOrderOfTheChangedListsTwoParts) {
    // "Docs" and "docs" are two folders here; their a.txt sort alike, so the list keeps them
    // as the job found them: the files changed in size first, then the same-size ones found
    // changed, each part largest folder first (the union tree's order).
    struct Case {
        const char* what;
        u64 extra_in_docs_upper, extra_in_docs_lower;
        bool upper_grows;
        std::vector<std::string> want;
    } cases[] = {
        {"both edited in place, Docs larger", 1000, 0, false, {"Docs/a.txt", "docs/a.txt"}},
        {"both edited in place, docs larger", 0, 1000, false, {"docs/a.txt", "Docs/a.txt"}},
        {"the smaller one grew", 0, 1000, true, {"Docs/a.txt", "docs/a.txt"}},
    };
    for (const Case& c : cases) {
        TempTree a, b;
        for (TempTree* t : {&a, &b}) {
            write_bytes(t->path("Docs/a.txt"), "one\n");
            write_bytes(t->path("docs/a.txt"), "two\n");
            if (c.extra_in_docs_upper) write_pattern_file(t->path("Docs/x"), c.extra_in_docs_upper);
            if (c.extra_in_docs_lower) write_pattern_file(t->path("docs/x"), c.extra_in_docs_lower);
        }
        write_bytes(b.path("Docs/a.txt"), c.upper_grows ? "one!\n" : "One\n");
        write_bytes(b.path("docs/a.txt"), "Two\n");
        EXPECT_EQ(paths_of(compare_folders(a.root, b.root).entries), c.want) << c.what;
    }
}

TEST(VersionCompare, SpawnedJobSendsOneSortedList) {
    TempTree a;
    TempTree b{{"a0.txt", 1}, {"a/b.txt", 2}, {"a.txt", 3}};
    VersionCompareJob job = spawn_version_compare(a.root, b.root);
    Recv<CompareMsg> got = job.rx.recv();
    ASSERT_EQ(got.status, RecvStatus::Message);
    EXPECT_EQ(paths_of(got.value->entries),
              (std::vector<std::string>{"a.txt", "a/b.txt", "a0.txt"}));
    EXPECT_EQ(job.rx.recv().status, RecvStatus::Closed);
    EXPECT_TRUE(job.progress_a->done.load());
    EXPECT_TRUE(job.progress_b->done.load());
    EXPECT_EQ(job.progress_b->files.load(), 3u);
}

namespace {
// Overwrites the first byte of the leaf at the bottom of a folder chain too deep for a path.
void poke_chain_leaf(const std::filesystem::path& under, int depth, const std::string& name) {
    int fd = open(under.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    const int leaf = openat(fd, "leaf.bin", O_WRONLY | O_CLOEXEC);
    close(fd);
    ASSERT_GE(leaf, 0);
    EXPECT_EQ(pwrite(leaf, "!", 1, 0), 1);
    close(leaf);
}
} // namespace

TEST(VersionCompare, FilesBelowAPathLongerThanTheSystemsLimitAreChecked) {
    // 400 levels of 11 bytes: the leaf's path is longer than the system takes at once.
    constexpr int depth = 400;
    const std::string name = "dddddddddd";
    TempTree a, b;
    make_folder_chain(a.root, depth, name, 100);
    make_folder_chain(b.root, depth, name, 100);
    poke_chain_leaf(b.root, depth, name);
    // On a job thread: the scans of such a deep tree want its stack.
    VersionCompareJob job = spawn_version_compare(a.root, b.root);
    Recv<CompareMsg> got = job.rx.recv();
    ASSERT_EQ(got.status, RecvStatus::Message);
    ASSERT_EQ(got.value->entries.size(), 1u);
    const FileDiffEntry& e = got.value->entries[0];
    EXPECT_EQ(e.kind, ChangeKind::Modified);
    EXPECT_EQ(e.size_a, 100u);
    EXPECT_EQ(e.path.size(), depth * (name.size() + 1) + std::string("leaf.bin").size());
}

TEST(PathOrder, LowerCaseUtf8BytesWithAPrefixFirst) {
    struct Case {
        std::vector<std::string> in;
        std::vector<std::string> sorted;
    } cases[] = {
        {{"a0.txt", "a/b.txt", "a.txt"}, {"a.txt", "a/b.txt", "a0.txt"}},
        {{"B.txt", "a.txt", "c.txt"}, {"a.txt", "B.txt", "c.txt"}},
        {{"a/b", "a.b", "a-b"}, {"a-b", "a.b", "a/b"}},
        {{"file9", "file10"}, {"file10", "file9"}},
        {{"ab", "a"}, {"a", "ab"}},
        {{"\xC3\x89t\xC3\xA9.txt", "z.txt"}, {"z.txt", "\xC3\x89t\xC3\xA9.txt"}},
        {{"X.txt", "x.txt", "X.TXT"}, {"X.txt", "x.txt", "X.TXT"}}, // equal keys keep their order
    };
    for (const Case& c : cases) {
        std::vector<FileDiffEntry> entries;
        for (const std::string& p : c.in) entries.push_back({.path = p});
        sort_by_path_order(entries);
        EXPECT_EQ(paths_of(entries), c.sorted) << ::testing::PrintToString(c.in);
    }
}

TEST(ArchiveCompare, SizesThenRecordedCrcsWithSideAsCopiesAndRules) {
    TempTree a;
    write_bytes(a.path(".gitignore"), "*.log\n");
    write_bytes(a.path("same.txt"), "12345");
    write_bytes(a.path("edited.txt"), "12345"); // the archive's copy: "12945", the same size
    write_bytes(a.path("no crc.txt"), "12345");
    write_bytes(a.path("changed.txt"), "12345");
    write_bytes(a.path("bin.dat"), std::string("\0\0\0", 3));
    write_bytes(a.path("gone.txt"), "abc");
    write_bytes(a.path("old.log"), "abcd");
    write_bytes(a.path("empty"), "");

    // The zip's listing, built by hand: what the archive holds, with its uncompressed sizes and
    // recorded CRC-32s, and the first bytes of the files only it has.
    const auto crc = [](std::string_view bytes) {
        return static_cast<u32>(
            crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    };
    std::filesystem::path asked;
    std::vector<std::string> sampled;
    const ArchiveReading zip{
        .list =
            [&](const std::filesystem::path& p) {
                asked = p;
                return ArchiveListing{
                    .tree = Node("", 0, true, 0,
                                 {Node(".gitignore", 6, false, 0), Node("same.txt", 5, false, 0),
                                  Node("edited.txt", 5, false, 0), Node("no crc.txt", 5, false, 0),
                                  Node("changed.txt", 9, false, 0), Node("bin.dat", 4, false, 0),
                                  Node("empty", 0, false, 0), Node("new.bin", 10, false, 0),
                                  Node("new.txt", 4, false, 0), Node("lost.txt", 3, false, 0),
                                  Node("build.log", 2, false, 0),
                                  Node("sub", 7, true, 0,
                                       {Node(".gitignore", 4, false, 0),
                                        Node("x.tmp", 3, false, 0)})}),
                    .crc32 = {{".gitignore", crc("*.log\n")},
                              {"same.txt", crc("12345")},
                              {"edited.txt", crc("12945")},
                              {"empty", 0}}};
            },
        .sample =
            [&](const std::filesystem::path& p, const std::vector<std::string>& paths,
                std::size_t bytes) {
                EXPECT_EQ(p, a.root / "v2.zip");
                EXPECT_EQ(bytes, text_sample_bytes);
                sampled = paths;
                std::vector<std::optional<std::string>> out;
                for (const std::string& path : paths) {
                    if (path == "new.bin") out.emplace_back(std::string("\x7f""ELF\0\0", 6));
                    else if (path == "lost.txt") out.emplace_back(std::nullopt);
                    else out.emplace_back(std::string("text"));
                }
                return out;
            }};
    JobProgress progress;
    CompareMsg msg;
    run_archive_compare(a.root, a.root / "v2.zip", zip, progress, msg);
    EXPECT_EQ(asked, a.root / "v2.zip");
    EXPECT_TRUE(progress.done.load());
    const std::vector<FileDiffEntry> want = {
        {"bin.dat", 3, 4, false, false, ChangeKind::Modified}, // side A's copy is binary
        {"build.log", 0, 2, true, true, ChangeKind::Added},    // side A's rules, any kind
        {"changed.txt", 5, 9, true, false, ChangeKind::Modified},
        {"edited.txt", 5, 5, true, false, ChangeKind::Modified}, // its CRC-32 is not the zip's
        {"gone.txt", 3, 0, true, false, ChangeKind::Removed},
        {"lost.txt", 0, 3, false, false, ChangeKind::Added}, // its bytes cannot be read
        {"new.bin", 0, 10, false, false, ChangeKind::Added}, // its first bytes are binary
        {"new.txt", 0, 4, true, false, ChangeKind::Added},
        {"old.log", 4, 0, true, true, ChangeKind::Removed},
        {"sub/.gitignore", 0, 4, true, false, ChangeKind::Added}, // the zip has no rules
        {"sub/x.tmp", 0, 3, true, false, ChangeKind::Added},
    };
    EXPECT_EQ(msg.entries, want);
    // Only the files only the zip has are sampled, each once.
    std::sort(sampled.begin(), sampled.end());
    EXPECT_EQ(sampled, (std::vector<std::string>{"build.log", "lost.txt", "new.bin", "new.txt",
                                                 "sub/.gitignore", "sub/x.tmp"}));
}

TEST(ArchiveCompare, AnUnreadableZipListsEveryReferenceFileAsRemoved) {
    TempTree a{{"x.txt", 3}, {"d/y.txt", 4}};
    ArchiveCompareJob job =
        spawn_archive_compare(a.root, a.root / "broken.zip",
                              {.list = [](const std::filesystem::path&) {
                                   return ArchiveListing{.tree = Node("", 0, true, 0), .crc32 = {}};
                               },
                               .sample = {}});
    Recv<CompareMsg> got = job.rx.recv();
    ASSERT_EQ(got.status, RecvStatus::Message);
    EXPECT_EQ(paths_of(got.value->entries), (std::vector<std::string>{"d/y.txt", "x.txt"}));
    for (const FileDiffEntry& e : got.value->entries) EXPECT_EQ(e.kind, ChangeKind::Removed);
    EXPECT_EQ(job.rx.recv().status, RecvStatus::Closed);
}
