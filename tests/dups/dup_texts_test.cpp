// The texts of the duplicate panel, results list and search pages, and the search window's
// choices, as tables of inputs and the exact texts.
#include "dups/dup_search.hpp"
#include "dups/dup_texts.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace twk;
namespace fs = std::filesystem;

// Phase 0 ignores both counters, so 7 of 9 is not shown. Phases 3, 6 and 7 share the folder text,
// which drops its counts when the total is 0, as in the rows for 3 and 7. Counts get a comma
// between thousands.
TEST(DupPanelTexts, PhaseTexts) {
    struct Case {
        u64 phase, checked, total;
        const char* text;
    };
    for (const Case& c : {
             Case{0, 7, 9, "Grouping files by size..."},
             Case{1, 1234, 50000, "Quick-scanning 1,234 / 50,000 candidates"},
             Case{2, 3, 4, "Reading & comparing 3 / 4 files"},
             Case{3, 2, 9, "Checking folders 2 / 9"},
             Case{3, 0, 0, "Checking folders..."},
             Case{6, 12, 1000000, "Checking folders 12 / 1,000,000"},
             Case{7, 5, 0, "Checking folders..."},
         })
        EXPECT_EQ(dup_panel_phase_text(c.phase, c.checked, c.total), c.text) << c.phase;
}

// The estimate is elapsed x (1 - f) / f, with its seconds cut to a whole number. It is withheld at
// 3 % and below and again from 0.999 on, so 998 of 1000 after 20 s still gives 0s (0.04 s) and 999
// gives none. A checked count beyond the total is held at a fraction of 1, and a negative elapsed
// time yields 0s.
TEST(DupPanelTexts, BarAndEstimate) {
    struct Case {
        u64 phase, checked, total;
        float elapsed;
        std::optional<float> fraction;
        std::optional<std::string> estimate;
    };
    for (const Case& c : {
             Case{0, 5, 10, 3, std::nullopt, std::nullopt},  // grouping: the endless bar
             Case{1, 3, 0, 3, std::nullopt, std::nullopt},   // nothing counted yet
             Case{1, 3, 100, 3, 0.03f, std::nullopt},        // 3 % is not past 3 %
             Case{1, 4, 100, 4, 0.04f, "about 1m 36s left"}, // 0.96 x 4 / 0.04 = 96 s
             Case{2, 1, 2, 59, 0.5f, "about 59s left"},
             Case{2, 1, 2, 60, 0.5f, "about 1m 00s left"},
             Case{2, 1, 2, 3725, 0.5f, "about 62m 05s left"},
             Case{2, 1, 2, -4, 0.5f, "about 0s left"},
             Case{3, 9, 9, 20, 1.0f, std::nullopt},  // all done, the phase not moved on yet
             Case{3, 15, 9, 20, 1.0f, std::nullopt}, // counters read a step apart
             Case{2, 998, 1000, 20, 0.998f, "about 0s left"},
             Case{2, 999, 1000, 20, 0.999f, std::nullopt},
         }) {
        const std::optional<float> f = dup_panel_fraction(c.phase, c.checked, c.total);
        // The fractions are compared exactly, with no tolerance, so the float that comes back must
        // be the very one the literal stands for.
        EXPECT_EQ(f, c.fraction) << c.phase << " " << c.checked << "/" << c.total;
        // An estimate is asked for only where there is a fraction. In the first two rows the empty
        // estimate is therefore not tested.
        if (f) {
            EXPECT_EQ(dup_panel_estimate(*f, c.elapsed), c.estimate) << c.checked;
        }
    }
}

