// The Git panel's texts and rows, and the size colour it shares with the chart.
#include "git/git_panel_rows.hpp"
#include "scan/sunburst.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace twk;

namespace {
constexpr Rgba green{68, 184, 112, 255}, amber{232, 166, 55, 255}, red{224, 72, 72, 255};
constexpr u64 max64 = std::numeric_limits<u64>::max();
} // namespace

// Amber begins at three quarters of the limit and red at the limit itself. For 100 MiB, 3 ×
// 104,857,600 / 4 = 78,643,200, and each boundary is tested with the value one below it. With a
// limit of 0 taken as 1 the quarter rounds down to 0, so even size 0 is amber.
TEST(GitPanelRows, SizeColourAgainstTheLimit) {
    struct Case {
        u64 size, limit;
        Rgba colour;
    } cases[] = {
        {78'643'199, default_git_size_limit, green},
        {78'643'200, default_git_size_limit, amber},
        {104'857'599, default_git_size_limit, amber},
        {104'857'600, default_git_size_limit, red},
        // 5 GB: 3 × L still fits, q = 4,026,531,840.
        {4'026'531'839, 5'368'709'120, green},
        {4'026'531'840, 5'368'709'120, amber},
        // Near the top of the range 3 × L saturates: q = max >> 2.
        {(max64 >> 2) - 1, max64 - 10, green},
        {max64 >> 2, max64 - 10, amber},
        {max64 - 10, max64 - 10, red},
        // A limit of 0 counts as 1.
        {0, 0, amber},
        {1, 0, red},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(git_size_color(c.size, c.limit), c.colour) << c.size << " / " << c.limit;
        // The chart paints the same colour.
        SunburstSegment seg{.size = c.size};
        EXPECT_EQ(sector_mode_color(ChartMode::Git, seg, {}, c.limit), c.colour) << c.size;
    }
}

