// The Settings window: its prepared inputs, the field conversions, and every control posting
// its Action.
#include "support/app_fixture.hpp"
#include "views/settings_window_view.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>

using namespace twk;
using namespace twk::test;

TEST(SettingsWindowInputs, CopiesTheAppsValuesInFieldUnits) {
    AppFixture f;
    // The byte values are picked to come out exact in the fields' units: 5 MB plus 524'288 bytes
    // is 5.5 MB, and 3 GB / 2 is 1.5 GB, with a GB of 1'073'741'824 bytes.
    f.app->settings = Settings{.track_changes = false,
                               .min_dup_bytes = 5 * 1'048'576 + 524'288,
                               .min_near = 0.85f,
                               .snap_max_bytes = 3 * 1'073'741'824ull / 2,
                               .quick_dup = false,
                               .approx_dup = true,
                               .enable_projects = true,
                               .theme_pref = 1,
                               .check_updates = false};
    // The tab and the overlay switch belong to the app and not to Settings, so they are set apart
    // from the block above.
    f.app->settings_tab = SettingsTab::Diagnostics;
    f.app->perf_overlay = true;
    SettingsWindowInputs expected{.tab = SettingsTab::Diagnostics,
                                  .theme = ThemePref::Light,
                                  .check_updates = false,
                                  .track_changes = false,
                                  .snapshot_gb = 1.5,
                                  .quick_dup = false,
                                  .approx_dup = true,
                                  .min_dup_mb = 5.5,
                                  .near_percent = static_cast<double>(0.85f * 100.0f),
                                  .perf_overlay = true,
                                  .enable_projects = true,
                                  .renderer = "renderer unavailable"};
    EXPECT_EQ(settings_window_inputs(*f.app), expected);

    // The device name comes first, then the second and third fields in brackets. The fourth,
    // "Mesa", does not appear in the text.
    f.app->renderer = RendererInfo{"llvmpipe (LLVM 15.0.6, 256 bits)", "OpenGL", "Cpu", "Mesa", ""};
    f.app->settings.theme_pref = 9; // any unknown value follows the system
    SettingsWindowInputs in = settings_window_inputs(*f.app);
    EXPECT_EQ(in.renderer, "llvmpipe (LLVM 15.0.6, 256 bits)  [OpenGL / Cpu]");
    EXPECT_EQ(in.theme, ThemePref::System);

    // This overload takes plain values, so the defaults can be checked without an app: 2 GB, 1 MB
    // and 70 %. The last is exact only because 0.7f * 100.0f rounds to 70 in float; in double it
    // would fall just short.
    SettingsWindowInputs d = settings_window_inputs(Settings{}, SettingsTab::General, false, "");
    EXPECT_EQ(d.snapshot_gb, 2.0);
    EXPECT_EQ(d.min_dup_mb, 1.0);
    EXPECT_EQ(d.near_percent, 70.0);
}

