// The first page of a duplicate search across locations.
#include "views/dup_indexing_view.hpp"

#include "core/paths.hpp"
#include "core/progress.hpp"
#include "core/text.hpp"
#include "dups/dup_texts.hpp"
#include "ui/ui.hpp"
#include "views/progress_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace twk {

namespace {

// Draws the scanning step: a framed list with one row per location, then the progress of the whole
// step. dup_indexing_page centres the parts in a column, location_list works out each row's height
// and place, and location_row draws at the position it is given. The counters are read afresh from
// the scans' shared progress on each frame.
constexpr float list_width = 392;
constexpr float margin_x = 16, margin_y = 12, row_gap = 8;
constexpr Rgba done_colour = rgb(86, 188, 122);

void location_row(const std::filesystem::path& location, const LocationScanHandle& scan, float x,
                  float y, float row_h, const Palette& pal) {
    // A scan counts as finished once its result is there. Its progress is still read for the
    // status below, so the pointer must be valid for finished scans too.
    const bool finished = scan.result.has_value();
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    if (finished) {
        ImGui::Dummy(ImVec2(16, row_h));
        const ImVec2 min = ImGui::GetItemRectMin();
        ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(min.x + 8, min.y + row_h * 0.5f), 4.5f,
                                                    ui::to_imgui(done_colour));
        ui::record(ui::Kind::Custom, "location done");
    } else {
        ui::spinner();
    }
    ui::same_line();
    ImGui::AlignTextToFramePadding();
    ui::strong(ellipsize_start(path_text(location), dup_location_row_chars));
    const std::string status =
        location_row_status(finished, scan.progress->files.load(), scan.progress->bytes.load());
    // The status is placed by its own width so that it ends at the list's right edge. The frame
    // padding is added by hand, to match the line that AlignTextToFramePadding gave the name.
    ImGui::SetCursorScreenPos(
        ImVec2(x + list_width - ui::text_width(status), y + ImGui::GetStyle().FramePadding.y));
    ui::text(status, {.color = pal.text_muted});
}

// The rows inside a frame drawn with the outline of the toolkit's plain widgets.
void location_list(const IndexingInputs& in, const Palette& pal) {
    const float frame_w = list_width + 2 * margin_x;
    ui::align_center(frame_w);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float row_h = ImGui::GetFrameHeight();
    // The two vectors are read in parallel, so the shorter one sets the number of rows.
    const std::size_t rows = std::min(in.locations.size(), in.scans.size());
    float y = top.y + margin_y;
    for (std::size_t i = 0; i < rows; ++i) {
        ui::ScopedId id(static_cast<int>(i));
        location_row(in.locations[i], in.scans[i], top.x + margin_x, y, row_h, pal);
        // The gap goes between rows only. Three rows of 24 give a frame height of 12 + 24 + 8 + 24
        // + 8 + 24 + 12 = 112.
        y += row_h + (i + 1 < rows ? row_gap : 0);
    }
    const ImVec2 bottom(top.x + frame_w, y + margin_y);
    ImGui::GetWindowDrawList()->AddRect(top, bottom, ImGui::GetColorU32(ImGuiCol_Border),
                                        ImGui::GetStyle().FrameRounding);
    ui::record_rect(ui::Kind::Custom, "location list", top, bottom);
    // The rows were placed by absolute position, so the cursor is set to the frame's bottom edge,
    // and the empty item makes ImGui count the frame as part of the layout.
    ImGui::SetCursorScreenPos(ImVec2(top.x, bottom.y));
    ImGui::Dummy(ImVec2(frame_w, 0));
}

} // namespace

void dup_indexing_page(const IndexingInputs& in, const Palette& pal) {
    // A tenth of the free height, at most 48: 400 gives 40, and anything from 480 up gives 48.
    const float gap = std::min(0.1f * ImGui::GetContentRegionAvail().y, 48.0f);
    ui::space(std::round(gap * 32.0f) / 32.0f);
    ui::centred_text("Scanning for duplicates",
                     {.style = ui::FontStyle::Bold, .size = 26, .color = pal.text});
    ui::space(4);
    ui::centred_text(indexing_step_line(in.done, in.locations.size()), {.color = pal.text_muted});
    ui::space(18);
    location_list(in, pal);
    ui::space(18);
    const IndexingFigures f = indexing_figures(in.total, in.bytes, in.files, in.elapsed);
    ui::align_center(progress_bar_width);
    // An estimate is shown only beside a known fraction; without one, the bar just shows activity.
    if (f.fraction) {
        ui::progress_bar(*f.fraction, progress_bar_width);
        if (f.estimate) {
            ui::space(4);
            ui::centred_text(*f.estimate, {.color = pal.text_muted});
        }
    } else {
        busy_bar(progress_bar_width, ImGui::GetTime(), pal);
    }
    ui::space(12);
    ui::centred_text(f.stats);
    ui::space(22);
    ui::centred_text("Next, Step 2 compares the contents of same-size files to find the real "
                     "duplicates.",
                     {.color = pal.text_muted});
    ui::centred_text("That is the longer step; duplicates show up in the panel on the right as "
                     "they are found.",
                     {.color = pal.text_muted});
}

} // namespace twk
