// Progress screens: the endless bar's block, the fraction, estimate and counter texts, and the
// two screens drawn in a headless frame.
#include "core/progress.hpp"
#include "views/progress_view.hpp"

#include "support/ui_harness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace twk;
using namespace twk::test;

TEST(BusyBar, BlockEntersCrossesAndLeavesEveryPeriod) {
    // A track from 10 to 110: the block is 28 wide and travels 128 points a period.
    struct Case {
        double time;
        std::optional<BarSpan> span;
    } cases[] = {
        {0.0, std::nullopt},           // just left of the track
        {0.13, BarSpan{10, 22.8f}},    // entering: cut at the left edge
        {0.65, BarSpan{46, 74}},       // half-way
        {1.235, BarSpan{103.6f, 110}}, // leaving: cut at the right edge
        {1.95, BarSpan{46, 74}},       // one period later
        {-0.325, BarSpan{78, 106}},    // a quarter period before 0 is three quarters into one
    };
    for (const Case& c : cases) {
        std::optional<BarSpan> got = busy_bar_block(10, 110, c.time);
        ASSERT_EQ(got.has_value(), c.span.has_value()) << c.time;
        if (!got) continue;
        EXPECT_NEAR(got->left, c.span->left, 1e-3) << c.time;
        EXPECT_NEAR(got->right, c.span->right, 1e-3) << c.time;
    }
}

