// The comparison's progress screen.
#include "views/compare_progress_view.hpp"

#include "app/theme.hpp"
#include "compare/differences.hpp"
#include "core/paths.hpp"
#include "ui/ui.hpp"
#include "views/progress_view.hpp"

#include <imgui.h>

#include <cmath>

namespace twk {

// Draws one centred column from figures the caller has already summed, and keeps no state of its
// own: the toolkit's clock moves the bar, and the button only leaves an action in `out`.
void compare_progress(const std::filesystem::path& a, const std::filesystem::path& b, u64 files,
                      u64 bytes, float seconds, const Palette& pal, PendingAction& out) {
    // Starts 28% down the free height, rounded to 1/32 pixel: a height of 333 gives 93.24, which
    // becomes 93.25.
    ui::space(std::round(0.28f * ImGui::GetContentRegionAvail().y * 32.0f) / 32.0f);
    ui::centred_text("Comparing...", {.size = 26, .color = pal.text});
    ui::space(8);
    const TextColours colours = text_colours(pal.is_light);
    ui::centred_text(path_text(a), {.color = colours.side_a});
    ui::centred_text(path_text(b), {.color = colours.side_b});
    ui::space(18);
    ui::align_center(420);
    busy_bar(420, ImGui::GetTime(), pal);
    ui::space(16);
    ui::centred_text(compare_progress_text(files, bytes, seconds));
    ui::space(16);
    const char* cancel = "Cancel";
    // The width of the label plus the padding on both sides, needed before the button is drawn.
    ui::align_center(ui::text_width(cancel) + 2 * ImGui::GetStyle().FramePadding.x);
    if (ui::button(cancel)) out = act::CancelScan{};
}

} // namespace twk
