// The text-difference page: hint, header and toolbar, sizes row, and the diff pane with its
// virtualised rows and overview strip.
#include "views/text_diff_pane_view.hpp"

#include "compare/diff_pane.hpp"
#include "compare/syntax.hpp"
#include "ui/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace twk {

namespace {

// Draws the diff of the one file selected in a version's changes. Each frame the page function
// settles which state applies, such as loading, hint or no rows, and just for a view with rows
// goes on to the scrolling pane. There the diff rows become a flat list of equally high items,
// from which the geometry, the clipped drawing and the overview strip all work. The strip's input
// is handled before the rows and its marks are painted after them, because it first sets and then
// reads their scroll position. Clicks leave as actions in `out`, and painted rows stay cached with
// the view between frames.
constexpr float small_size = 11;
// Both BeginChild and the lookup in child_window use this id, so the strip finds the window that
// holds the rows.
constexpr const char* rows_child_id = "##diff_rows";

ImU32 straight(Rgba c) {
    return IM_COL32(c.r, c.g, c.b, c.a);
}

// The toolkit's normal text colour, straight alpha like the colours above.
Rgba text_color() {
    const ImVec4 v = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    auto byte = [](float f) {
        // Clamping comes first because a style value outside 0 to 1 would not fit a byte. A
        // channel of 0.5 gives 127.5 and rounds to 128.
        return static_cast<u8>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255));
    };
    return {byte(v.x), byte(v.y), byte(v.z), byte(v.w)};
}

// A gap of `points` before the next item on the same line.
void leading_space(float points) {
    // The zero spacing makes the next item start exactly `points` further right, without the
    // style's item gap added.
    ImGui::Dummy(ImVec2(points, 0));
    ImGui::SameLine(0, 0);
}

// The label plus the frame padding on both sides, so the toolbar can be placed from the right
// before its buttons exist.
float button_width(std::string_view label) {
    return ui::text_width(label) + ImGui::GetStyle().FramePadding.x * 2;
}

void diff_pane_hint(const std::string& title, const Palette& pal) {
    const float avail = ImGui::GetContentRegionAvail().y;
    // The gap is 30 percent of the free height, rounded to 1/32 point: 501 points give 150.3,
    // which becomes 150.3125.
    ui::space(std::round(avail * 0.3f * 32) / 32);
    ui::centred_text("Select a changed file on the left to see its diff.");
    ui::space(6);
    ui::centred_text(title, {.size = small_size, .color = pal.text_muted});
}

void text_diff_toolbar(bool show_all_lines, bool ignore_whitespace, PendingAction& out) {
    // Laid out from the right: the context button is the rightmost.
    const char* context = show_all_lines ? "Show changes only" : "Show all lines";
    const char* whitespace = "Ignore whitespace";
    // Measured each frame because the context label changes with the mode. Labels and order must
    // match the buttons drawn below, or the group no longer ends at the right edge.
    const float width =
        button_width(whitespace) + ImGui::GetStyle().ItemSpacing.x + button_width(context);
    ui::same_line();
    ui::align_right(width);
    if (ui::toggle_button(whitespace, ignore_whitespace)) out = act::ToggleIgnoreWhitespace{};
    ui::hover_text("Treat lines that differ only in spaces/indentation as unchanged");
    ui::same_line();
    if (ui::button(context, {.hover_text = "Toggle between the changed blocks (with context) and "
                                           "the whole file"}))
        out = act::ToggleDiffContext{};
}

void text_diff_header(const FileDiffEntry& entry, const TextDiffView& view, bool show_all_lines,
                      bool ignore_whitespace, PendingAction& out) {
    leading_space(8);
    // Lowers the path text to the baseline of the framed toolbar buttons. Without rows there is no
    // toolbar, and the text keeps its normal height.
    if (!view.rows.empty()) ImGui::AlignTextToFramePadding();
    ui::monospace(entry.path);
    ui::same_line();
    ui::text(diff_kind_word(entry.kind),
             {.size = small_size, .color = diff_kind_color(entry.kind)});
    if (!view.rows.empty()) text_diff_toolbar(show_all_lines, ignore_whitespace, out);
}

