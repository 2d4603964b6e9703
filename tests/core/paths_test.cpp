/*
 * Tables of inputs and results for the path helpers: shortening and naming paths for display,
 * joining, comparing, and reducing a list of root locations. Many helpers take a PathStyle, so
 * Windows rules can be checked on another system; where it is left out the host's rules apply, and
 * the expectations here are those of a POSIX host. Comparisons go by whole components rather than
 * by characters. Whether case counts depends on both the helper and the style.
 */
#include "core/paths.hpp"
#include "scan/scan.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace twk;
using W = PathStyle;

// Trailing separators are dropped before the last segment is taken. A path made only of separators
// has no segment and comes back whole.
TEST(LastPathSegment, WindowsAndHostRules) {
    EXPECT_EQ(last_path_segment("C:\\", W::Windows), "C:");
    EXPECT_EQ(last_path_segment("C:\\Users\\user\\", W::Windows), "user");
    EXPECT_EQ(last_path_segment("\\\\", W::Windows), "\\\\");
    EXPECT_EQ(last_path_segment("", W::Windows), "");
    EXPECT_EQ(last_path_segment("/home/user/"), "user");
    EXPECT_EQ(last_path_segment("/"), "/");
    // On the host a backslash is part of a name.
    EXPECT_EQ(last_path_segment("/data/a\\b"), "a\\b");
}

