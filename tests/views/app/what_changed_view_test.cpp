/*
 * Draws the change panel and the snapshot manager headless, and drives the app's snapshot actions
 * from request to result. The view tests build their data by hand, draw frames through UiHarness,
 * read back the drawn texts, and check the PendingAction that a click leaves behind. The app tests
 * send actions to an AppFixture and call settle_snapshot_work before looking at results, because
 * the store's work runs on a job. The platform clock is shared by the whole process, so a test
 * that replaces it must put it back.
 */
#include "app/snapshot_rows.hpp"
#include "platform/clock.hpp"
#include "scan/snapshot_store.hpp"
#include "support/app_fixture.hpp"
#include "support/contrast.hpp"
#include "support/temp_tree.hpp"
#include "ui/style.hpp"
#include "views/manage_snapshots_view.hpp"
#include "views/what_changed_view.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace twk;
using namespace twk::test;

namespace {
constexpr u64 now_s = 1'800'000'000;
u64 fixed_now() {
    return now_s;
}

// Restoring in the destructor also covers a failed ASSERT, which returns from the test early;
// otherwise the fixed time would leak into later tests.
struct ClockGuard {
    ClockGuard() { platform::set_unix_clock(&fixed_now); }
    ~ClockGuard() { platform::set_unix_clock(nullptr); }
};

ChangeEntry entry(std::string path, IndexPath ip, i64 delta, ChangeKind kind,
                  bool ignored = false) {
    // The size is taken as the absolute delta, so -20 gives size 20. An entry whose size differs
    // from its delta, such as a modified file of 10 bytes with delta 0, has to be built as a
    // ChangeEntry directly.
    return ChangeEntry{
        std::move(path), std::move(ip), static_cast<u64>(std::abs(delta)), delta, false,
        ignored,         kind};
}

std::function<void()> panel(const ChangeList& list, const bool& filter, const SnapIndex& index,
                            const Node& tree, PendingAction& out) {
    // Everything is captured by reference: the arguments must outlive the returned function, and a
    // change made to filter between two frames shows in the next one without building the function
    // again.
    return [&] {
        ui::begin_layout();
        ui::begin_panel({.id = "##wc", .side = ui::Side::Right, .default_size = 380});
        what_changed_panel(list, filter, index, tree, out);
        ui::end_panel();
    };
}
} // namespace

TEST(WhatChangedPanel, RowsFilterIgnoredEntriesAndActOnlyOnItemsStillInTheTree) {
    ClockGuard clock;
    Node tree(
        "/data", 40, true, 0,
        {Node("a", 30, true, 0, {Node("big.bin", 30, false, 0)}), Node("m.txt", 10, false, 0)});
    ChangeList list;
    list.baseline_at = now_s - 3 * 86400;
    list.entries = {entry("a/big.bin", {0, 0}, 1536, ChangeKind::Grew),
                    ChangeEntry{"m.txt", {1}, 10, 0, false, false, ChangeKind::Modified},
                    entry("gone.log", {}, -20, ChangeKind::Removed),
                    entry("a/ign1", {0, 1}, 5, ChangeKind::Added, true),
                    entry("a/ign2", {0, 2}, 5, ChangeKind::Added, true),
                    entry("a/ign3", {0, 3}, 5, ChangeKind::Added, true),
                    entry("stale.bin", {1}, 7, ChangeKind::Added)}; // {1} now names m.txt
    // The totals are filled in by hand and include the ignored entries: 4 new is three ignored
    // plus stale.bin, and growth is 1536 + 3 * 5 + 7 = 1558. Less the 20 removed, the net is 1538
    // bytes, shown as +1.50 kB.
    list.added = 4;
    list.changed = 2;
    list.removed = 1;
    list.grown_bytes = 1536 + 22;
    list.shrunk_bytes = 20;
    SnapIndex index{"/data", {{now_s - 3 * 86400, false}, {now_s, false}}};
    UiHarness ui;
    PendingAction out;
    bool filter = true;
    auto draw = panel(list, filter, index, tree, out);
    ui.frame(draw);
    EXPECT_TRUE(ui.has_text(
        "Since 3 d ago:  net +1.50 kB  \u00b7  4 new  \u00b7  2 changed  \u00b7  1 deleted"))
        << ui.dump();
    EXPECT_TRUE(ui.has_text("\u00b7 3 ignored hidden"));
    EXPECT_FALSE(ui.has_text("a/ign1"));
    EXPECT_TRUE(ui.has_text("      +0 B"));
    EXPECT_TRUE(ui.has_text("modified  10 B"));
    int reveal_buttons = 0;
    // Four rows are left once the ignored ones are hidden. gone.log has an empty index path, and
    // the path {1} of stale.bin leads to a node with another name, so big.bin and m.txt keep the
    // button.
    for (const ui::Drawn& d : ui.drawn()) reveal_buttons += d.text == "\U0001F4C2";
    EXPECT_EQ(reveal_buttons, 2); // not for the removed item, not for the stale row

    filter = false;
    ui.frame(draw);
    EXPECT_TRUE(ui.has_text("a/ign1"));
    EXPECT_FALSE(ui.has_text("\u00b7 3 ignored hidden"));

    ASSERT_TRUE(ui.click(draw, "3 d ago"));
    ASSERT_TRUE(out);
    EXPECT_EQ(std::get<act::CompareWithSnapshot>(*out).scanned_at, now_s - 3 * 86400);
    // Emptied so that the next check cannot see the action of the first click.
    out.reset();
    ASSERT_TRUE(ui.click(draw, "0 d ago  (this scan)"));
    EXPECT_FALSE(out); // the scan on screen cannot be its own baseline
}

