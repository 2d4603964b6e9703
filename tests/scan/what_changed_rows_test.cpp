// The What changed panel's rows: kind words and swatches, the baseline list and the summary line.
#include "scan/what_changed_rows.hpp"

#include "platform/clock.hpp"

#include <gtest/gtest.h>

using namespace twk;

namespace {

constexpr u64 now_s = 1'800'000'000;
u64 fixed_now() {
    return now_s;
}

// The clock is shared by the whole process. The destructor removes the fixed time even when a
// failed ASSERT leaves the test early, so it can't leak into later tests.
struct ClockGuard {
    ClockGuard() { platform::set_unix_clock(&fixed_now); }
    ~ClockGuard() { platform::set_unix_clock(nullptr); }
};

} // namespace

TEST(WhatChangedRows, KindWordsAndSwatches) {
    // A colour unlike the other expected ones, so getting it back shows that Same returns the
    // caller's fallback.
    Rgba fallback = rgb(1, 2, 3);
    struct Case {
        ChangeKind kind;
        const char* word;
        Rgba colour;
    } cases[] = {{ChangeKind::Added, "new", rgb(90, 195, 120)},
                 {ChangeKind::Grew, "grew", rgb(90, 150, 230)},
                 {ChangeKind::Shrank, "shrank", rgb(220, 150, 70)},
                 {ChangeKind::Modified, "modified", rgb(215, 200, 90)},
                 {ChangeKind::Removed, "deleted", rgb(200, 80, 80)},
                 {ChangeKind::Same, "", fallback}};
    for (const Case& c : cases) {
        EXPECT_EQ(change_kind_word(c.kind), c.word);
        EXPECT_EQ(change_kind_colour(c.kind, fallback), c.colour);
    }
}

TEST(WhatChangedRows, BaselineRowsNewestFirst) {
    ClockGuard clock;
    // Stored oldest first, while the rows come newest first, so the snapshot at index 0 ends up as
    // rows[1]. The bool beside its time arrives as the row's locked flag.
    SnapIndex index{"/data", {{now_s - 70 * 86400, true}, {now_s - 3600, false}}};
    ChangeList list;
    // Equal to the older snapshot's time, which is what makes its row the baseline.
    list.baseline_at = now_s - 70 * 86400;
    std::vector<BaselineRow> rows = baseline_rows(index, list, now_s);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].label, "0 d ago  (this scan)");
    EXPECT_TRUE(rows[0].latest);
    EXPECT_FALSE(rows[0].baseline);
    EXPECT_EQ(rows[1].label, "2 mo ago");
    EXPECT_TRUE(rows[1].baseline);
    EXPECT_TRUE(rows[1].locked);
    EXPECT_EQ(rows[1].file_size, 0u); // its file is not there
}

namespace {
u64 summary_now() {
    return 1'700'000'000 + 3 * 86400;
}
} // namespace

TEST(ChangeSummaryText, FillsAgeNetAndCounts) {
    // Cleared again on the last line, which is reached because a failed EXPECT, unlike ASSERT,
    // doesn't leave the test.
    platform::set_unix_clock(&summary_now);
    ChangeList list;
    list.baseline_at = 1'700'000'000;
    list.added = 3;
    list.changed = 12;
    list.removed = 1;
    list.grown_bytes = 2048;
    list.shrunk_bytes = 512;
    // Net is grown minus shrunk: 2048 - 512 = 1536 bytes, shown in units of 1024 as 1.50 kB.
    EXPECT_EQ(change_summary_text(list),
              "Since 3 d ago:  net +1.50 kB  \u00b7  3 new  \u00b7  12 changed  \u00b7  1 deleted");
    list.grown_bytes = 0;
    EXPECT_EQ(change_summary_text(list),
              "Since 3 d ago:  net -512 B  \u00b7  3 new  \u00b7  12 changed  \u00b7  1 deleted");
    platform::set_unix_clock(nullptr);
}