// Leading parts are kept while they fit, then come the dots and the file name. At limit 30 the
// result has 28 characters, and adding Documents would pass the limit. At 20 only the drive fits,
// for 17 characters. At 14 not even that fits, so the dots are followed by the last 13 characters
// of the path.
TEST(ShortenPath, Table) {
    const char* report = "C:\\Users\\user\\Documents\\Projects\\report.txt";
    struct Case {
        const char* path;
        std::size_t limit;
        PathStyle style;
        const char* want;
    } cases[] = {
        {report, 30, W::Windows, "C:\\Users\\user\\...\\report.txt"},
        {report, 20, W::Windows, "C:\\...\\report.txt"},
        {report, 14, W::Windows, "...ts\\report.txt"},
        {report, 100, W::Windows, report},
        {"/home/user/a/b/c/file.txt", 16, W::Posix, "/.../file.txt"},
        {"/home/user/a/b/c/file.txt", 21, W::Posix, "home/.../file.txt"},
        // Leading separators add nothing while the head is empty.
        {"\\\\server\\share\\folder\\sub\\deep\\file.txt", 30, W::Windows,
         "server\\share\\...\\file.txt"},
        // Fewer than three parts.
        {"averyveryverylongname/x", 10, W::Posix, "...ongname/x"},
        // Limits below the margins never wrap around.
        {"abc/def/ghi", 2, W::Posix, "...i"},
        {"abc/def/ghi", 0, W::Posix, "..."},
        {"abc/def/ghi", 5, W::Posix, ".../ghi"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shorten_path(c.path, c.limit, c.style), c.want) << c.path << " " << c.limit;
}

// A leading slash in the second argument must not count as a root: joining "/x" with the standard
// path operator would throw the base away.
TEST(JoinSlashPath, SkipsEmptyPieces) {
    EXPECT_EQ(join_slash_path("/base", "a//b/"), std::filesystem::path("/base/a/b"));
    EXPECT_EQ(join_slash_path("/base", "/x"), std::filesystem::path("/base/x"));
    EXPECT_EQ(join_slash_path("/base", ""), std::filesystem::path("/base"));
}

// Case counts even in Windows style, unlike in path_starts_with_ci. Both slashes separate there,
// while in POSIX style a backslash is an ordinary character.
TEST(PathsEqual, ComponentWise) {
    struct Case {
        const char* a;
        const char* b;
        PathStyle style;
        bool equal;
    } cases[] = {
        {"C:\\a\\b\\", "C:/a/b", W::Windows, true},
        {"C:\\x\\A", "C:\\x\\a", W::Windows, false},
        {"C:\\a\\.\\b", "C:\\a\\b", W::Windows, true},
        {"/a//b/", "/a/b", W::Posix, true},
        {"/a/./b", "/a/b", W::Posix, true},
        {"./a", "a", W::Posix, false}, // a leading "." stays
        {"a", "/a", W::Posix, false},
        {"/a/../b", "/b", W::Posix, false}, // ".." is not resolved
        {"/A", "/a", W::Posix, false},
        {"/a\\b", "/a/b", W::Posix, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(paths_equal(c.a, c.b, c.style), c.equal) << c.a << " " << c.b;
}

// A prefix must end at a component boundary, so "C:\\Data" does not cover "C:\\Database", and a
// path is a prefix of itself. Windows style ignores ASCII case.
TEST(PathStartsWithCi, ComponentWisePrefix) {
    struct Case {
        const char* path;
        const char* prefix;
        PathStyle style;
        bool starts;
    } cases[] = {
        {"C:\\Database", "C:\\Data", W::Windows, false},
        {"C:\\Data", "C:\\Data\\x", W::Windows, false},
        {"C:\\Data", "c:\\DATA\\", W::Windows, true},
        {"c:\\data\\Photos", "C:\\Data", W::Windows, true},
        {"C:\\DATA", "C:\\Data", W::Windows, true},
        {"\\\\server\\share\\x", "\\\\SERVER\\share", W::Windows, true},
        {"C:\\\xC3\xA9", "C:\\\xC3\x89", W::Windows, false}, // only ASCII folds
        {"/data/photos", "/data", W::Posix, true},
        {"/database", "/data", W::Posix, false},
        {"/Data/x", "/data", W::Posix, false}, // the host compares exactly
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_starts_with_ci(c.path, c.prefix, c.style), c.starts)
            << c.path << " " << c.prefix;
}

TEST(NormalizeRoots, DropsDuplicatesAndNestedLocations) {
    // "D:\\a\\b" lies inside "d:\\A" once case is ignored. Of the two spellings of the C drive the
    // first one stays. The list is changed in place and does not keep its input order.
    std::vector<std::filesystem::path> win = {"D:\\a\\b", "d:\\A", "C:\\", "c:\\"};
    normalize_roots(win, W::Windows);
    EXPECT_EQ(win, (std::vector<std::filesystem::path>{"C:\\", "d:\\A"}));

    // "/home/" repeats "/home" and "/srv/a/b" lies inside "/srv/a", so both go. "/Home/x" stays
    // because case counts on the host, and "/srv/ab" is only a neighbour of "/srv/a".
    std::vector<std::filesystem::path> host = {"/srv/a/b", "/home",  "/srv/a",
                                               "/Home/x",  "/home/", "/srv/ab"};
    normalize_roots(host);
    EXPECT_EQ(host, (std::vector<std::filesystem::path>{"/home", "/srv/a", "/Home/x", "/srv/ab"}));
}

// A final ".." names no file, so the whole path is returned. The result is valid UTF-8 text: the
// stray byte FF becomes the replacement character, EF BF BD.
TEST(FileNameOrPath, LastNormalComponentElseWholePath) {
    EXPECT_EQ(file_name_or_path("/home/user/notes.txt"), "notes.txt");
    EXPECT_EQ(file_name_or_path("/home/user/"), "user");
    EXPECT_EQ(file_name_or_path("/"), "/");
    EXPECT_EQ(file_name_or_path("a/.."), "a/..");
    EXPECT_EQ(file_name_or_path(std::filesystem::path("bad\xFFname")), "bad\xEF\xBF\xBDname");
}

TEST(AppDataDir, IsTarnwickInsideTheDataHome) {
    // The variable must be set for the test run, otherwise the test fails here; building a path
    // from a null pointer would be undefined.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    ASSERT_TRUE(xdg);
    EXPECT_EQ(app_data_dir(), std::filesystem::path(xdg) / "Tarnwick");
}
