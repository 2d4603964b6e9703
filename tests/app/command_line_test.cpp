/*
 * Runs argument lists through the parser and compares the kind, path and folder pair that come
 * out, then samples the application icon's pixels. The arguments name real files and folders in a
 * temporary tree, because whether a path exists changes the result. One test also moves the
 * working folder, against which relative arguments are resolved.
 */
#include "app/app_icon.hpp"
#include "app/command_line.hpp"
#include "support/temp_tree.hpp"

#include <gtest/gtest.h>

using namespace twk;

TEST(CommandLine, TheFirstArgumentDecides) {
    test::TempTree t{{"a/", 0}, {"b/", 0}, {"c/", 0}, {"file.txt", 3}};
    std::string a = t.path("a").string(), b = t.path("b").string(), c = t.path("c").string();
    std::string file = t.path("file.txt").string(), gone = t.path("gone").string();
    using K = CommandLine::Kind;
    struct Case {
        std::vector<std::string> args;
        K kind;
        std::optional<std::string> path;
        bool compare;
    } cases[] = {
        {{}, K::Window, std::nullopt, false},
        {{"--check-update", "x", "y"}, K::CheckUpdate, std::nullopt, false},
        {{"--dups", a, "5"}, K::Dups, std::nullopt, false},
        {{"--compare", a, b}, K::Window, std::nullopt, true},
        {{"--compare", a, b, c}, K::Window, std::nullopt, false}, // "--compare" is taken as a path
        {{"--compare", a, gone}, K::Window, std::nullopt, false},
        {{a + "/"}, K::Window, a, false},
        {{file, "ignored"}, K::Window, file, false},
        {{gone}, K::Window, std::nullopt, false},
        {{"/"}, K::Window, "/", false},
    };
    for (const Case& cs : cases) {
        CommandLine cl = parse_command_line(cs.args);
        EXPECT_EQ(cl.kind, cs.kind);
        // Turned into an optional string so that a missing path compares equal to the table's
        // empty entry.
        EXPECT_EQ(cl.request.path ? std::optional<std::string>(cl.request.path->string())
                                  : std::nullopt,
                  cs.path);
        EXPECT_EQ(cl.request.compare.has_value(), cs.compare);
    }
    // The table does not look at `rest`, which must hold the arguments after the flag without the
    // flag itself.
    CommandLine dups = parse_command_line({"--dups", a, "5"});
    EXPECT_EQ(dups.rest, (std::vector<std::string>{a, "5"}));
    CommandLine cmp = parse_command_line({"--compare", a + "/", b});
    // The trailing slash is dropped from a comparison side just as from a single path.
    EXPECT_EQ(cmp.request.compare->first, std::filesystem::path(a));
}

TEST(CommandLine, FoldersAreMadeAbsoluteAndATildeIsOnlyAName) {
    test::TempTree t{{"sub/inner/", 0}, {"~/", 0}};
    // The temporary folder may itself be reached through a link, so expected paths are built from
    // its resolved form.
    std::filesystem::path real = std::filesystem::canonical(t.root);
    std::filesystem::create_directory_symlink(real / "sub" / "inner", real / "link");
    // The working folder belongs to the whole process, so the old one is kept to be put back after
    // the last check.
    std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(real);
    struct Case {
        std::vector<std::string> args;
        std::filesystem::path path;
    } cases[] = {
        {{"."}, real},
        {{"./sub/"}, real / "sub"},
        {{"sub//inner/."}, real / "sub" / "inner"},
        {{"~"}, real / "~"},         // the shell expands "~"; here it is a folder of that name
        {{"link/.."}, real / "sub"}, // ".." of a link is the parent on disk
    };
    // Folding "link/.." as plain text would give the root, but the link leads to `sub/inner`,
    // whose parent is `sub`.
    for (const Case& c : cases) {
        CommandLine cl = parse_command_line(c.args);
        EXPECT_EQ(cl.request.path, c.path) << c.args[0];
    }
    CommandLine cmp = parse_command_line({"--compare", ".", "sub"});
    ASSERT_TRUE(cmp.request.compare);
    EXPECT_EQ(cmp.request.compare->first, real);
    EXPECT_EQ(cmp.request.compare->second, real / "sub");
    std::filesystem::current_path(was);
}

TEST(AppIcon, PixelsAtKnownPoints) {
    std::vector<u8> px = app_icon();
    ASSERT_EQ(px.size(), 256u * 256 * 4);
    // Rows of 256 pixels with 4 bytes each: (128, 10) starts at byte (10 * 256 + 128) * 4 = 10752.
    auto at = [&](int x, int y) {
        const u8* p = &px[(static_cast<std::size_t>(y) * 256 + x) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(at(128, 128), (std::array<int, 4>{40, 44, 52, 255}));
    EXPECT_EQ(at(60, 110), (std::array<int, 4>{78, 121, 167, 255}));
    EXPECT_EQ(at(30, 80), (std::array<int, 4>{106, 142, 181, 255}));
    EXPECT_EQ(at(90, 40), (std::array<int, 4>{244, 160, 76, 255}));
    // Tests the fourth byte alone, so the colour of this transparent point does not matter.
    EXPECT_EQ(at(128, 10)[3], 0);
    for (auto [x, y] : {std::pair{0, 0}, {255, 0}, {0, 255}, {255, 255}})
        EXPECT_EQ(at(x, y), (std::array<int, 4>{0, 0, 0, 0}));
}
