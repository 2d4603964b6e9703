// The scan view's side panels (Top items, Old & big) and the Settings window's body, with the
// frames the main frame opens them in. Each body takes what it reads by const&, its own UI
// state by &, and the frame's PendingAction; none blocks, does I/O or starts work. UI thread.
#pragma once

#include "scan/node.hpp"
#include "scan/old_big.hpp"
#include "scan/sunburst_chart.hpp"
#include "scan/top_items.hpp"
#include "shell/action.hpp"
#include "shell/settings_window.hpp"
#include "shell/ui.hpp"

#include <optional>

namespace twk {

// [SECTION] frames

inline ui::PanelSpec top_items_panel_spec() {
    return {.id = "##top_items",
            .side = ui::Side::Left,
            .default_size = 250,
            .min_size = 180,
            .max_size = 560,
            .resizable = true};
}

inline ui::PanelSpec old_and_big_panel_spec() {
    return {.id = "##old_and_big",
            .side = ui::Side::Right,
            .default_size = 380,
            .min_size = 280,
            .max_size = 640,
            .resizable = true};
}

inline ui::WindowSpec settings_window_spec() {
    return {.title = "Settings", .resizable = true, .default_size = {760, 520}, .closable = true};
}

// [SECTION] bodies

// The biggest children of the folder at `viewed` (the chart's folder), largest first. A click
// enters a folder, Ctrl+click reveals the item, a right click selects it for the item menu; the
// hovered row's item goes into `hover`. `generation` keys the cached rows: it must change
// whenever `root` changes in place or another tree takes its address.
void top_items_panel(const Node& root, const IndexPath& viewed, u64 generation,
                     TopItemsState& state, std::optional<HoveredItem>& hover, PendingAction& out);

// The old and big files of `list` (built from `root` in the same frame by old_and_big_list) with
// their ages at `now`; posts ToggleOldBigPanel, AskRecycle and RevealItem.
void old_and_big_panel(const OldBigList& list, u64 now, const Node& root, PendingAction& out);

// The Settings window's body: the tab column and the selected tab's controls. The controls edit
// `copies` (its `tab` included, which the frame writes back to App::settings_tab); every change
// of a setting is posted as its Action.
void settings_window(SettingsWindowInputs& copies, PendingAction& out);

} // namespace twk