void diff_sizes_row(const FileDiffEntry& entry, const TextDiffView& view) {
    leading_space(8);
    ui::weak(diff_sizes_text(entry.size_a, entry.size_b));
    if (view.note) {
        ui::same_line();
        ui::weak("\u00b7");
        ui::same_line();
        ui::weak(*view.note);
    }
}

// The child window BeginChild(str_id) opens in the current window, as an earlier frame left
// it; nothing before its first frame. Its scroll can then be set before it begins, so a press
// on the strip moves the rows in the same frame.
ImGuiWindow* child_window(const char* str_id) {
    // Rebuilds the name the toolkit gives a child window: parent name, id string and the id's hash
    // in hex. GetID depends on the current ID stack, so this must run at the same stack level as
    // the BeginChild it refers to.
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    char name[512];
    ImFormatString(name, sizeof name, "%s/%s_%08X", parent->Name, str_id, parent->GetID(str_id));
    return ImGui::FindWindowByName(name);
}

// What the rows of one frame share. The pointers are borrowed from diff_pane's locals and
// arguments, so a RowStyle must not be kept past that call.
struct RowStyle {
    ImFont* mono = nullptr;
    float row_height = 0;
    // The width of the pane, not of a text: row backgrounds and fold lines are at least this wide.
    float text_width = 0;
    const std::optional<SyntaxRules>* rules = nullptr;
    Rgba base;
    bool dark = true;
    const Palette* pal = nullptr;
    DiffPaintCache* paint = nullptr;
};

// Measures on one line at the font's own size, whichever font is currently pushed. The end pointer
// is passed because a string_view need not be null-terminated.
float mono_width(ImFont* f, std::string_view s) {
    return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, s.data(), s.data() + s.size()).x;
}

// One row as two labels, the gutter with its marker and then the content, over its background.
// The content is what the view's cache painted for the row: the same each frame, and never more
// than a screen's width of a long line.
void diff_row_labels(const std::vector<DiffLine>& rows, std::size_t index, const RowStyle& st) {
    const DiffLine& row = rows[index];
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float y = p.y + diff_row_padding / 2;
    const float line = st.mono->FontSize;
    const std::string gutter = diff_gutter_text(row);
    const std::string_view marker = diff_marker_text(row.kind);
    // The runs are byte ranges into the painted text of this cache entry, not into the diff line,
    // so the two must be used together.
    const DiffRowPaint& paint = st.paint->row(rows, index, *st.rules, st.base, st.dark);
    const std::string& text = paint.text;
    const std::vector<DiffTextRun>& runs = paint.runs;
    const float gutter_w = mono_width(st.mono, gutter);
    const float marker_w = mono_width(st.mono, marker);
    const float text_x = p.x + gutter_w + marker_w;
    float row_w = gutter_w + marker_w;
    std::vector<float> run_x;
    run_x.reserve(runs.size() + 1);
    // Holds one more entry than there are runs, so run i spans run_x[i] to run_x[i + 1]. With p.x
    // 100, gutter 40, marker 8 and runs 30 and 20 wide, it becomes 148, 178, 198 and the row is 98
    // wide.
    run_x.push_back(text_x);
    for (const DiffTextRun& r : runs)
        run_x.push_back(run_x.back() + mono_width(st.mono, std::string_view(text).substr(
                                                               r.start, r.end - r.start)));
    row_w = run_x.back() - p.x;

    // The draw list paints in call order, so the row background comes first, then the emphasis
    // boxes, then the text. The fill reaches across the pane even for a short line, and further
    // for a long one.
    if (std::optional<Rgba> bg = diff_row_background(row.kind))
        dl->AddRectFilled(p, ImVec2(p.x + std::max(row_w, st.text_width), p.y + st.row_height),
                          straight(*bg));
    if (std::optional<Rgba> em = diff_emphasis_background(row.kind))
        for (std::size_t i = 0; i < runs.size(); ++i)
            if (runs[i].emphasized)
                dl->AddRectFilled(ImVec2(run_x[i], y - 1), ImVec2(run_x[i + 1], y + line + 1),
                                  straight(*em));

    const ImU32 muted = ui::to_imgui(st.pal->text_muted);
    dl->AddText(st.mono, line, ImVec2(p.x, y), muted, gutter.data(), gutter.data() + gutter.size());
    const std::optional<Rgba> marker_color = diff_marker_color(row.kind);
    dl->AddText(st.mono, line, ImVec2(p.x + gutter_w, y),
                marker_color ? straight(*marker_color) : muted, marker.data(),
                marker.data() + marker.size());
    for (std::size_t i = 0; i < runs.size(); ++i)
        dl->AddText(st.mono, line, ImVec2(run_x[i], y), straight(runs[i].color),
                    text.data() + runs[i].start, text.data() + runs[i].end);
    // Text put straight on the draw list is no toolkit item, so both labels are recorded here with
    // their rectangles.
    ui::record_rect(ui::Kind::Label, gutter + std::string(marker), p,
                    ImVec2(text_x, p.y + st.row_height));
    ui::record_rect(ui::Kind::Label, text, ImVec2(text_x, p.y),
                    ImVec2(p.x + row_w, p.y + st.row_height));
    // The one real item of the row. Its height moves the cursor by exactly one row, as the clipper
    // assumes, and its width lets the horizontal scrollbar reach the end of a long line.
    ImGui::Dummy(ImVec2(std::max(row_w, 1.0f), st.row_height));
}

