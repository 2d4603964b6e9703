// The widget layer: how side panels share the window's width, and the look of toggle buttons as
// the draw list holds it.
#include "support/ui_harness.hpp"
#include "ui/ui.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <span>

using namespace twk;
using namespace twk::test;

TEST(SidePanels, NarrowInProportionThenLeaveOutTheInnermostOptionalOnes) {
    using ui::PanelRoom;
    const PanelRoom top{250, 180, false}, old_big{380, 280, true}, changes{380, 280, true};
    struct Case {
        float room;
        std::vector<PanelRoom> panels;
        std::vector<float> widths;
    } cases[] = {
        // Room for all: everyone keeps the width asked for.
        {1200, {top, old_big, changes}, {250, 380, 380}},
        {1110, {top, old_big, changes}, {250, 380, 380}},
        // 270 points short, of 70 + 100 + 100 that can be given up: a quarter, two fifths each.
        {840, {top, old_big, changes}, {180, 280, 280}},
        {975, {top, old_big, changes}, {215, 330, 330}},
        // Not even the narrowest fit: the innermost optional panel goes, the rest widen again.
        {839, {top, old_big, changes}, {250, 380, 0}},
        {560, {top, old_big, changes}, {180, 280, 0}},
        {559, {top, old_big, changes}, {250, 0, 0}},
        // A panel that may not go keeps its minimum even when the centre then gets less.
        {200, {top, old_big}, {180, 0}},
        {0, {}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<float> got = ui::fit_side_panels(c.panels, c.room, 100);
        ASSERT_EQ(got.size(), c.widths.size()) << c.room;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.widths[i], 0.01f) << c.room << " panel " << i;
        const float used = std::accumulate(got.begin(), got.end(), 0.0f);
        if (c.room >= 100 + 180) {
            EXPECT_LE(used, c.room - 100 + 0.01f) << c.room;
        }
    }
}

namespace {

// Colours of the vertices the toolkit painted inside a rectangle of the test window.
std::vector<ImU32> colours_inside(const ui::Drawn& d) {
    std::vector<ImU32> out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (const ImDrawList* l :
         std::span(data->CmdLists, static_cast<std::size_t>(data->CmdListsCount)))
        for (const ImDrawVert& v : l->VtxBuffer)
            if (v.pos.x >= d.min.x && v.pos.x <= d.max.x && v.pos.y >= d.min.y &&
                v.pos.y <= d.max.y)
                out.push_back(v.col);
    return out;
}

bool has(const std::vector<ImU32>& colours, ImU32 c) {
    return std::find(colours.begin(), colours.end(), c) != colours.end();
}

} // namespace

TEST(ToggleButton, NoFrameUntilHoveredAndFilledWhileSelected) {
    UiHarness ui;
    auto draw = [] {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::Begin("##toggles", nullptr, ImGuiWindowFlags_NoDecoration);
        ui::toggle_button("Plain", false);
        ui::toggle_button("Chosen", true);
        ImGui::End();
    };
    ui.frame(draw);
    ui.frame(draw);
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 frame = ImGui::GetColorU32(ImGuiCol_Button);
    const ImU32 fill = ImGui::GetColorU32(ImGuiCol_Header);

    const ui::Drawn plain = *ui.find("Plain");
    for (ImU32 c : colours_inside(plain)) EXPECT_EQ(c, text) << "only the label at rest";
    EXPECT_FALSE(plain.selected);
    const ui::Drawn chosen = *ui.find("Chosen");
    EXPECT_TRUE(has(colours_inside(chosen), fill));
    EXPECT_TRUE(chosen.selected);

    ui.move_mouse((plain.min.x + plain.max.x) / 2, (plain.min.y + plain.max.y) / 2);
    ui.frame(draw);
    EXPECT_TRUE(has(colours_inside(*ui.find("Plain")), frame)) << "the frame shows on hover";
}

TEST(HoverText, AClickHidesItUntilThePointerMoves) {
    UiHarness ui;
    auto draw = [] {
        ui::begin_layout();
        ui::begin_panel({.id = "##p", .side = ui::Side::Left, .default_size = 300});
        ui::button("Open", {.hover_text = "Opens a window"});
        ui::end_panel();
    };
    ui.frame(draw);
    const ui::Drawn* b = ui.find("Open");
    ASSERT_TRUE(b);
    const ImVec2 at((b->min.x + b->max.x) / 2, (b->min.y + b->max.y) / 2);
    ui.move_mouse(at.x, at.y);
    ui.frame(draw);
    EXPECT_TRUE(ui.has_text("Opens a window"));
    ui.mouse_down(0, true);
    ui.frame(draw);
    ui.mouse_down(0, false);
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_FALSE(ui.has_text("Opens a window")) << "what the click opened is not covered";
    ui.move_mouse(at.x + 1, at.y);
    ui.frame(draw);
    EXPECT_TRUE(ui.has_text("Opens a window"));
}