// Durations lose their fraction (59.9 reads 59s), count a negative time as 0 and never turn into
// hours: 4503 s is 75 x 60 + 3, so 75m 03s. With 0 bytes read, only the elapsed part is written.
// The rate is bytes over seconds, 1 MB / 0.25 s = 4 MB/s, but stays at 0 B/s at 0.2 s.
TEST(DupPanelTexts, ReadLineAndDurations) {
    struct Case {
        u64 bytes;
        float elapsed;
        const char* text;
    };
    for (const Case& c : {
             Case{0, 0, "elapsed 0s"},
             Case{0, -2, "elapsed 0s"},
             Case{0, 59.9f, "elapsed 59s"},
             Case{0, 60, "elapsed 1m 00s"},
             Case{0, 3725, "elapsed 62m 05s"},
             Case{0, 4503, "elapsed 75m 03s"},
             Case{1048576, 0.2f, "Read 1 MB \u00b7 0 B/s \u00b7 elapsed 0s"}, // no rate yet
             Case{1048576, 0.25f, "Read 1 MB \u00b7 4 MB/s \u00b7 elapsed 0s"},
             Case{3 * 1048576, 2, "Read 3 MB \u00b7 1.50 MB/s \u00b7 elapsed 2s"},
         })
        EXPECT_EQ(dup_read_line(c.bytes, c.elapsed), c.text) << c.bytes << " " << c.elapsed;
}

TEST(DupPanelTexts, FindsSoFar) {
    // Sizes count in steps of 1024 although the unit is spelled kB: 1536 / 1024 = 1.50. Two
    // decimals appear only when the value isn't whole, as "2 MB" below shows.
    EXPECT_EQ(dup_found_so_far(1234, 1536),
              "Found 1,234 duplicate set(s) so far  \u00b7  ~1.50 kB");
    // The 32 characters of this name are cut to the first 25 plus three dots, 28 in all, which
    // loses the extension. A folder gets another icon, and a short name stays as it is.
    EXPECT_EQ(dup_find_row({.name = "holiday-video-final-cut-2023.mp4",
                            .copies = 3,
                            .bytes = 2097152,
                            .is_folder = false}),
              (DupFindRow{"\U0001F4C4", "3x", "holiday-video-final-cut-2...", "2 MB"}));
    EXPECT_EQ(dup_find_row({.name = "Assets", .copies = 2, .bytes = 0, .is_folder = true}),
              (DupFindRow{"\U0001F4C1", "2x", "Assets", "0 B"}));
}

TEST(DupPanelTexts, ScopeLines) {
    const std::string long_path = "/" + std::string(59, 'p'); // 60 characters
    const std::vector<fs::path> locations{"/", long_path};
    // In the list form a long path keeps its end, not its start: three dots and the last 47
    // characters, 50 in all, after an indent of two. A path that fits is written whole.
    EXPECT_EQ(dup_scope_lines(&locations, "/"),
              (std::vector<std::string>{"in 2 locations:", "  /", "  ..." + std::string(47, 'p')}));
    // With no list, the second argument is the one location named. Its line has room for 52
    // characters, so 49 of the path's own survive behind the dots.
    EXPECT_EQ(dup_scope_lines(nullptr, long_path),
              (std::vector<std::string>{"in  ..." + std::string(49, 'p')}));
}