TEST(ProgressFigures, WholeSeconds) {
    struct Case {
        float seconds;
        u64 whole;
    } cases[] = {{-3, 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {0.99f, 0},
                 {59.9f, 59},
                 {1e30f, std::numeric_limits<u64>::max()}};
    for (const Case& c : cases) EXPECT_EQ(whole_seconds(c.seconds), c.whole) << c.seconds;
}

TEST(ProgressFigures, ScanBarEstimateAndCounters) {
    struct Case {
        std::optional<u64> expected;
        u64 files, bytes;
        float elapsed;
        ProgressFigures want;
    } cases[] = {
        {std::nullopt,
         0,
         0,
         0,
         {std::nullopt, std::nullopt, "0 files · 0 B · 0 files/s", "elapsed 0s"}},
        {std::nullopt,
         10,
         1536,
         0.1f,
         {std::nullopt, std::nullopt, "10 files · 1.50 kB · 0 files/s", "elapsed 0s"}},
        {1000,
         10,
         500,
         10,
         {0.5f, "about 10s left", "10 files · 500 B · 1 files/s", "elapsed 10s"}},
        {1000,
         3,
         250,
         60,
         {0.25f, "about 3m 00s left", "3 files · 250 B · 0 files/s", "elapsed 1m 00s"}},
        // At 3 % the rate is not trusted yet.
        {1000, 1, 30, 5, {0.03f, std::nullopt, "1 files · 30 B · 0 files/s", "elapsed 5s"}},
        // The bar never reaches its end; past the expected total (or 0) the total is unknown.
        {1000,
         8,
         1000,
         100,
         {0.999f, "about 0s left", "8 files · 1000 B · 0 files/s", "elapsed 1m 40s"}},
        {1000,
         8,
         5000,
         100,
         {std::nullopt, std::nullopt, "8 files · 4.88 kB · 0 files/s", "elapsed 1m 40s"}},
        {0, 1, 5, 4, {std::nullopt, std::nullopt, "1 files · 5 B · 0 files/s", "elapsed 4s"}},
        {0, 0, 0, 4, {0.0f, std::nullopt, "0 files · 0 B · 0 files/s", "elapsed 4s"}},
        {1000,
         1234567,
         600,
         4,
         {0.6f, "about 2s left", "1234567 files · 600 B · 308642 files/s", "elapsed 4s"}},
        {1000, 0, 500, -2, {0.5f, "about 0s left", "0 files · 500 B · 0 files/s", "elapsed 0s"}},
    };
    for (const Case& c : cases) {
        ProgressFigures got = scan_progress_figures(c.expected, c.files, c.bytes, c.elapsed);
        EXPECT_EQ(got, c.want) << c.files << " " << c.bytes << " " << c.elapsed << ": "
                               << got.counters << " / " << got.estimate.value_or("-");
    }
}

TEST(ProgressFigures, ProjectJobBarAndCounters) {
    struct Case {
        std::optional<u64> total;
        u64 files, bytes;
        float elapsed;
        ProgressFigures want;
    } cases[] = {
        {std::nullopt,
         1234567,
         1536,
         4,
         {std::nullopt, std::nullopt, "1,234,567 files  ·  1.50 kB  ·  308642 files/s",
          "elapsed 4s"}},
        {0, 5, 10, 1, {std::nullopt, std::nullopt, "5 files  ·  10 B  ·  5 files/s", "elapsed 1s"}},
        {200, 5, 50, 70, {0.25f, std::nullopt, "5 files  ·  50 B  ·  0 files/s", "elapsed 1m 10s"}},
        {200, 5, 900, 0, {1.0f, std::nullopt, "5 files  ·  900 B  ·  0 files/s", "elapsed 0s"}},
    };
    for (const Case& c : cases) {
        ProgressFigures got = project_progress_figures(c.total, c.files, c.bytes, c.elapsed);
        EXPECT_EQ(got, c.want) << c.files << " " << c.bytes << ": " << got.counters;
    }
}

namespace {

// One of the screens alone in the central panel.
struct ScreenRig {
    UiHarness ui;
    PendingAction out;
    std::function<void()> screen;

    // One frame's drawing; the slot starts each frame empty, as in the App.
    void body() {
        out.reset();
        ui::begin_layout();
        ui::begin_central_panel("##central");
        screen();
        ui::end_central_panel();
    }
    void frame() {
        ui.frame([&] { body(); });
    }
    void expect_centred(std::string_view text) {
        const ui::Drawn* d = ui.find(text);
        ASSERT_TRUE(d) << text << "\n" << ui.dump();
        EXPECT_NEAR((d->min.x + d->max.x) / 2, 550, 1.0) << text;
    }
};

} // namespace

TEST(ProgressScreens, ScanScreenCentredWithBarAndCancel) {
    ScreenRig rig;
    std::optional<u64> expected;
    rig.screen = [&] {
        scan_progress("/data/photos", expected, 12, 3 * 1048576, 3, dark_palette(), rig.out);
    };
    rig.frame();
    rig.frame(); // widths settle once the panel has been laid out
    for (const char* t : {"Scanning...", "/data/photos", "busy bar", "12 files · 3 MB · 4 files/s",
                          "elapsed 3s", "Cancel"})
        rig.expect_centred(t);
    // The title sits below 30 % of the panel's height.
    EXPECT_GT(rig.ui.find("Scanning...")->min.y, 0.3f * 740);
    EXPECT_LT(rig.ui.find("Scanning...")->max.y, rig.ui.find("/data/photos")->min.y);

    expected = 12 * 1048576;
    rig.frame();
    EXPECT_FALSE(rig.ui.has_text("busy bar"));
    rig.expect_centred("25%");
    rig.expect_centred("about 9s left");

    // All the expected bytes counted: the bar stays short of its end, and its text too.
    expected = 3 * 1048576;
    rig.frame();
    rig.expect_centred("99%");
    EXPECT_FALSE(rig.ui.has_text("100%")) << rig.ui.dump();
    // More than expected: the endless bar, and no estimate of what is left.
    expected = 2 * 1048576;
    rig.frame();
    rig.expect_centred("busy bar");
    EXPECT_FALSE(rig.ui.has_text("99%"));
    for (const ui::Drawn& d : rig.ui.drawn()) EXPECT_EQ(d.text.find("left"), std::string::npos);

    ASSERT_TRUE(rig.ui.click([&] { rig.body(); }, "Cancel")); // posted in the release's frame
    EXPECT_TRUE(rig.out && std::holds_alternative<act::CancelScan>(*rig.out));
}

TEST(ProgressScreens, ProjectJobScreenCentredWithBarAndCancel) {
    ScreenRig rig;
    std::optional<u64> total;
    bool cancelling = false;
    rig.screen = [&] {
        project_job_progress("Saving version", total, "My game", 1500, 2048, 2, cancelling,
                             dark_palette(), rig.out);
    };
    rig.frame();
    rig.frame();
    for (const char* t : {"Saving version...", "My game", "busy bar",
                          "1,500 files  ·  2 kB  ·  750 files/s", "elapsed 2s", "Cancel"})
        rig.expect_centred(t);

    total = 8192;
    rig.frame();
    rig.expect_centred("25%");
    EXPECT_FALSE(rig.ui.has_text("busy bar"));

    ASSERT_TRUE(rig.ui.click([&] { rig.body(); }, "Cancel"));
    EXPECT_TRUE(rig.out && std::holds_alternative<act::CancelProjectJob>(*rig.out));

    // Once asked, the button says so and posts nothing more.
    cancelling = true;
    rig.out.reset();
    rig.frame();
    EXPECT_FALSE(rig.ui.has_text("Cancel"));
    rig.expect_centred("Cancelling...");
    EXPECT_FALSE(rig.ui.click([&] { rig.body(); }, "Cancelling...") && rig.out);
}