TEST(ManageSnapshots, EmptyStoreAndQuotaConversion) {
    UiHarness ui;
    ManageSnapshotsInputs in;
    PendingAction out;
    ui.frame([&] { manage_snapshots_window(in, out); });
    EXPECT_TRUE(ui.has_text("0 B in 0 snapshot(s)"));
    EXPECT_TRUE(ui.has_text("No snapshots saved."));
    EXPECT_FALSE(ui.has_text("Delete all unlocked"));
    EXPECT_TRUE(ui.has_text("Track what changed between scans"));
    // One unit is 1024^3 bytes: 0.25 * 1'073'741'824 = 268'435'456. The 2.5 case gives a result
    // above the signed 32-bit range, and a negative quota becomes 0 instead of wrapping to a huge
    // unsigned value.
    EXPECT_EQ(quota_bytes(0.25), 268'435'456u);
    EXPECT_EQ(quota_bytes(2.5), 2'684'354'560u);
    EXPECT_EQ(quota_bytes(-1), 0u);
}

TEST(ManageSnapshots, MarksReadOnTheirBackgroundInBothLooks) {
    for (bool light : {false, true}) {
        UiHarness ui;
        apply_theme(ui.context(), light);
        const Palette p = palette_for(light);
        auto style_colour = [](ImGuiCol idx) {
            const ImVec4 c = ImGui::GetStyle().Colors[idx];
            // Adding 0.5 before the cast rounds to nearest: 0.5 * 255 = 127.5 becomes 128, where a
            // bare cast would give 127.
            auto to8 = [](float v) { return static_cast<u8>(v * 255.0f + 0.5f); };
            // ImGui keeps straight alpha, while the colours compared here are premultiplied, so
            // each channel is scaled by c.w: white at half alpha becomes 128, 128, 128, 128.
            return Rgba{to8(c.x * c.w), to8(c.y * c.w), to8(c.z * c.w), to8(c.w)};
        };
        const Rgba window = style_colour(ImGuiCol_WindowBg);
        EXPECT_EQ(window, p.surface) << light;
        // The button colour may be translucent, so the text is measured against what results from
        // laying it over the window.
        const Rgba button = composite(style_colour(ImGuiCol_Button), window);
        EXPECT_GE(contrast_ratio(locked_mark_color(p), window), 4.5) << light;
        EXPECT_GE(contrast_ratio(delete_all_text_color(p), button), 4.5) << light;
    }
}

TEST(ManageSnapshots, RowsComeFromIndexesAndOrphansAndCanBeDeleted) {
    ClockGuard clock;
    std::string long_root = "/" + std::string(80, 'r');
    Node tree("x", 1, true, 0, {Node("f", 1, false, 0)});
    // Two snapshots of one folder through the store, and one orphan file.
    for (u64 at : {now_s - 86400, now_s}) {
        platform::set_unix_clock(nullptr);
        SnapFile f{long_root, at, tree};
        ASSERT_TRUE(write_bin_file(*snap_file_path(long_root, at), encode_snap_file(f)).ok());
    }
    // The index marks the older snapshot as locked; that lock is what rows[2] shows below.
    SnapIndex::save(long_root, SnapIndex{long_root, {{now_s - 86400, true}, {now_s, false}}});
    fs::path orphan = *app_data_dir() / "snap_0000000000000000.bin";
    ASSERT_TRUE(write_bin_file(orphan, std::vector<u8>(5, 0)).ok());

    std::vector<SnapshotRow> rows = snapshot_rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].root, "(old snapshot)"); // "(" sorts before "/"
    EXPECT_EQ(rows[0].size, 5u);
    EXPECT_EQ(rows[1].scanned_at, now_s); // newest first within a root
    EXPECT_TRUE(rows[2].locked);

    UiHarness ui;
    ManageSnapshotsInputs in;
    in.rows = rows;
    in.now = now_s;
    for (const SnapshotRow& r : rows) in.total += r.size;
    PendingAction out;
    auto draw = [&] { manage_snapshots_window(in, out); };
    ui.frame(draw);
    EXPECT_TRUE(ui.has_text("locked"));
    EXPECT_TRUE(ui.has_text("1 d ago"));
    // The root has 81 characters and is cut at the front: three dots and the last 63 remain, so
    // the end of the path stays readable.
    EXPECT_TRUE(ui.has_text("..." + long_root.substr(long_root.size() - 63)));
    EXPECT_TRUE(ui.has_text("Delete all unlocked"));
    ASSERT_TRUE(ui.click(draw, "Delete")); // the first row: the orphan
    ASSERT_TRUE(out);
    EXPECT_EQ(std::get<act::DeleteSnapshot>(*out).file, orphan);
}