TEST(DupPanelTexts, FinishedLines) {
    // These sizes differ from the report's totals in most rows below. The texts must come from the
    // totals: two groups of 10 bytes with files_reclaimable at 2048 read "2 kB", not "20 B".
    const DupFileGroup file_group{.size = 10, .reclaimable = 10};
    const DupFolderGroup folder_group{.size = 100, .reclaimable = 100};
    struct Case {
        const char* what;
        DupReport report;
        u64 min_bytes;
        // A line that a row leaves out keeps its default value, so the comparison also fails when
        // the summary writes a line it shouldn't.
        DupSummary lines;
    };
    // The headline adds both totals, 2048 + 1024 = 3 kB. A near pair alone is enough to avoid the
    // "nothing" text, even with 0 B to gain. The line about groups inside folders needs a folder
    // group to refer to, so 5 such groups without one say nothing. A minimum of 0 drops the remark
    // about skipped files.
    const Case cases[] = {
        {"near pairs only",
         {.near_pairs = {NearDupPair{}}, .files_scanned = 10},
         1048576,
         {.headline = "0 B reclaimable",
          .counts = "1 near-duplicate project(s)",
          .from = "From 10 files. The recommended copy to keep is marked."}},
        {"every kind, six spaces between them",
         {.file_groups = {file_group, file_group},
          .folder_groups = {folder_group},
          .near_pairs = {NearDupPair{}, NearDupPair{}},
          .files_reclaimable = 2048,
          .folders_reclaimable = 1024,
          .files_scanned = 7,
          .groups_inside_folders = 3},
         0,
         {.headline = "3 kB reclaimable",
          .counts = "2 near-duplicate project(s)      1 folder group(s)  \u00b7  1 kB      2 file "
                    "group(s)  \u00b7  2 kB",
          .from = "From 7 files. The recommended copy to keep is marked.",
          .inside = "3 file group(s) sit inside the folders above, so they aren't listed again."}},
        {"groups inside folders that are all hidden",
         {.file_groups = {file_group}, .files_reclaimable = 10, .groups_inside_folders = 5},
         0,
         {.headline = "10 B reclaimable",
          .counts = "1 file group(s)  \u00b7  10 B",
          .from = "From 0 files. The recommended copy to keep is marked."}},
        {"nothing found",
         {.files_scanned = 42},
         1048576,
         {.nothing = "No duplicates among 42 files (those under 1 MB are skipped)."}},
        {"nothing found, a minimum off the list",
         {.files_scanned = 42},
         2097152,
         {.nothing = "No duplicates among 42 files (those under 2 MB are skipped)."}},
        {"nothing found, every file searched",
         {.files_scanned = 42},
         0,
         {.nothing = "No duplicates among 42 files."}},
    };
    for (const Case& c : cases) EXPECT_EQ(dup_summary(c.report, c.min_bytes), c.lines) << c.what;
}

TEST(DupListTexts, TitlesAndDetails) {
    EXPECT_EQ(near_pair_title(0.8f), "\u27F3  80% similar");
    // As a float 0.9 lies slightly below 90 %, so the percentage must not come out as 89.
    EXPECT_EQ(near_pair_title(0.9f), "\u27F3  90% similar");
    EXPECT_EQ(near_pair_title(1.0f), "\u27F3  100% similar");
    EXPECT_EQ(near_pair_counts({.same = 12, .changed = 3, .only_a = 1, .only_b = 0}),
              "same 12  \u00b7  changed 3  \u00b7  only A 1  \u00b7  only B 0");
    // One copy stays, so three copies of 1536 bytes free 2 x 1536 = 3072. The title takes its
    // number from the members, the details from the stored figures.
    const DupFolderGroup folders{
        .members = {{}, {}, {}}, .size = 1536, .reclaimable = 3072, .file_count = 40};
    EXPECT_EQ(folder_group_title(folders), "\U0001F4C1  3 copies");
    EXPECT_EQ(folder_group_details(folders),
              "\u00b7  1.50 kB each  \u00b7  40 files  \u00b7  3 kB reclaimable");
    const DupFileGroup files{.members = {{}, {}}, .size = 5242880, .reclaimable = 5242880};
    EXPECT_EQ(file_group_title(files), "2 copies");
    EXPECT_EQ(file_group_details(files), "\u00b7  5 MB each  \u00b7  5 MB reclaimable");
}

