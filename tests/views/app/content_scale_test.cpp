// A display with a content scale: the window shell's size in pixels becomes points of that many
// pixels each, so the window draws the same sizes in pixels as at 1x would in points, times the
// scale, and the pointer lands on what it points at.
#include "support/app_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

using namespace twk;
using namespace twk::test;

namespace {

bool same(ImVec2 a, ImVec2 b) {
    return std::abs(a.x - b.x) < 1e-3f && std::abs(a.y - b.y) < 1e-3f;
}

// The heights in pixels of the buttons and bars of the scan page with the settings window open
// on its Diagnostics tab, in a window of `pixels` drawn at `scale`.
struct Heights {
    std::map<std::string, float> pixels;
    std::string dpi_line;
    ImVec2 display, framebuffer_scale;
};

Heights scan_page_heights(ImVec2 pixels, float scale) {
    AppFixture f(pixels.x, pixels.y);
    ImGuiIO& io = ImGui::GetIO();
    // What the window shell's backend reports: a display in pixels, one pixel per point.
    io.DisplaySize = pixels;
    io.DisplayFramebufferScale = ImVec2(1, 1);
    ui::apply_content_scale(io, scale);
    f.app->handle_action(act::ScanFolder{"/root"});
    f.finish_scan(sample_tree("/root"));
    f.app->settings_tab = SettingsTab::Diagnostics;
    f.app->handle_action(act::OpenSettings{});
    f.ui.run(*f.app, 3);
    Heights h;
    const ImDrawData* data = ImGui::GetDrawData();
    h.display = data->DisplaySize;
    h.framebuffer_scale = data->FramebufferScale;
    for (const ui::Drawn& d : f.ui.drawn()) {
        const float px = (d.max.y - d.min.y) * data->FramebufferScale.y;
        if (d.kind == ui::Kind::Button || d.kind == ui::Kind::Checkbox ||
            (d.kind == ui::Kind::Panel && d.text == "##status_bar"))
            h.pixels.emplace(d.text, px);
        if (d.text.starts_with("DPI scale")) h.dpi_line = d.text;
    }
    h.pixels.emplace("body font", ImGui::GetFontSize() * data->FramebufferScale.y);
    return h;
}

} // namespace

TEST(ContentScale, TheDisplayBecomesPointsOfSeveralPixelsAndThePointerFollows) {
    struct Case {
        float scale;
        ImVec2 pixels, mouse;
        ImVec2 display, framebuffer_scale, mouse_in_points;
    } cases[] = {
        {2.0f, {1800, 1200}, {400, 300}, {900, 600}, {2, 2}, {200, 150}},
        {1.5f, {1500, 900}, {300, 90}, {1000, 600}, {1.5f, 1.5f}, {200, 60}},
        {1.0f, {1100, 740}, {400, 300}, {1100, 740}, {1, 1}, {400, 300}},
        // A system that reports no scale, or a nonsense one, draws at 1x.
        {0.0f, {1100, 740}, {400, 300}, {1100, 740}, {1, 1}, {400, 300}},
    };
    UiHarness ui;
    ImGuiIO& io = ImGui::GetIO();
    for (const Case& c : cases) {
        io.DisplaySize = c.pixels;
        io.DisplayFramebufferScale = ImVec2(1, 1);
        io.MousePos = c.mouse;
        ui::apply_content_scale(io, c.scale);
        EXPECT_TRUE(same(io.DisplaySize, c.display)) << c.scale;
        EXPECT_TRUE(same(io.DisplayFramebufferScale, c.framebuffer_scale)) << c.scale;
        EXPECT_TRUE(same(io.MousePos, c.mouse_in_points)) << c.scale;
    }
    // A pointer outside the window stays outside.
    io.DisplaySize = ImVec2(1800, 1200);
    ui::pointer_left_window(io);
    ui::apply_content_scale(io, 2);
    EXPECT_FALSE(ImGui::IsMousePosValid(&io.MousePos));
}

TEST(ContentScale, AtScaleTwoEverySizeHasTwiceThePixels) {
    const Heights one = scan_page_heights({1800, 1200}, 1);
    const Heights two = scan_page_heights({1800, 1200}, 2);
    EXPECT_TRUE(same(one.display, {1800, 1200}));
    EXPECT_TRUE(same(two.display, {900, 600}));
    EXPECT_TRUE(same(two.framebuffer_scale, {2, 2}));
    // The Diagnostics tab says which scale the window draws at.
    EXPECT_EQ(one.dpi_line, "DPI scale 1.00x   MSAA 4x");
    EXPECT_EQ(two.dpi_line, "DPI scale 2.00x   MSAA 4x");

    int compared = 0;
    for (const auto& [text, px] : one.pixels) {
        auto it = two.pixels.find(text);
        if (it == two.pixels.end()) continue;
        EXPECT_NEAR(it->second, 2 * px, 0.01f) << text;
        ++compared;
    }
    for (const char* must : {"##status_bar", "body font", "\u27F3  Rescan",
                             "Show performance overlay (FPS, GPU, frame time)"})
        EXPECT_TRUE(one.pixels.contains(must) && two.pixels.contains(must)) << must;
    EXPECT_GE(compared, 6);
}