void diff_fold_line(std::size_t count, const RowStyle& st, PendingAction& out) {
    const std::string t = diff_fold_text(count);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = std::max({mono_width(st.mono, t), st.text_width, 1.0f});
    // The button comes before the painting so that the hover fill can go under the text. The width
    // is kept at 1 or more because the toolkit asserts on a zero-sized invisible button.
    const bool clicked = ImGui::InvisibleButton("##fold", ImVec2(w, st.row_height));
    ui::record(ui::Kind::Selectable, t);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        dl->AddRectFilled(p, ImVec2(p.x + w, p.y + st.row_height),
                          ImGui::GetColorU32(ImGuiCol_HeaderHovered));
    }
    dl->AddText(st.mono, st.mono->FontSize, ImVec2(p.x, p.y + diff_row_padding / 2),
                ui::to_imgui(st.pal->text_muted), t.data(), t.data() + t.size());
    // A click does not open this fold alone: it posts the same action as the toolbar's context
    // button, which applies to the whole page.
    if (clicked) out = act::ToggleDiffContext{};
}

// The items of the scroll area's visible range, each one row high.
void text_diff_pane(const std::vector<DiffPaneItem>& items, const std::vector<DiffLine>& rows,
                    const RowStyle& st, PendingAction& out) {
    ImGuiListClipper clip;
    // Works out the visible range from the fixed height, so 10000 items of 20 points in a 600
    // point pane cost about 30 rows of drawing. An item of any other height would put the later
    // ones in the wrong place.
    clip.Begin(static_cast<int>(items.size()), st.row_height);
    while (clip.Step())
        for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
            const DiffPaneItem& item = items[static_cast<std::size_t>(i)];
            // Each fold line uses the same button id, so the item index is what keeps two visible
            // folds apart.
            ui::ScopedId id(i);
            // The item's value depends on its kind: the line count shown in the text for a fold,
            // otherwise an index into `rows`.
            if (item.kind == DiffPaneItem::Kind::Fold)
                diff_fold_line(item.value, st, out);
            else
                diff_row_labels(rows, item.value, st);
        }
}

// The view's cache of painted rows, made with its first frame.
DiffPaintCache& diff_paint_cache(const TextDiffView& view) {
    if (!view.paint) view.paint = std::make_shared<DiffPaintCache>();
    return *view.paint;
}