// The fraction is bytes over total, held at 0.999 when the bytes exceed it, and absent when the
// total is 0. After 30 s at 0.1 the estimate is 30 x 0.9 / 0.1 = 270 s. Unlike the panel's, it is
// still given at 0.999. The file rate is rounded, 50 / 30 to 2, has no commas, and reads 0 after
// only 0.1 s.
TEST(DupPageTexts, IndexingFigures) {
    struct Case {
        const char* what;
        u64 total, bytes, files;
        float elapsed;
        IndexingFigures figures;
    };
    const Case cases[] = {
        {"10 % after 30 s",
         1000,
         100,
         50,
         30,
         {.fraction = 0.1f,
          .estimate = "about 4m 30s left for this step",
          .stats = "50 files  \u00b7  100 B  \u00b7  2 files/s  \u00b7  30s elapsed"}},
        {"2 % is too early for an estimate",
         1000,
         20,
         1234567,
         61,
         {.fraction = 0.02f,
          .stats = "1,234,567 files  \u00b7  20 B  \u00b7  20239 files/s  \u00b7  1m 01s elapsed"}},
        {"more bytes than the drives use",
         100,
         500,
         0,
         10,
         {.fraction = 0.999f,
          .estimate = "about 0s left for this step",
          .stats = "0 files  \u00b7  500 B  \u00b7  0 files/s  \u00b7  10s elapsed"}},
        {"folders only",
         0,
         4096,
         9,
         0.1f,
         {.stats = "9 files  \u00b7  4 kB  \u00b7  0 files/s  \u00b7  0s elapsed"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(indexing_figures(c.total, c.bytes, c.files, c.elapsed), c.figures) << c.what;

    EXPECT_EQ(indexing_step_line(1, 3), "Step 1 of 2  \u00b7  indexing files in 1 / 3 locations");
    EXPECT_EQ(location_row_status(false, 12345, 2048), "12,345 files \u00b7 2 kB");
    // Once a location is finished, its counts give way to the one word.
    EXPECT_EQ(location_row_status(true, 12345, 2048), "done");
    EXPECT_EQ(comparing_step_line(2),
              "Step 2 of 2  \u00b7  comparing file contents across 2 location(s)");
    EXPECT_EQ(comparing_lines(12.34f)[0], "Indexed in 12.3s. This step reads same-size files to "
                                          "confirm exact matches, so it");
}

TEST(DupSearchChoices, UsedSpaceTexts) {
    EXPECT_EQ(used_bytes(std::nullopt), 0u);
    EXPECT_EQ(used_bytes(SpaceInfo{100, 250}), 0u); // free beyond total: nothing known
    // Used space is total minus free minus the optional third figure: 1000 - 400 = 600, and with a
    // reserve of 150, 450.
    EXPECT_EQ(used_bytes(SpaceInfo{1000, 400}), 600u);
    // The superuser's reserve is no one's data: not counted as used.
    EXPECT_EQ(used_bytes(SpaceInfo{1000, 400, 150}), 450u);
    // Free and reserve together exceed the total here. The result must be 0, as a plain unsigned
    // subtraction would wrap round to a huge number.
    EXPECT_EQ(used_bytes(SpaceInfo{1000, 400, 700}), 0u);
    EXPECT_EQ(drive_used_text("", 600), "600 B used");
    EXPECT_EQ(drive_used_text("Photos", 1536), "Photos  \u00b7  1.50 kB used");
}

TEST(DupSearchChoices, FoldersAndChosenLocations) {
    std::vector<fs::path> folders;
    EXPECT_TRUE(add_search_folder(folders, "/data/photos"));
    // fs::path compares element by element, so a doubled slash makes no new folder and the list
    // stays as it was.
    EXPECT_FALSE(add_search_folder(folders, "/data//photos"));
    // A parent of a listed folder is still added. Nested folders are dropped only later, by
    // chosen_locations, which turns "/srv/b" and "/srv" into "/srv".
    EXPECT_TRUE(add_search_folder(folders, "/data"));
    EXPECT_EQ(folders, (std::vector<fs::path>{"/data/photos", "/data"}));

    struct Case {
        const char* what;
        DupSearchDialog dialog;
        std::vector<fs::path> chosen;
    };
    // In each drive the first flag is the tick and the second marks a cloud drive. Added folders
    // come before ticked drives in the result, and whatever lies inside another chosen location is
    // left out, as "/home/me" is under "/".
    const Case cases[] = {
        {"a ticked drive holds an added folder",
         {{{"/", true, false}, {"/mnt/usb", false, false}}, {"/home/me"}},
         {"/"}},
        {"unticked drives count for nothing",
         {{{"/", false, false}, {"/mnt/usb", true, false}}, {"/srv/b", "/srv"}},
         {"/srv", "/mnt/usb"}},
        {"nothing ticked or added", {{{"/", false, true}}, {}}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(chosen_locations(c.dialog), c.chosen) << c.what;

    // A cloud drive counts only when it is ticked.
    EXPECT_FALSE(cloud_drive_chosen({{"/", true, false}, {"/net", false, true}}));
    EXPECT_TRUE(cloud_drive_chosen({{"/", true, false}, {"/net", true, true}}));
}
