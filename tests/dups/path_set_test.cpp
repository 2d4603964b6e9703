/*
 * Checks the text-level path helpers and the folder set built on them, using plain strings with no
 * disk access. Both tests turn on whole path components: a folder contains itself and what lies
 * below it, but not a sibling whose name merely begins the same way.
 */
#include "dups/path_set.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace twk;

TEST(PathTexts, ComponentWiseTestsOnTexts) {
    EXPECT_EQ(normal_path_text("/a//b/"), "/a/b");
    EXPECT_EQ(normal_path_text("//"), "/");
    EXPECT_EQ(normal_path_text("a"), "a");

    struct Within {
        const char* p;
        const char* folder;
        bool within;
    };
    // "/ab" against "/a" catches a bare prefix test, "/x" in "/" catches code that appends a slash
    // to the root, and "/A/b" shows that case counts.
    for (const Within& c : std::vector<Within>{{"/a/b", "/a", true},
                                               {"/a", "/a", true},
                                               {"/ab", "/a", false},
                                               {"/a", "/a/b", false},
                                               {"/x", "/", true},
                                               {"/A/b", "/a", false}})
        EXPECT_EQ(text_within(c.p, c.folder), c.within) << c.p << " in " << c.folder;

    // Component order: "a" ends before "a-b" begins to differ, as a shorter name sorts first.
    struct Before {
        const char* a;
        const char* b;
    };
    for (const Before& c : std::vector<Before>{{"/w/a/b", "/w/a-b"},
                                               {"/d/work/game", "/e/backup"},
                                               {"/a", "/a/b"},
                                               {"/B", "/a"},
                                               {"/a/x", "/a\xc3\xa9"}}) {
        // Both directions are checked because an order that answered true both ways would break
        // sorting.
        EXPECT_TRUE(text_before(c.a, c.b)) << c.a << " < " << c.b;
        EXPECT_FALSE(text_before(c.b, c.a)) << c.b << " < " << c.a;
    }
    EXPECT_FALSE(text_before("/a", "/a"));
}

TEST(PathTexts, FolderSetAnswersForAFolderAndWhatLiesInside) {
    FolderSet set;
    EXPECT_FALSE(set.covers("/w"));
    // The doubled and trailing slashes must vanish on insertion, or the lookups below would miss.
    set.insert("/w/P1/");
    set.insert("/w//P2");
    EXPECT_TRUE(set.covers("/w/P1"));
    EXPECT_TRUE(set.covers("/w/P2/src/a.c"));
    EXPECT_FALSE(set.covers("/w/P10"));
    EXPECT_FALSE(set.covers("/w"));
    // Unlike covers, this question is strict: a folder is not its own ancestor, and the root below
    // follows the same rule.
    EXPECT_FALSE(set.has_ancestor_of("/w/P1"));
    EXPECT_TRUE(set.has_ancestor_of("/w/P1/x"));

    FolderSet root;
    root.insert("/");
    EXPECT_TRUE(root.has_ancestor_of("/x"));
    EXPECT_FALSE(root.has_ancestor_of("/"));
    EXPECT_TRUE(root.covers("/"));
}