void diff_pane(const page::VersionChanges& page, const TextDiffView& view, const Palette& pal,
               PendingAction& out) {
    const std::vector<DiffPaneItem> items = diff_pane_items(view.rows, page.show_all_lines);
    // Relies on text_diff_page having checked that a selection exists and lies inside the list.
    const std::optional<SyntaxRules> rules = syntax_rules_for_path(page.rows[*page.selected].path);
    ImFont* mono = ui::font(ui::FontStyle::Mono);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const DiffPaneGeometry g = diff_pane_geometry({at.x, at.y, at.x + avail.x, at.y + avail.y},
                                                  view.truncated, mono->FontSize, items.size());
    const float h = g.strip.height();

    // The strip's input comes first, so a press scrolls the rows drawn below in this frame.
    if (h > 0) {
        ImGui::SetCursorScreenPos(ImVec2(g.strip.x0, g.strip.y0));
        ImGui::InvisibleButton("diff_overview", ImVec2(g.strip.width(), h));
        ui::record(ui::Kind::Custom, "diff_overview");
        // The item stays active while the button is held, even when the pointer leaves the strip,
        // so a drag keeps scrolling. On the first frame there is no child window yet and the press
        // is skipped.
        if (ImGui::IsItemActive())
            if (ImGuiWindow* child = child_window(rows_child_id))
                ImGui::SetScrollY(child, overview_scroll_target(g.strip, ImGui::GetIO().MousePos.y,
                                                                g.content_height));
    }

    float scroll = 0;
    if (h > 0) {
        ImGui::SetCursorScreenPos(ImVec2(g.rows.x0, g.rows.y0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        // With no gap between items the rows lie exactly one row height apart, matching the
        // clipper's height.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        if (ImGui::BeginChild(rows_child_id, ImVec2(g.rows.width(), h), false,
                              ImGuiWindowFlags_HorizontalScrollbar)) {
            const RowStyle st{.mono = mono,
                              .row_height = g.row_height,
                              .text_width = g.rows.width(),
                              .rules = &rules,
                              .base = text_color(),
                              .dark = !pal.is_light,
                              .pal = &pal,
                              .paint = &diff_paint_cache(view)};
            text_diff_pane(items, view.rows, st, out);
            // Read before EndChild, while the child is still the current window. It stays 0 when
            // BeginChild reports nothing to draw.
            scroll = ImGui::GetScrollY();
        }
        // EndChild is due whatever BeginChild returned, and both style pushes must be undone on
        // either path.
        ImGui::EndChild();
        ImGui::PopStyleVar(2);

        ImDrawList* dl = ImGui::GetWindowDrawList();
        auto im = [](float x, float y) { return ImVec2(x, y); };
        dl->AddRectFilled(im(g.strip.x0, g.strip.y0), im(g.strip.x1, g.strip.y1),
                          IM_COL32(128, 128, 128, 16));
        for (const StripMark& m : overview_marks(items, view.rows, g.strip))
            dl->AddRectFilled(im(m.rect.x0, m.rect.y0), im(m.rect.x1, m.rect.y1),
                              straight(m.color));
        if (std::optional<PaneRect> box = overview_view_box(g.strip, scroll, g.content_height)) {
            dl->AddRectFilled(im(box->x0, box->y0), im(box->x1, box->y1),
                              IM_COL32(255, 255, 255, 26), 2);
            dl->AddRect(im(box->x0, box->y0), im(box->x1, box->y1), IM_COL32(255, 255, 255, 64), 2,
                        0, 1);
        }
    }

    // The strip and the child were placed by hand, so the cursor is put back at the left edge
    // below them for what follows.
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + h));
    if (view.truncated) {
        ui::space(2);
        ui::weak("(diff truncated)");
    }
}

} // namespace

void text_diff_page(const page::VersionChanges& page, const Palette& pal, PendingAction& out) {
    // Checked first: while a load is pending, its message wins over a diff that may still be
    // present.
    if (page.selected && page.diff_rx) {
        ui::space(10);
        ui::weak("Loading diff...");
        return;
    }
    if (!page.selected || !page.diff) {
        diff_pane_hint(page.request.title, pal);
        return;
    }
    // Guards the index used here and again in diff_pane.
    if (*page.selected >= page.rows.size()) return;
    const FileDiffEntry& entry = page.rows[*page.selected];
    const TextDiffView& view = *page.diff;
    ui::space(10);
    text_diff_header(entry, view, page.show_all_lines, page.ignore_whitespace, out);
    diff_sizes_row(entry, view);
    ui::separator();
    // Leaves before the pane, so diff_pane gets at least one diff row.
    if (view.rows.empty()) {
        ui::space(10);
        ui::weak(view.note ? *view.note : std::string("No textual differences."));
        return;
    }
    diff_pane(page, view, pal, out);
}

} // namespace twk
