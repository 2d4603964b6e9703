// The Duplicates panel: a running search's progress with its biggest finds so far, or a finished
// search's totals above the list of what it found, with the controls to hide, reveal, compare
// and ask to delete a copy. UI thread only.
#pragma once

#include "app/action.hpp"
#include "dups/dup_types.hpp"
#include "ui/ui.hpp"

#include <filesystem>
#include <vector>

namespace twk {

inline ui::PanelSpec duplicates_panel_spec() {
    return {.id = "##duplicates",
            .side = ui::Side::Right,
            .default_size = 430,
            .min_size = 300,
            .max_size = 760,
            .resizable = true};
}

struct DupPanelInputs {
    // The searched locations while the page is the second step of a search across locations;
    // null on any other page.
    const std::vector<std::filesystem::path>* locations = nullptr;
    u64 min_bytes = 0;        // the setting min_dup_bytes
    float near_threshold = 0; // the setting min_near
    double now = 0;           // monotonic seconds, against the search's start
};

// The whole panel for a running or finished search (nothing for none).
void duplicates_panel(const DupPanelInputs& in, const DupState& state, PendingAction& out);

// The finished report's list, `width` points wide less a margin for the scroll bar: near-
// duplicate pairs, then folder groups, then file groups. Only what lies in the scroll area's
// view is drawn; the rest takes its exact height, so the list scrolls as if drawn whole.
void dup_results_list(float width, const DupReport& report, PendingAction& out);

} // namespace twk
