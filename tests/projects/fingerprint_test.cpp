// Fingerprints of version folders and their similarity.
#include "projects/fingerprint.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace twk;

namespace {

// The size defaults to 1, so files given by name alone differ only by name, and two equal entries
// such as {"d"}, {"d"} fall on one key with count 2.
struct F {
    std::string name;
    u64 size = 1;
};

Node tree_of(const std::vector<F>& files) {
    Node root("v", 0, true, 0);
    for (const F& f : files) root.children.emplace_back(f.name, f.size, false, 0);
    return root;
}

Fingerprint fp(const std::vector<F>& files) {
    return fingerprint_of(tree_of(files));
}

// `n` files named "{prefix}{i}".
std::vector<F> many(const std::string& prefix, int n) {
    std::vector<F> out;
    for (int i = 0; i < n; ++i) out.push_back({prefix + std::to_string(i)});
    return out;
}

std::vector<F> join(std::vector<F> a, const std::vector<F>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(Fingerprint, CountsFilesByLoweredNameAndSizeAtAnyDepth) {
    // "A.TXT" one level down lowers to the same key as the root's "a.txt" of size 5, which gives
    // that key its count of 2. The empty folder "deeper" must add nothing.
    Node sub("sub", 0, true, 0, {Node("A.TXT", 5, false, 0), Node("deeper", 0, true, 0)});
    Node root("v", 0, true, 0, {Node("a.txt", 5, false, 0), std::move(sub)});
    root.children.emplace_back("a.txt", 6, false, 0);
    root.children.emplace_back("\xC3\x89.txt", 5, false, 0); // É is not an ASCII letter
    root.children.emplace_back("\xC3\xA9.txt", 5, false, 0);
    // The byte 0xFF is never valid UTF-8, so this name goes in through set_entry_name instead of
    // the constructor.
    Node raw("", 5, false, 0);
    set_entry_name(raw, "x\xff");
    root.children.push_back(std::move(raw));
    const Fingerprint f = fingerprint_of(root);
    // Six files but five keys: only the two "a.txt" files of size 5 merge. The folders "v", "sub"
    // and "deeper" are not counted.
    EXPECT_EQ(f.total, 6u);
    ASSERT_EQ(f.counts.size(), 5u);
    auto count_of = [&](std::string_view name, u64 size) -> u32 {
        const u64 key = fingerprint_key(name, size);
        for (const auto& [k, c] : f.counts)
            if (k == key) return c;
        return 0;
    };
    EXPECT_EQ(count_of("a.txt", 5), 2u);
    EXPECT_EQ(count_of("a.txt", 6), 1u);
    EXPECT_EQ(count_of("\xC3\x89.txt", 5), 1u);
    EXPECT_EQ(count_of("\xC3\xA9.txt", 5), 1u);
    EXPECT_EQ(count_of("x\xff", 5), 1u); // the name on disk, not its text
    // Pairs compare by key first, so this asks for ascending keys, whatever the order of the files
    // in the tree.
    EXPECT_TRUE(std::is_sorted(f.counts.begin(), f.counts.end()));
    EXPECT_EQ(fingerprint_of(Node("empty", 0, true, 0)), Fingerprint{});
}

TEST(Fingerprint, SimilarityTable) {
    const std::vector<F> twenty = many("c", 20);
    struct Case {
        const char* what;
        std::vector<F> a, b;
        float expected;
    };
    const Case cases[] = {
        {"identical", twenty, twenty, 1.0f},
        {"all of one in the other", many("c", 5), twenty, 1.0f},
        {"nothing in common", many("a", 3), many("b", 3), 0.0f},
        {"one side empty", {}, twenty, 0.0f},
        {"both empty", {}, {}, 0.0f},
        {"18 of 20", twenty, join(many("c", 18), many("x", 2)), 0.9f},
        {"17 of 20", twenty, join(many("c", 17), many("x", 3)), 0.85f},
        {"the smaller count per key",
         {{"d"}, {"d"}, {"d"}, {"e"}},
         {{"d"}, {"e"}, {"e"}},
         2.0f / 3},
        {"sizes tell files apart", {{"d", 1}, {"e", 2}}, {{"d", 1}, {"e", 3}}, 0.5f},
        // Far fewer keys on one side: the lookups go the other way, the answer does not change.
        {"a few against many", join(many("c", 2), many("q", 1)), many("c", 400), 2.0f / 3},
    };
    // The expected value is the shared count over the smaller total. For d×3, e×1 against d×1, e×2
    // the shared count is 1 + 1 = 2 and the smaller side has 3 files, so 2/3. An empty side gives
    // 0, even against another empty one.
    for (const Case& c : cases) {
        const Fingerprint a = fp(c.a), b = fp(c.b);
        EXPECT_EQ(fingerprint_similarity(a, b), c.expected) << c.what;
        // Swapping the sides must give exactly the same float, whichever side is the smaller.
        EXPECT_EQ(fingerprint_similarity(b, a), c.expected) << c.what;
    }
}
