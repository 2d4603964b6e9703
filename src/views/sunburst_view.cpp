// The sunburst chart view: an invisible button over the whole area for the pointer, then the
// frame's sectors, free wedge, centre texts, captions and hover box through the draw list.
#include "views/sunburst_view.hpp"

#include "ui/keys.hpp"
#include "ui/ui.hpp"

#include <imgui.h>

#include <cfloat>
#include <string>

namespace twk {

namespace {

ImVec2 im(Vec2 v) {
    return {v.x, v.y};
}

// Hands the mesh to the draw list shape by shape. Without the renderer's support for more than
// 64K vertices per list (a headless context), a shape that would overflow 16-bit indices is left
// out instead of tripping the toolkit's assert; no real chart comes near that.
void add_mesh(ImDrawList* dl, const ChartMesh& mesh) {
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    const bool offsets = (dl->Flags & ImDrawListFlags_AllowVtxOffset) != 0;
    for (const MeshShape& s : mesh.shapes) {
        if (sizeof(ImDrawIdx) == 2 && !offsets && dl->_VtxCurrentIdx + s.vertex_count > 0xFFFF)
            return;
        dl->PrimReserve(static_cast<int>(s.index_count), static_cast<int>(s.vertex_count));
        const unsigned int base = dl->_VtxCurrentIdx;
        for (u32 k = 0; k < s.vertex_count; ++k) {
            const MeshVertex& v = mesh.vertices[s.first_vertex + k];
            dl->_VtxWritePtr[k] = ImDrawVert{im(v.pos), uv, v.color};
        }
        for (u32 k = 0; k < s.index_count; ++k)
            dl->_IdxWritePtr[k] = static_cast<ImDrawIdx>(base + mesh.indices[s.first_index + k]);
        dl->_VtxWritePtr += s.vertex_count;
        dl->_IdxWritePtr += s.index_count;
        dl->_VtxCurrentIdx += s.vertex_count;
    }
}

struct TextBox {
    Vec2 min, max;
};

// A chart text in the proportional font at its own size, aligned as it says.
void paint_text(ImDrawList* dl, const ChartText& t, Rgba color) {
    const std::string shown = ui::display(t.text);
    ImFont* f = ui::font(ui::FontStyle::Regular, t.font_size);
    const ImVec2 size = f->CalcTextSizeA(t.font_size, FLT_MAX, 0.0f, shown.c_str());
    const Vec2 at = text_top_left(t, {size.x, size.y});
    dl->AddText(f, t.font_size, im(at), ui::to_imgui(color), shown.c_str());
    ui::record_rect(ui::Kind::Label, t.text, im(at), ImVec2(at.x + size.x, at.y + size.y));
}

// The sectors of the folder at `at` from straight up to `end`, appended to `out`. A stale path
// lays out nothing.
void layout_folder(const Node& root, const IndexPath& at, float end, const ChartGeometry& geo,
                   bool is_light, SiblingOrder order, IndexPath& scratch,
                   std::vector<SunburstSegment>& out) {
    const Node* node = try_node_at_path(root, at);
    if (!node) return;
    scratch.assign(at.begin(), at.end());
    layout_sunburst(*node, scratch, sunburst_start_angle, end, 1, false, 0, geo.hole_radius,
                    geo.ring_width, is_light, order, out);
}

Action to_action(ChartAction&& a) {
    switch (a.kind) {
    case ChartActionKind::EnterFolder:
        return act::EnterFolder{std::move(a.path)};
    case ChartActionKind::GoUp:
        return act::GoUp{};
    case ChartActionKind::RevealItem:
        return act::RevealItem{std::move(a.path)};
    case ChartActionKind::SelectItem:
        return act::SelectItem{std::move(a.path), std::move(a.name), a.anchor.x, a.anchor.y};
    }
    return act::GoUp{};
}

void paint_free_wedge(ImDrawList* dl, const FreeWedge& w, const Palette& pal) {
    const ImU32 dash = ui::to_imgui(pal.text_faint);
    for (const LineSegment& d : w.dashes) dl->AddLine(im(d.from), im(d.to), dash, 1.0f);
    paint_text(dl, {.text = w.label, .anchor = w.label_center, .font_size = 13.0f}, pal.text_muted);
}

void paint_centre_and_captions(ImDrawList* dl, const ChartTexts& t, const ChartGeometry& geo,
                               const Palette& pal) {
    dl->AddCircleFilled(im(geo.center), geo.hole_radius, ui::to_imgui(pal.surface_raised));
    paint_text(dl, t.size, pal.text);
    paint_text(dl, t.name, pal.text_secondary);
    if (t.status) paint_text(dl, *t.status, pal.text_muted);
    if (t.hint) paint_text(dl, *t.hint, pal.text_muted);
}

void paint_hover_box(ImDrawList* dl, const std::string& text, Vec2 pointer,
                     const ChartGeometry& geo, const Palette& pal) {
    const std::string shown = ui::display(text);
    ImFont* f = ui::font(ui::FontStyle::Regular, hover_text_font_size);
    const ImVec2 size = f->CalcTextSizeA(hover_text_font_size, FLT_MAX, 0.0f, shown.c_str());
    const HoverBox box = hover_box(pointer, {size.x, size.y}, geo);
    dl->AddRectFilled(im(box.rect_min), im(box.rect_max), ui::to_imgui(pal.deep), 4.0f);
    dl->AddText(f, hover_text_font_size, im(box.text_pos), IM_COL32(255, 255, 255, 255),
                shown.c_str());
    ui::record_rect(ui::Kind::Label, text, im(box.text_pos),
                    ImVec2(box.text_pos.x + size.x, box.text_pos.y + size.y));
}

// The keyboard's selection among this frame's sectors, moved by the arrows pressed in this frame;
// the first sector of the innermost ring when nothing painted is selected yet.
std::optional<std::size_t> keyboard_selection(ChartViewState& state) {
    std::optional<std::size_t> at;
    if (state.selected)
        for (std::size_t i = 0; i < state.layout.size(); ++i)
            if (state.layout[i].path == *state.selected) at = i;
    if (!at) at = chart_move(state.layout, std::nullopt, ChartMove::Into);
    constexpr std::pair<int, ChartMove> keys[] = {{key_right, ChartMove::Into},
                                                  {key_left, ChartMove::Out},
                                                  {key_down, ChartMove::Next},
                                                  {key_up, ChartMove::Previous}};
    for (const auto& [key, move] : keys)
        if (ImGui::IsKeyPressed(key)) at = chart_move(state.layout, at, move);
    if (at)
        state.selected = state.layout[*at].path;
    else
        state.selected.reset();
    return at;
}

} // namespace

void sunburst_chart(const Node& root, const IndexPath& path, float seconds,
                    const std::optional<ChartTransition>& transition, ChartMode mode,
                    std::optional<u64> git_limit, std::optional<u64> free_space,
                    std::optional<std::string_view> hint, bool cached, const Palette& pal,
                    ChartViewState& state, std::optional<HoveredItem>& hover_slot,
                    PendingAction& out, UnscannedFolders unscanned) {
    state.layout.clear();
    state.old_layout.clear();
    state.morph.clear();
    state.mesh.clear();

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ChartGeometry geo =
        chart_geometry({origin.x, origin.y}, {origin.x + avail.x, origin.y + avail.y});
    if (!chart_paints(geo)) return;
    const Node* viewed = try_node_at_path(root, path);
    if (!viewed) return;

    // The whole area senses both buttons; a press must be released on the chart to count.
    const bool pressed = ImGui::InvisibleButton(
        "##sunburst", avail, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool by_keyboard = pressed && ui::activated_by_keyboard();
    const bool focused = ui::has_focus();
    ui::focus_stop();
    ui::focus_frame();
    ui::record(ui::Kind::Custom, "sunburst");
    if (focused) ui::claim_arrows();
    const ImGuiIO& io = ImGui::GetIO();
    const bool hovered = ImGui::IsItemHovered();

    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(im(geo.min), im(geo.max), true);

    const bool is_light = pal.is_light;
    const SiblingOrder order = chart_sibling_order(mode);
    std::optional<std::string> hover;
    std::optional<Vec2> pointer;
    std::optional<FreeWedge> wedge;

    if (transition) {
        layout_folder(root, transition->path, sunburst_full_end_angle, geo, is_light, order,
                      state.path_scratch, state.old_layout);
        layout_folder(root, path, sunburst_full_end_angle, geo, is_light, order, state.path_scratch,
                      state.layout);
        transition_sectors(state.old_layout, state.layout, transition->t, state.morph);
        transition_mesh(state.mesh, state.morph, geo.center);
    } else {
        const float used_end = used_arc_end(free_space, viewed->size);
        layout_folder(root, path, used_end, geo, is_light, order, state.path_scratch, state.layout);

        ChartHit hit;
        if (hovered && ImGui::IsMousePosValid()) {
            pointer = Vec2{io.MousePos.x, io.MousePos.y};
            hit = chart_hit_test(state.layout, geo.center, geo.hole_radius, *pointer);
        }
        std::optional<std::size_t> hovered_segment;
        if (hit.kind == ChartHitKind::Segment) hovered_segment = hit.segment;
        const std::optional<std::size_t> selected =
            focused ? keyboard_selection(state) : std::nullopt;
        if (!hovered_segment) hovered_segment = selected;

        const ChartColors colors{
            .is_light = is_light, .bg = pal.bg, .border_strong = pal.border_strong};
        sector_mesh(state.mesh, state.layout, geo.center, mode, colors, git_limit, hovered_segment);
        if (free_space) {
            wedge = free_space_wedge(geo, used_end, *free_space);
            if (wedge)
                sunburst_sector_shape(state.mesh, geo.center, wedge->start_angle, wedge->end_angle,
                                      wedge->inner_radius, wedge->outer_radius,
                                      unpremultiply(pal.inset));
        }

        if (hovered_segment) {
            const SunburstSegment& seg = state.layout[*hovered_segment];
            hover = hover_text(root, seg, mode);
            hover_slot = hovered_item(seg);
            // The keyboard's selection shows its details where the pointer would.
            if (!pointer || hit.kind != ChartHitKind::Segment)
                pointer = segment_middle(seg, geo.center);
        }
        if (hit.kind != ChartHitKind::Nothing) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

        // A press released with the secondary button selects, also when the primary button is
        // released in the same frame; anything else that presses the button (the primary
        // button, keyboard activation) is a primary click.
        const bool secondary = pressed && io.MouseReleased[1];
        const ChartInput input{.pointer = pointer,
                               .primary_click = pressed && !secondary,
                               .secondary_click = secondary,
                               .ctrl = io.KeyCtrl};
        if (focused && ImGui::IsKeyPressed(key_backspace)) {
            out = act::GoUp{};
        } else if (selected && ui::menu_key_pressed()) {
            const SunburstSegment& seg = state.layout[*selected];
            const Vec2 at = segment_middle(seg, geo.center);
            out = act::SelectItem{seg.path, seg.name, at.x, at.y};
        }
        // A key press has no pointer position: it acts on the keyboard's selection.
        if (by_keyboard) {
            if (selected) {
                const SunburstSegment& seg = state.layout[*selected];
                out = io.KeyCtrl ? Action(act::RevealItem{seg.path})
                                 : Action(act::EnterFolder{seg.path});
            }
        } else if (std::optional<ChartAction> a =
                       chart_click_action(hit, state.layout, path, input, geo.center)) {
            out = to_action(std::move(*a));
        }
    }

    add_mesh(dl, state.mesh);
    if (wedge) paint_free_wedge(dl, *wedge, pal);
    ChartTexts texts = chart_texts(root, path, geo, seconds, cached, hint, unscanned);
    const TextWidth width_of = [](std::string_view text, float size) {
        const std::string shown = ui::display(text);
        return ui::font(ui::FontStyle::Regular, size)
            ->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.c_str())
            .x;
    };
    fit_captions(texts, geo, width_of);
    fit_centre(texts, geo, width_of);
    paint_centre_and_captions(dl, texts, geo, pal);
    if (hover && pointer) paint_hover_box(dl, *hover, *pointer, geo, pal);

    dl->PopClipRect();
}

} // namespace twk