TEST(ManageSnapshots, TheWindowShowsRowsReadOffTheUiThreadAndDeletesThere) {
    AppFixture f;
    fs::path orphan = *app_data_dir() / "snap_0000000000000000.bin";
    ASSERT_TRUE(write_bin_file(orphan, std::vector<u8>(5, 0)).ok());
    f.app->handle_action(act::OpenSnapshotManager{});
    EXPECT_FALSE(f.app->snapshot_rows); // read by a job, not by the frame
    f.settle_snapshot_work();
    ASSERT_TRUE(f.app->snapshot_rows);
    ASSERT_EQ(f.app->snapshot_rows->size(), 1u);
    f.ui.run(*f.app, 2);
    ASSERT_TRUE(f.ui.click(*f.app, "Delete")) << f.ui.dump();
    // The deletion is a job too, so the file and the row list are checked only once that work has
    // settled.
    f.settle_snapshot_work();
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_TRUE(f.app->snapshot_rows->empty());
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("No snapshots saved."));
}

TEST(SnapshotHandlers, BaselineLockDeleteAndCleanUpOnTheViewedRoot) {
    AppFixture f;
    TempTree t{{"a.bin", 100}};
    f.app->handle_action(act::ScanFolder{t.root});
    f.finish_scan(Node(t.root.string(), 100, true, 0, {Node("a.bin", 100, false, 0)}));
    ASSERT_FALSE(std::get<page::ScanView>(f.app->page).changes); // first scan: no baseline
    // A second scan a little later, with a change: What changed appears.
    platform::set_unix_clock([] { return u64{2'000'000'000}; });
    f.app->handle_action(act::Rescan{});
    f.finish_scan(Node(t.root.string(), 150, true, 0, {Node("a.bin", 150, false, 0)}));
    platform::set_unix_clock(nullptr);
    auto& v = std::get<page::ScanView>(f.app->page);
    ASSERT_TRUE(v.changes);
    ASSERT_EQ(v.snapshots.snaps.size(), 2u);
    EXPECT_EQ(v.changes->changed, 1u);
    // Copied out of the view, because later actions change the index, and the checks after them
    // fetch the view from the page anew.
    u64 older = v.snapshots.snaps[0].scanned_at;

    // The store's work runs on a job thread: the page takes the index when it ends.
    f.app->handle_action(act::ToggleSnapshotLock{older});
    EXPECT_TRUE(f.app->snapshot_worker.busy());
    f.settle_snapshot_work();
    EXPECT_TRUE(std::get<page::ScanView>(f.app->page).snapshots.snaps[0].locked);
    EXPECT_TRUE(SnapIndex::load(t.root).snaps[0].locked); // saved
    // Two toggles in a row run in order: the second sees the first's lock and undoes it.
    f.app->handle_action(act::ToggleSnapshotLock{older});
    // Starting from locked, the pair goes unlocked and then locked. Had both worked from the
    // page's value at the time of posting, both would have unlocked it and the checks would fail.
    f.app->handle_action(act::ToggleSnapshotLock{older});
    f.settle_snapshot_work();
    EXPECT_TRUE(SnapIndex::load(t.root).snaps[0].locked);
    EXPECT_TRUE(std::get<page::ScanView>(f.app->page).snapshots.snaps[0].locked);
    // This further toggle leaves the snapshot unlocked, which the deletion of unlocked snapshots
    // at the end relies on.
    f.app->handle_action(act::ToggleSnapshotLock{older});
    f.settle_snapshot_work();
    EXPECT_FALSE(SnapIndex::load(t.root).snaps[0].locked);

    // Picking a baseline loads it and rebuilds What changed against it off the UI thread.
    std::get<page::ScanView>(f.app->page).changes.reset();
    // The earlier result was cleared just above, so the changes checked below can only come from
    // this load.
    f.app->handle_action(act::CompareWithSnapshot{older});
    ASSERT_TRUE(f.app->baseline_load);
    f.ui.run(*f.app);
    EXPECT_TRUE(f.ui.has_text("Loading snapshot to compare against...")) << f.ui.dump();
    f.settle_snapshot_work();
    ASSERT_TRUE(std::get<page::ScanView>(f.app->page).changes);
    EXPECT_EQ(std::get<page::ScanView>(f.app->page).changes->baseline_at, older);
    EXPECT_EQ(std::get<page::ScanView>(f.app->page).changes->changed, 1u);

    f.app->handle_action(act::CleanUpSnapshots{});
    f.settle_snapshot_work();
    EXPECT_TRUE(std::get<page::ScanView>(f.app->page).changes); // kept
    // Neither snapshot is locked now, so both go, and with them the baseline the page was
    // comparing against; the page must then drop its changes.
    f.app->handle_action(act::DeleteUnlockedSnapshots{});
    f.settle_snapshot_work();
    EXPECT_FALSE(std::get<page::ScanView>(f.app->page).changes);
    EXPECT_TRUE(std::get<page::ScanView>(f.app->page).snapshots.snaps.empty());
}

TEST(WhatChangedPanel, ControlCharactersInNamesAreDrawnVisible) {
    ClockGuard clock;
    Node tree("/data", 10, true, 0, {Node("new\nline.txt", 10, false, 0)});
    ChangeList list;
    list.baseline_at = now_s - 86400;
    list.entries = {entry("new\nline.txt", {0}, 10, ChangeKind::Added)};
    list.added = 1;
    SnapIndex index{"/data", {{now_s - 86400, false}, {now_s, false}}};
    UiHarness ui;
    PendingAction out;
    bool filter = true;
    auto draw = panel(list, filter, index, tree, out);
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_TRUE(ui.has_text("new\uFFFDline.txt")) << ui.dump();
    for (const ui::Drawn& d : ui.drawn()) EXPECT_EQ(d.text.find('\n'), std::string::npos) << d.text;
}