TEST(SettingsWindowInputs, FieldValuesBecomeBytesAndFractions) {
    // The largest result: values too big for the type stop here instead of wrapping round.
    constexpr u64 max = std::numeric_limits<u64>::max();
    struct Case {
        double value, unit;
        u64 bytes;
    } cases[] = {
        {0.25, bytes_per_gb, 268'435'456},
        {2.0, bytes_per_gb, 2'147'483'648},
        {200, bytes_per_gb, 214'748'364'800},
        {0, bytes_per_mb, 0},
        {10240, bytes_per_mb, 10'737'418'240},
        {1.999999, bytes_per_mb, 2'097'150}, // the integer part
        {-1, bytes_per_mb, 0},
        {std::nan(""), bytes_per_gb, 0},
        {18446744073709551616.0, 1, max}, // 2^64 itself is out of range
        {1e30, bytes_per_gb, max},
        {std::numeric_limits<double>::infinity(), 1, max},
    };
    for (const Case& c : cases) EXPECT_EQ(field_bytes(c.value, c.unit), c.bytes) << c.value;

    // Compared exactly: the fraction has to be the very float that the literal gives, with no
    // error left over from the division by 100.
    EXPECT_EQ(near_dup_fraction(50), 0.5f);
    EXPECT_EQ(near_dup_fraction(70), 0.7f);
    EXPECT_EQ(near_dup_fraction(100), 1.0f);
}

// [SECTION] the window

namespace {

// Null for no action as well as for one of another type, so the tests assert on it before they
// read a field.
template <class A> const A* posted(const PendingAction& p) {
    return p ? std::get_if<A>(&*p) : nullptr;
}

// Draws the window without an app. The actions end up in pending and nobody carries them out, so
// settings keeps what the test put there however many controls are clicked, and one case cannot
// disturb the next.
class SettingsWindowTest : public ::testing::Test {
protected:
    UiHarness ui;
    Settings settings;
    SettingsTab tab = SettingsTab::General;
    std::string renderer = "renderer unavailable";
    PendingAction pending;

    // As the main frame does it: fresh copies every frame, the tab copy written back after.
    std::function<void()> draw = [this] {
        pending.reset();
        // The false is the performance overlay, which is no part of Settings; its checkbox
        // therefore starts unticked on every frame.
        SettingsWindowInputs in = settings_window_inputs(settings, tab, false, renderer);
        // Set anew each frame, so the window cannot be closed in these tests.
        bool open = true;
        if (ui::begin_window(settings_window_spec(), &open)) settings_window(in, pending);
        ui::end_window();
        // A tab click changes only the copy in the inputs and posts no action. Without this line
        // the next frame would go back to the old page.
        tab = in.tab;
    };

    // Sets the tab directly instead of clicking it, so the tests of a page do not depend on the
    // tab buttons. Afterwards pending is that of the second frame.
    void show(SettingsTab t) {
        tab = t;
        ui.frame(draw);
        ui.frame(draw);
    }

    // Presses on the widget showing `text`, drags `dx` points while held, releases; returns
    // what the dragging frame posted. Half a second passes first, so that two drags in a row
    // are no double click (which would start typing instead).
    PendingAction drag(std::string_view text, float dx) {
        const ui::Drawn* d = ui.find(text);
        EXPECT_TRUE(d) << text << " not drawn\n" << ui.dump();
        // The expectation above records the failure but does not return, and GoogleTest's ASSERT
        // macros cannot be used in a function that returns a value. The empty result makes the
        // caller's own assertion fail.
        if (!d) return std::nullopt;
        // The centre is worked out before any frame is drawn, since d points into the list of the
        // last one.
        float x = (d->min.x + d->max.x) * 0.5f, y = (d->min.y + d->max.y) * 0.5f;
        ui.move_mouse(x, y);
        ImGui::GetIO().DeltaTime = 0.5f;
        ui.frame(draw);
        // Back to a normal frame time before the press, so the long step covers only the pause
        // between two drags.
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ui.mouse_down(0, true);
        // The press has a frame of its own at the starting point; the move in the next frame is
        // then measured from there.
        ui.frame(draw);
        ui.move_mouse(x + dx, y);
        ui.frame(draw);
        // Kept now, because the release frame below resets pending.
        PendingAction during = pending;
        ui.mouse_down(0, false);
        ui.frame(draw);
        return during;
    }
};

} // namespace

TEST_F(SettingsWindowTest, TabsSwitchThePageAndTheTabCopy) {
    show(SettingsTab::General);
    // General is the page shown at the start, so it comes last: by then another tab is selected
    // and the click has something to change.
    struct Case {
        const char* label;
        SettingsTab tab;
        const char* heading;
    } cases[] = {
        {"Change tracking", SettingsTab::ChangeTracking, "Change tracking"},
        {"Duplicate scan", SettingsTab::DuplicateScan, "Duplicate scan"},
        {"Diagnostics", SettingsTab::Diagnostics, "Diagnostics"},
        {"Experimental", SettingsTab::Experimental, "Experimental"},
        {"General", SettingsTab::General, "Appearance"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ui.click(draw, c.label)) << ui.dump();
        EXPECT_FALSE(pending) << "a tab posts nothing";
        EXPECT_EQ(tab, c.tab) << c.label;
        // The click changes the tab copy; this further frame is sure to draw the page that belongs
        // to it.
        ui.frame(draw);
        EXPECT_TRUE(ui.has_text(c.heading)) << c.label;
        for (const ui::Drawn& d : ui.drawn()) {
            if (d.kind == ui::Kind::Selectable) {
                // Checked for every tab entry, so exactly the clicked one may be marked and the
                // previous one must have lost its mark.
                EXPECT_EQ(d.selected, d.text == c.label) << d.text;
            }
        }
    }
}

TEST_F(SettingsWindowTest, EveryPageShowsItsTexts) {
    // Gives the Diagnostics page a known scale to print, "DPI scale 1.25x".
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(1.25f, 1.25f);
    struct Case {
        SettingsTab tab;
        std::vector<std::string> texts;
    } cases[] = {
        {SettingsTab::General,
         {"Appearance", "Theme", "System", "Light", "Dark",
          "\"System\" follows the system light / dark setting.", "Updates",
          "Check for updates at startup", "You are on version 0.10."}},
        {SettingsTab::ChangeTracking,
         {"Change tracking", "Save a snapshot each scan and show what changed",
          "Keep all snapshots under", "2.00 GB", "Manage..."}},
        {SettingsTab::DuplicateScan,
         {"Duplicate scan", "Quick scan (match by name + size, verify only when unsure)",
          "Also list similar files (same name, close size)", "Ignore files under", "1 MB",
          "Near-duplicate folders match at", "70 %"}},
        {SettingsTab::Diagnostics,
         {"Diagnostics", "Show performance overlay (FPS, GPU, frame time)", "Renderer",
          "renderer unavailable", "DPI scale 1.25x   MSAA 4x"}},
        {SettingsTab::Experimental,
         {"Experimental", "Enable projects (Alpha)",
          "Alpha features are unfinished and may change."}},
    };
    for (const Case& c : cases) {
        show(c.tab);
        for (const std::string& t : c.texts) EXPECT_TRUE(ui.has_text(t)) << t << "\n" << ui.dump();
        // Showing a page posts nothing, so opening the window cannot by itself change a stored
        // setting.
        EXPECT_FALSE(pending);
    }
}

TEST_F(SettingsWindowTest, CheckboxesPostTheirNewValue) {
    // Started as off, so that its click has to post true. Each expected value in the table is the
    // opposite of what its box starts with.
    settings.approx_dup = false;
    struct Case {
        SettingsTab tab;
        const char* label;
        // A plain function pointer, so that boxes with different action types fit into one table.
        std::optional<bool> (*posted_value)(const PendingAction&);
        bool expected;
    };
    // The pointer argument serves only to name the action type; it is null and never read. The +
    // turns the lambda, which captures nothing, into a function pointer of the type that Case
    // holds.
    auto value_of = []<class A>(A*) {
        return +[](const PendingAction& p) -> std::optional<bool> {
            if (const A* a = posted<A>(p)) return a->on;
            // Kept apart from false: otherwise a box that posted nothing would pass in the cases
            // that expect false.
            return std::nullopt;
        };
    };
    const Case cases[] = {
        {SettingsTab::General, "Check for updates at startup",
         value_of(static_cast<act::SetCheckUpdates*>(nullptr)), false},
        {SettingsTab::ChangeTracking, "Save a snapshot each scan and show what changed",
         value_of(static_cast<act::SetTrackChanges*>(nullptr)), false},
        {SettingsTab::DuplicateScan, "Quick scan (match by name + size, verify only when unsure)",
         value_of(static_cast<act::SetQuickDuplicateScan*>(nullptr)), false},
        {SettingsTab::DuplicateScan, "Also list similar files (same name, close size)",
         value_of(static_cast<act::SetApproxDuplicates*>(nullptr)), true},
        {SettingsTab::Diagnostics, "Show performance overlay (FPS, GPU, frame time)",
         value_of(static_cast<act::SetPerformanceOverlay*>(nullptr)), true},
        {SettingsTab::Experimental, "Enable projects (Alpha)",
         value_of(static_cast<act::SetEnableProjects*>(nullptr)), true},
    };
    for (const Case& c : cases) {
        show(c.tab);
        ASSERT_TRUE(ui.click(draw, c.label)) << c.label;
        EXPECT_EQ(c.posted_value(pending), c.expected) << c.label;
    }
}

TEST_F(SettingsWindowTest, ThemeButtonsPostTheirPreferenceEvenWhenSelected) {
    settings.theme_pref = 2;
    show(SettingsTab::General);
    for (const ui::Drawn& d : ui.drawn()) {
        if (d.kind == ui::Kind::Toggle) {
            EXPECT_EQ(d.selected, d.text == "Dark") << d.text;
        }
    }
    struct Case {
        const char* label;
        // The stored number of each choice: 0 follows the system, 1 is light and 2 is dark. Dark
        // is already selected when it is clicked first and has to post all the same.
        u8 pref;
    } cases[] = {{"Dark", 2}, {"System", 0}, {"Light", 1}};
    for (const Case& c : cases) {
        ASSERT_TRUE(ui.click(draw, c.label));
        ASSERT_TRUE(posted<act::SetThemePreference>(pending)) << c.label;
        EXPECT_EQ(posted<act::SetThemePreference>(pending)->pref, c.pref);
    }
}

TEST_F(SettingsWindowTest, ManageOpensTheSnapshotManager) {
    show(SettingsTab::ChangeTracking);
    ASSERT_TRUE(ui.click(draw, "Manage..."));
    EXPECT_TRUE(posted<act::OpenSnapshotManager>(pending));
}

TEST_F(SettingsWindowTest, NumberFieldsPostTheirEndsInStoredUnits) {
    show(SettingsTab::ChangeTracking);
    // A drag this long runs past the end of the range, so the posted value is the limit itself:
    // 0.25 GB is 268'435'456 bytes, and 200 GB below is 214'748'364'800. The second drag finds
    // "2.00 GB" again because nothing applied the first.
    PendingAction low = drag("2.00 GB", -5000);
    ASSERT_TRUE(posted<act::SetSnapshotQuota>(low));
    EXPECT_EQ(posted<act::SetSnapshotQuota>(low)->bytes, 268'435'456u);
    show(SettingsTab::ChangeTracking);
    PendingAction high = drag("2.00 GB", 5000);
    ASSERT_TRUE(posted<act::SetSnapshotQuota>(high));
    EXPECT_EQ(posted<act::SetSnapshotQuota>(high)->bytes, 214'748'364'800u);

    show(SettingsTab::DuplicateScan);
    PendingAction none = drag("1 MB", -5000);
    ASSERT_TRUE(posted<act::SetMinDuplicateSize>(none));
    EXPECT_EQ(posted<act::SetMinDuplicateSize>(none)->bytes, 0u);
    show(SettingsTab::DuplicateScan);
    // This range goes up to 10240 MB from a start of 1, so the upward drag is ten times as long as
    // the others.
    PendingAction most = drag("1 MB", 50000);
    ASSERT_TRUE(posted<act::SetMinDuplicateSize>(most));
    EXPECT_EQ(posted<act::SetMinDuplicateSize>(most)->bytes, 10'737'418'240u);

    show(SettingsTab::DuplicateScan);
    PendingAction half = drag("70 %", -5000);
    ASSERT_TRUE(posted<act::SetNearDuplicateThreshold>(half));
    // The field shows percent but the action carries a fraction: its ends, 50 % and 100 %, arrive
    // as 0.5 and 1.0.
    EXPECT_EQ(posted<act::SetNearDuplicateThreshold>(half)->fraction, 0.5f);
    show(SettingsTab::DuplicateScan);
    PendingAction all = drag("70 %", 5000);
    ASSERT_TRUE(posted<act::SetNearDuplicateThreshold>(all));
    EXPECT_EQ(posted<act::SetNearDuplicateThreshold>(all)->fraction, 1.0f);
}

TEST_F(SettingsWindowTest, StoredValuesOutsideTheRangesShowLimitedAndPostNothing) {
    // One value below its range, one above and one that is no number. 2^60 bytes are 2^40 MB, far
    // over the limit of 10240, and NaN is shown as the lower end, 50 %.
    settings.snap_max_bytes = 0;
    settings.min_dup_bytes = u64{1} << 60;
    settings.min_near = std::nanf("");
    show(SettingsTab::ChangeTracking);
    EXPECT_TRUE(ui.has_text("0.25 GB")) << ui.dump();
    // The limiting is for display only. If drawing posted the limited value, just looking at a
    // page would overwrite what is stored.
    EXPECT_FALSE(pending);
    show(SettingsTab::DuplicateScan);
    EXPECT_TRUE(ui.has_text("10240 MB")) << ui.dump();
    EXPECT_TRUE(ui.has_text("50 %")) << ui.dump();
    EXPECT_FALSE(pending);
}

TEST(SettingsWindowInApp, ControlsChangeThePersistedSettingsAndEscapeCloses) {
    twk::test::AppFixture f;
    f.app->handle_action(twk::act::OpenSettings{});
    f.ui.run(*f.app, 2);
    ASSERT_TRUE(f.ui.click(*f.app, "Check for updates at startup")) << f.ui.dump();
    EXPECT_FALSE(f.app->settings.check_updates);
    // Read back through load, so this shows that the click was saved and not only changed in
    // memory.
    EXPECT_FALSE(twk::Settings::load().check_updates);
    ASSERT_TRUE(f.ui.click(*f.app, "Dark"));
    EXPECT_EQ(twk::Settings::load().theme_pref, 2);
    f.ui.tap_key(*f.app, 256);
    EXPECT_FALSE(f.app->show_settings);
}

TEST(SettingsWindowInApp, ADragSavesAndRestartsWorkOnceWhenItEnds) {
    struct Case {
        twk::SettingsTab tab;
        const char* field;
        bool restarts_duplicates;
    } cases[] = {{twk::SettingsTab::ChangeTracking, "##snapshot_limit", false},
                 {twk::SettingsTab::DuplicateScan, "##dup_min_size", true}};
    for (const Case& c : cases) {
        twk::test::AppFixture f;
        // What load gives before the drag, to tell later whether anything has been saved in
        // between.
        const twk::Settings before = twk::Settings::load();
        f.app->settings_tab = c.tab;
        f.app->handle_action(twk::act::OpenSettings{});
        f.ui.run(*f.app, 2);
        const twk::ui::Drawn* field = nullptr;
        // Takes the first custom-drawn widget whose text starts with a digit, such as "2.00 GB".
        // The field name in the table serves only the failure messages.
        for (const twk::ui::Drawn& d : f.ui.drawn())
            if (d.kind == twk::ui::Kind::Custom && d.text.find_first_of("0123456789") == 0)
                field = field ? field : &d;
        ASSERT_TRUE(field) << f.ui.dump();
        // Taken before the next frame is run, after which the pointer to the field would be out of
        // date.
        const float x = (field->min.x + field->max.x) / 2, y = (field->min.y + field->max.y) / 2;
        f.ui.move_mouse(x, y);
        f.ui.run(*f.app);
        f.ui.mouse_down(0, true);
        f.ui.run(*f.app);
        // Five moves of 40 points, a frame each, make a drag of 200 points with several chances to
        // save too early.
        for (int step = 1; step <= 5; ++step) {
            f.ui.move_mouse(x + 40.0f * static_cast<float>(step), y);
            f.ui.run(*f.app);
        }
        // The value follows the drag on screen; the file and the restart wait for its end.
        EXPECT_NE(f.app->settings, before) << c.field;
        EXPECT_EQ(twk::Settings::load(), before) << c.field;
        // Changing the smallest file size makes a new duplicate scan due, which has to wait while
        // the button is held; the snapshot limit never asks for one.
        EXPECT_EQ(f.app->duplicates_rerun_due, c.restarts_duplicates) << c.field;
        f.ui.mouse_down(0, false);
        f.ui.run(*f.app);
        // The release does the put-off work: the file now equals the settings in memory, and
        // neither a save nor a scan is left waiting.
        EXPECT_EQ(twk::Settings::load(), f.app->settings) << c.field;
        EXPECT_FALSE(f.app->settings_unsaved) << c.field;
        EXPECT_FALSE(f.app->duplicates_rerun_due) << c.field;
    }
}

TEST(SettingsWindow, ABuildThatNeverChecksShowsTheCheckUntickedAndDisabled) {
    AppFixture f;
    f.app->services.checks_at_startup = false;
    // Stored as on, so that the unticked box can only come from the service flag above.
    f.app->settings.check_updates = true;
    f.app->handle_action(act::OpenSettings{});
    f.ui.run(*f.app, 2);
    const ui::Drawn* box = f.ui.find("Check for updates at startup");
    ASSERT_TRUE(box) << f.ui.dump();
    EXPECT_FALSE(box->enabled);
    EXPECT_FALSE(box->selected) << "what this build does, not what is stored";
    // The click still counts as done because the box was found; the stored setting then shows that
    // it had no effect.
    ASSERT_TRUE(f.ui.click(*f.app, "Check for updates at startup"));
    EXPECT_TRUE(f.app->settings.check_updates) << "a disabled box posts nothing";
    ImGui::GetIO().MousePos.x += 1; // the hover text shows once the pointer moves on
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("This build has no release key, so it never checks for updates by "
                              "itself and cannot install one."))
        << f.ui.dump();
}