// Fractions are cut off, not rounded, and negative time counts as 0. Minutes are not carried into
// hours: 3725 = 62 × 60 + 5 shows as 62m 05s.
TEST(GitPanelRows, ElapsedTime) {
    struct Case {
        double seconds;
        u64 whole;
        const char* note;
    } cases[] = {
        {0, 0, "elapsed 0s · Tarnwick stays usable while Git works"},
        {-3, 0, "elapsed 0s · Tarnwick stays usable while Git works"},
        {59.99, 59, "elapsed 59s · Tarnwick stays usable while Git works"},
        {60, 60, "elapsed 1m 00s · Tarnwick stays usable while Git works"},
        {61, 61, "elapsed 1m 01s · Tarnwick stays usable while Git works"},
        {65.5, 65, "elapsed 1m 05s · Tarnwick stays usable while Git works"},
        {3725, 3725, "elapsed 62m 05s · Tarnwick stays usable while Git works"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(git_elapsed_seconds(c.seconds), c.whole) << c.seconds;
        EXPECT_EQ(git_running_note(c.seconds), c.note) << c.seconds;
    }
    // Converting a double outside the integer's range is undefined in C++, so too large a value
    // has to be capped and NaN turned into 0 before the conversion.
    EXPECT_EQ(git_elapsed_seconds(1e30), max64);
    EXPECT_EQ(git_elapsed_seconds(std::numeric_limits<double>::quiet_NaN()), 0u);
}

TEST(GitPanelRows, CountsAndTheRowsShown) {
    GitAnalysis a;
    // Sizes fall by one from 104,857,610, so entries 0 to 10 are at least 104,857,600, which gives
    // 11. The list is already largest first, as the job delivers it.
    for (u64 i = 0; i < 600; ++i)
        a.changes.push_back({.path = "f" + std::to_string(i),
                             .index_path = {0, static_cast<u32>(i)},
                             .size = 104'857'610 - i,
                             .kind = ChangeKind::Added});
    a.uncommitted = 1234;
    // Ten entries over 100 MiB and one exactly at it.
    EXPECT_EQ(git_over_limit(a, 104'857'600), 11u);
    // One byte more than the largest entry, so none reaches the limit.
    EXPECT_EQ(git_over_limit(a, 104'857'611), 0u);
    EXPECT_EQ(git_counts_text(a.uncommitted, 11),
              "1,234 uncommitted file(s) · 11 at/over the limit");
    EXPECT_EQ(git_counts_text(0, 0), "0 uncommitted file(s) · 0 at/over the limit");
    // The span looks into a.changes without copying, so it must not be used after the resize
    // below. It stops at 500 entries, while the counts still cover all of them.
    std::span<const GitChange> shown = git_listed_changes(a);
    ASSERT_EQ(shown.size(), 500u);
    EXPECT_EQ(shown.back().path, "f499");
    a.changes.resize(3);
    EXPECT_EQ(git_listed_changes(a).size(), 3u);
}

TEST(GitPanelRows, RowTextsAndTarget) {
    struct Case {
        ChangeKind kind;
        const char* mark;
    } marks[] = {{ChangeKind::Added, "?"},
                 {ChangeKind::Removed, "\u2212"},
                 {ChangeKind::Modified, "M"},
                 {ChangeKind::Same, "M"}};
    // Same has no mark of its own and falls back to M.
    for (const Case& c : marks) EXPECT_EQ(git_change_mark(c.kind), std::string(c.mark));

    const std::string long_path = "very/long/folder/names/that/go/on/and/on/file.txt";
    GitChange deep{.path = long_path, .index_path = {3, 1, 4}};
    // A long path loses its beginning, so the file name stays readable: three dots and the last 41
    // characters.
    EXPECT_EQ(git_row_path(deep), "..." + long_path.substr(long_path.size() - 41));
    EXPECT_EQ(git_row_path({.path = "short.txt"}), "short.txt");
    // A line break cannot cut a name short or pass it for another: every control character
    // shows as one replacement glyph, and the cut counts it as one.
    EXPECT_EQ(git_row_path({.path = "new\nline.txt"}), "new\uFFFDline.txt");
    // Each glyph takes three bytes in UTF-8. Forty of them and the x make 41 characters, so a cut
    // that counted bytes would keep far fewer.
    std::string glyphs;
    for (int i = 0; i < 40; ++i) glyphs += "\uFFFD";
    EXPECT_EQ(git_row_path({.path = "d/" + std::string(40, '\t') + "x"}), "..." + glyphs + "x");
    // The target is the parent: the index path without its last step. A file directly under the
    // root gives the empty path, and an empty path stays empty since there is no step to remove.
    EXPECT_EQ(git_row_folder(deep), (IndexPath{3, 1}));
    EXPECT_EQ(git_row_folder({.index_path = {7}}), IndexPath{});
    EXPECT_EQ(git_row_folder({}), IndexPath{});
}

TEST(GitPanelRows, FolderLineAndAzureNote) {
    EXPECT_EQ(git_folder_line("/home/me/repo"), "in  /home/me/repo");
    const std::string deep = "/" + std::string(60, 'd');
    // The path has 61 characters and is cut to three dots and its last 49.
    EXPECT_EQ(git_folder_line(deep), "in  ..." + std::string(49, 'd'));

    GitAnalysis azure{.is_azure = true};
    GitAnalysis failed_azure{.error = "Git could not read the repository status.",
                             .is_azure = true};
    EXPECT_TRUE(git_shows_azure_note(GitState{GitDone{"/r", azure}}));
    // The note depends on the remote, not on success, so it shows beside an error as well.
    EXPECT_TRUE(git_shows_azure_note(GitState{GitDone{"/r", failed_azure}}));
    EXPECT_FALSE(git_shows_azure_note(GitState{GitDone{"/r", {}}}));
    // While a job runs there is no analysis to read the flag from, so the note stays hidden,
    // though the folder is already known.
    EXPECT_FALSE(git_shows_azure_note(GitState{GitRunning{{}, "/r", 0}}));
    EXPECT_FALSE(git_shows_azure_note(GitState{}));
    EXPECT_EQ(*git_folder(GitState{GitRunning{{}, "/r", 0}}), "/r");
    // Without a running or finished job there is no folder, and callers must test for null before
    // reading it.
    EXPECT_EQ(git_folder(GitState{}), nullptr);
}
