// The second page of a duplicate search across locations.
#include "views/dup_comparing_view.hpp"

#include "dups/dup_texts.hpp"
#include "ui/ui.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace twk {

namespace {

// Draws the page shown while file contents are compared, with one text for the running search and
// another once it has finished. The page holds no state: the caller passes the figures in each
// frame, and the buttons answer through the pending action. The label is measured before the
// button is drawn, since centring needs the width in advance.
bool centred_button(std::string_view label) {
    ui::align_center(ui::text_width(label) + 2 * ImGui::GetStyle().FramePadding.x);
    return ui::button(label);
}

} // namespace

void dup_comparing_page(std::size_t locations, float index_seconds, bool panel_shown, bool finished,
                        const Palette& pal, PendingAction& out) {
    // The top gap is 26% of the free height, at most 110, rounded to 1/32: a height of 301 gives
    // 78.26, which becomes 78.25.
    const float gap = std::min(0.26f * ImGui::GetContentRegionAvail().y, 110.0f);
    ui::space(std::round(gap * 32.0f) / 32.0f);
    ui::centred_text("Finding duplicates",
                     {.style = ui::FontStyle::Bold, .size = 24, .color = pal.text});
    ui::space(4);
    if (finished) {
        // No "can take a while" once the answer is there.
        ui::centred_text(
            fmt::format("Step 2 of 2  \u00b7  compared file contents across {} location(s)",
                        locations),
            {.color = pal.text_muted});
        ui::space(8);
        ui::centred_text(fmt::format("Indexed in {:.1f}s. The search is complete; its results are "
                                     "in the",
                                     index_seconds),
                         {.color = pal.text_muted});
        ui::centred_text("Duplicates panel on the right.", {.color = pal.text_muted});
    } else {
        ui::centred_text(comparing_step_line(locations), {.color = pal.text_muted});
        ui::space(8);
        for (const std::string& line : comparing_lines(index_seconds))
            ui::centred_text(line, {.color = pal.text_muted});
    }
    ui::space(18);
    // The panel test comes first, so the button is not drawn while the panel is shown.
    if (!panel_shown && centred_button("Show duplicates panel")) out = act::ToggleDuplicatesPanel{};
    ui::space(6);
    if (centred_button("\U0001F5B4  Back to disks")) out = act::GoHome{};
}

} // namespace twk
