/*
 * Pins down how scan snapshots are named and stored on disk: the hash key of a root path, the file
 * names built from it, and the byte layouts of the index, the node tree and the snapshot file.
 * Layout tests compare encoder output with hand-built bytes, then decode it and expect an equal
 * value back. The rest feed cut, altered or oversized input to the decoders and check for the
 * exact error where it matters. Byte offsets written into these tests follow the layouts, so a
 * format change has to be carried through both.
 */
#include "core/paths.hpp"
#include "scan/snapshot_files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace twk;
using binrec::BinError;

namespace {
Node file(std::string name, u64 size, u64 mtime = 0) {
    return Node(std::move(name), size, false, mtime);
}

// Folder sizes are the sums of their children (30 + 20 = 50, 50 + 10 = 60) and folder times are
// the newest below them. The accented name takes more bytes than characters, so a length counted
// in characters would break the round trip.
SnapFile sample_snapshot() {
    Node docs("docs", 50, true, 1'600'000'100,
              {file("a.txt", 30, 1'600'000'100), file("\xC3\xA9t\xC3\xA9.txt", 20, 7)});
    Node root("/data", 60, true, 1'600'000'100, {std::move(docs), file("c.bin", 10, 0)});
    return SnapFile{"/data", 1'700'000'000, std::move(root)};
}

// Least significant byte first, whatever the host's byte order: 0x0102 gives 02 01 and six zeros.
// Expected bytes built with this stay independent of the encoder being tested.
std::vector<u8> le64(u64 v) {
    std::vector<u8> b(8);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<u8>(v >> (8 * i));
    return b;
}
} // namespace

TEST(RootKey, SipHash13OfTheExactTextAndFF) {
    EXPECT_EQ(root_key("C:\\"), "35f3921ad5715bfd");
    EXPECT_EQ(snap_index_path("C:\\")->filename(), "idx_35f3921ad5715bfd.bin");
    // No folding or normalisation: three texts, three histories.
    std::string a = root_key("C:\\Data"), b = root_key("C:\\Data\\"), c = root_key("c:\\data");
    // Case and a trailing separator both change the key, so a caller has to pass the same spelling
    // each time to reach the same history.
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(b, c);
    EXPECT_EQ(root_key("/data").size(), 16u);
}

TEST(RootKey, KnownValuesOfTextsOfOneBlockAndMore) {
    // Worked out with a separate SipHash-1-3, checked against the published SipHash vectors
    // with the round counts changed; the lengths include the 0xFF byte.
    struct Case {
        const char* text;
        const char* key;
    } cases[] = {
        {"C:\\Data", "5e7eff661411c0e7"},                 // 8 bytes: one block
        {"/data/x", "221236641be2b210"},                  // 8
        {"/home/user", "84f31548a243603f"},               // 11: a block and 3
        {"/home/user/Pictures/2024", "1806bae9d520b9da"}, // 25: three and 1
        {"D:\\\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE\\\xD0\xBB\xD0\xB5\xD1\x82\xD0\xBE 2023",
         "0af6e5416afeb87c"}, // 26, not ASCII
    };
    // The text is streamed into the failure message because the loop would otherwise not show
    // which case broke.
    for (const Case& c : cases) EXPECT_EQ(root_key(c.text), c.key) << c.text;
}

TEST(SnapshotPaths, LiveDirectlyInTheDataFolder) {
    std::filesystem::path dir = *app_data_dir();
    std::string key = root_key("/data");
    EXPECT_EQ(*snap_index_path("/data"), dir / ("idx_" + key + ".bin"));
    EXPECT_EQ(*snap_file_path("/data", 1'700'000'000), dir / ("snap_" + key + "_1700000000.bin"));
    EXPECT_EQ(*snap_file_path("/data", 0), dir / ("snap_" + key + "_0.bin"));
    // The older name has no time part, so it differs from the dated names although both start with
    // the same prefix and key.
    EXPECT_EQ(*legacy_snap_path("/data"), dir / ("snap_" + key + ".bin"));
}

TEST(SnapIndexLayout, ExactBytesAndTolerantOfTrailingData) {
    SnapIndex index{"C:\\", {{1'700'000'000, false}}};
    // Root length in 8 bytes, the 3 root bytes, an entry count in 8, then per entry 8 bytes of
    // time and 1 locked byte, 28 in all. The time 1,700,000,000 is 0x6553F100, hence 00 F1 53 65.
    std::vector<u8> want = {3, 0, 0, 0, 0, 0,    0,    0,    0x43, 0x3A, 0x5C, 1, 0, 0,
                            0, 0, 0, 0, 0, 0x00, 0xF1, 0x53, 0x65, 0,    0,    0, 0, 0};
    std::vector<u8> bytes = encode_snap_index(index);
    EXPECT_EQ(bytes, want);
    EXPECT_EQ(read_snap_index(bytes).value(), index);

    bytes.insert(bytes.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    EXPECT_EQ(read_snap_index(bytes).value(), index);

    SnapIndex two{"/data", {{5, true}, {9, false}}};
    // Two 8-byte counts make 16, "/data" adds 5 and each entry 9, so 39 bytes.
    EXPECT_EQ(encode_snap_index(two).size(), 16 + 5 + 9 * 2u);
    EXPECT_EQ(read_snap_index(encode_snap_index(two)).value(), two);
}

TEST(SnapIndexLayout, BadLockedByteAndEveryTruncationReadAsAbsent) {
    std::vector<u8> bytes = encode_snap_index({"C:\\", {{1'700'000'000, false}}});
    // The last byte is the locked flag of the sole entry. A value other than 0 or 1 is refused
    // rather than taken as true.
    bytes.back() = 2;
    auto bad = read_snap_index(bytes);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), BinError::InvalidBool);

    std::vector<u8> good = encode_snap_index({"/data", {{1, true}, {2, false}}});
    // Runs from empty input up to one byte short. The longest cut lacks just the final locked
    // byte, which shows that a partial last entry is not quietly dropped.
    for (std::size_t n = 0; n < good.size(); ++n) {
        std::vector<u8> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        auto r = read_snap_index(cut);
        ASSERT_FALSE(r.ok()) << n;
        EXPECT_EQ(r.error(), BinError::UnexpectedEnd) << n;
    }
}

TEST(NodeLayout, FileNodeIs33BytesPlusItsName) {
    // Name length (8), the name, size (8), is_dir (1), mtime (8) and child count (8): 33 fixed
    // bytes plus one for "a". A file still writes its child count, as zero.
    std::vector<u8> want = {1, 0, 0, 0, 0, 0, 0, 0, 0x61, 5, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(encode_node(file("a", 5)), want);
    EXPECT_EQ(want.size(), 34u);
}

TEST(NodeLayout, ChildrenFollowDepthFirstInTheirOrder) {
    Node tree("r", 3, true, 9, {Node("s", 2, true, 9, {file("x", 2, 9)}), file("y", 1, 4)});
    std::vector<u8> want;
    // Appends one node's own fields and doesn't recurse, so the order of the calls below is itself
    // the expected traversal order.
    auto node = [&](std::string_view name, u64 size, bool dir, u64 mtime, u64 kids) {
        auto add = [&](const std::vector<u8>& b) { want.insert(want.end(), b.begin(), b.end()); };
        add(le64(name.size()));
        want.insert(want.end(), name.begin(), name.end());
        add(le64(size));
        want.push_back(dir ? 1 : 0);
        add(le64(mtime));
        add(le64(kids));
    };
    // The child "x" of "s" comes before "y", the sibling of "s". A breadth-first writer would swap
    // those two and fail here.
    node("r", 3, true, 9, 2);
    node("s", 2, true, 9, 1);
    node("x", 2, false, 9, 0);
    node("y", 1, false, 4, 0);
    EXPECT_EQ(encode_node(tree), want);
    EXPECT_EQ(decode_node(want).value(), tree);
}

TEST(SnapFileLayout, RoundTripsAndEveryTruncationOrCorruptionIsAbsent) {
    SnapFile snap = sample_snapshot();
    std::vector<u8> bytes = encode_snap_file(snap);
    // root text, scanned_at, then the tree exactly as a Node alone.
    std::vector<u8> node = encode_node(snap.tree);
    ASSERT_EQ(bytes.size(), 8 + 5 + 8 + node.size());
    // The tree starts at 21: 8 for the root length, 5 for "/data", 8 for scanned_at. The size
    // assertion above has to stop the test on a mismatch, since this comparison trusts that enough
    // bytes follow.
    EXPECT_TRUE(std::equal(node.begin(), node.end(), bytes.begin() + 21));
    auto back = decode_snap_file(bytes);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), snap);
    // The node layout has no byte for kind, so a decoded tree must come back with this default.
    EXPECT_EQ(back.value().tree.kind, ChangeKind::Same);

    for (std::size_t n = 0; n < bytes.size(); ++n) {
        std::vector<u8> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_FALSE(decode_snap_file(cut).ok()) << n;
    }

    std::vector<u8> bad_dir = bytes;
    bad_dir[21 + 8 + 5 + 8] = 2; // the root's is_dir byte
    EXPECT_EQ(decode_snap_file(bad_dir).error(), BinError::InvalidBool);

    std::vector<u8> bad_name = bytes;
    bad_name[21 + 8 + 1] = 0xFF; // inside the root name "/data"
    EXPECT_EQ(decode_snap_file(bad_name).error(), BinError::InvalidUtf8);

    std::vector<u8> huge_count = bytes;
    // Sets the root's child count, bytes 51 to 58, to the largest u64. The decoder must reject it
    // against the bytes that remain instead of trying to reserve that many children.
    for (int i = 0; i < 8; ++i) huge_count[21 + 8 + 5 + 8 + 1 + 8 + i] = 0xFF;
    EXPECT_EQ(decode_snap_file(huge_count).error(), BinError::UnexpectedEnd);
}

TEST(SnapFileLayout, WideFoldersDecodeAndOverDeepTreesDoNot) {
    Node wide("/wide", 0, true, 0);
    for (int i = 0; i < 20000; ++i) wide.children.push_back(file(std::to_string(i), 1));
    wide.size = 20000;
    EXPECT_EQ(decode_node(encode_node(wide)).value(), wide);

    // The root counts as one of the folders, and the leaf file sits below the last one. Each
    // folder gets a single child, so no vector grows again after its address is taken and the
    // pointer stays valid.
    auto chain = [](std::size_t folders) {
        Node root("/deep", 1, true, 0);
        Node* at = &root;
        for (std::size_t i = 1; i < folders; ++i) {
            at->children.emplace_back("d", 1, true, 0);
            at = &at->children.back();
        }
        at->children.push_back(file("leaf", 1));
        return root;
    };
    // Checks both sides of the boundary: max_node_depth folders plus a leaf still decode, and one
    // more folder gives TooDeep.
    Node limit = chain(max_node_depth);
    EXPECT_EQ(decode_node(encode_node(limit)).value(), limit);
    auto too_deep = decode_node(encode_node(chain(max_node_depth + 1)));
    ASSERT_FALSE(too_deep.ok());
    EXPECT_EQ(too_deep.error(), BinError::TooDeep);
}

TEST(SnapshotFile, ReadFromDiskDropsTheRootTextAndMissingOrCorruptIsNothing) {
    SnapFile snap = sample_snapshot();
    std::filesystem::path p = *snap_file_path(snap.root, snap.scanned_at);
    ASSERT_TRUE(write_bin_file(p, encode_snap_file(snap)).ok()); // creates the data folder
    std::optional<StoredSnapshot> got = read_snapshot_file(p);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->scanned_at, snap.scanned_at);
    EXPECT_EQ(got->tree, snap.tree);

    std::vector<u8> cut = encode_snap_file(snap);
    // Drops the last byte of the final node's child count. The file still exists and is almost
    // whole, yet the reader must return nothing rather than a partial tree.
    cut.pop_back();
    ASSERT_TRUE(write_bin_file(p, cut).ok());
    EXPECT_FALSE(read_snapshot_file(p));
    EXPECT_FALSE(read_snapshot_file(p.parent_path() / "missing.bin"));
}

// [SECTION] hostile and damaged files

TEST(HostileSnapshot, NamesBelowTheRootThatNameNothingInsideItDoNotDecode) {
    struct Case {
        // A std::string rather than a char pointer, because the name with an embedded NUL needs
        // its explicit length of 3 to survive.
        std::string name;
        bool decodes;
    } cases[] = {
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/tmp/decoy", false},
        {"../x", false},
        {std::string("a\0b", 3), false},
        {"...", true},
        {".hidden", true},
        {"a\\b", true},
        {"\xC3\xA9t\xC3\xA9", true},
    };
    for (const Case& c : cases) {
        // As a child of the root and as a grandchild; the root itself carries a whole path.
        Node child("/data", 1, true, 0, {file(c.name, 1)});
        Node grandchild("/data", 1, true, 0, {Node("sub", 1, true, 0, {file(c.name, 1)})});
        for (const Node& tree : {child, grandchild}) {
            std::vector<u8> bytes = encode_node(tree);
            auto got = decode_node(bytes);
            EXPECT_EQ(got.ok(), c.decodes) << c.name;
            if (!c.decodes) {
                EXPECT_EQ(got.error(), BinError::InvalidName) << c.name;
            }
            binrec::Reader r(bytes);
            skip_node(r); // what the tree hash walks: the same checks
            EXPECT_EQ(r.ok(), c.decodes) << c.name;
        }
    }
    // A lone slash is accepted here because the node is the root, whose name is a path; the same
    // text below the root would contain a separator and be refused.
    EXPECT_TRUE(decode_node(encode_node(file("/", 1))).ok());
}

TEST(HostileSnapshot, WhatADecodeReservesIsBoundedByTheInputsLength) {
    // A chain of folders, each announcing as many children as the rest of the input could hold
    // by itself, then zeros that make every count look possible on its own.
    constexpr std::size_t total = 496 * 1024, depth = 256, header = 34, node_min = 33;
    std::vector<u8> bytes;
    for (std::size_t d = 0; d < depth; ++d) {
        std::vector<u8> h = le64(1);
        h.push_back('d');
        for (u8 b : le64(0)) h.push_back(b); // size
        h.push_back(1);                      // is_dir
        for (u8 b : le64(0)) h.push_back(b); // mtime
        // The first folder claims (507904 - 34) / 33 = 15390 children, which the remaining input
        // could just hold. Added over 256 levels, such claims come to about 3.9 million, so
        // checking each count on its own is not enough.
        for (u8 b : le64((total - (d + 1) * header) / node_min)) h.push_back(b);
        bytes.insert(bytes.end(), h.begin(), h.end());
    }
    bytes.resize(total, 0);

    binrec::Reader r(bytes);
    // Calls get_node directly because the partly built tree is needed after the failure, to
    // measure what was reserved on the way.
    Node partial = get_node(r);
    EXPECT_FALSE(r.ok());
    std::size_t reserved = 0;
    // Sums capacity, not size: memory set aside for children that never arrived is what this test
    // limits.
    for_each_node(partial, [&](const Node& n, u32) { reserved += n.children.capacity(); });
    // Every child takes at least node_min bytes, so no decode needs room for more.
    EXPECT_LE(reserved, total / node_min);
    EXPECT_FALSE(decode_node(bytes).ok());
}

TEST(HostileIndex, EntriesPastTheLimitAreNotRead) {
    SnapIndex many{"/data", {}};
    for (u64 i = 0; i < 300'000; ++i) many.snaps.push_back({i, false});
    auto got = read_snap_index(encode_snap_index(many));
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value().snaps.size(), index_entry_limit);
    // Entry i carries time i, so the last value shows that the first entries were kept, in order.
    EXPECT_EQ(got.value().snaps.back().scanned_at, index_entry_limit - 1);
    // The entries not read are not checked either: they count as trailing bytes.
    std::vector<u8> bytes = encode_snap_index(many);
    // This is the locked byte of entry 299,999, past the limit. The same kind of damage within the
    // limit gives InvalidBool.
    bytes.back() = 7;
    EXPECT_TRUE(read_snap_index(bytes).ok());
}
