// The widget layer on Dear ImGui: panels carved out of the window in call order, anchored
// areas, centred windows, text styles and the widgets the program needs, each recorded.
#include "ui/ui.hpp"

#include "app/theme.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/keys.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace twk::ui {

namespace {

Recorder* g_recorder = nullptr;

// What is left of the window for panels, in screen points.
struct Layout {
    ImVec2 min, max;
    ImVec2 central_min, central_max;
};
Layout g_layout;

// Sizes of resizable panels as the user dragged them, by panel id.
std::map<std::string, float, std::less<>> g_panel_sizes;

struct OpenPanel {
    PanelSpec layout;
    ImVec2 min, max;
    bool pushed_fill;
    bool pushed_handle;
};

// The lists inside a window the pointer is over show their scroll handles more strongly. The
// colour goes on before the window begins, as the toolkit draws a window's own bar in Begin,
// and covers the child windows begun inside it. True when it was pushed.
bool push_near_handle(const char* window_name) {
    const ImGuiContext& g = *GImGui;
    const ImGuiWindow* w = ImGui::FindWindowByName(window_name);
    if (!w || !g.HoveredWindow || g.HoveredWindow->RootWindow != w) return false;
    ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_ScrollbarGrab);
    c.w = scroll_handle_near;
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, c);
    return true;
}
std::vector<OpenPanel> g_open_panels;
bool g_central_handle = false;
std::vector<bool> g_window_handles; // begin_window: whether it raised the scroll handles

// The Tab stops of the frame being drawn, in drawing order.
struct FocusStop {
    ImGuiID id;
    ImGuiWindow* window;
    ImRect rect;
    bool text_input;
};
std::vector<FocusStop> g_focus_stops;
int g_focus_stops_frame = -1;
// The dialog windows of the frame being drawn (begin_window).
std::vector<ImGuiWindow*> g_dialogs;
int g_dialogs_frame = -1;

void note_dialog(ImGuiWindow* root) {
    ImGuiContext& g = *GImGui;
    if (g_dialogs_frame != g.FrameCount) {
        g_dialogs.clear();
        g_dialogs_frame = g.FrameCount;
    }
    if (std::find(g_dialogs.begin(), g_dialogs.end(), root) == g_dialogs.end())
        g_dialogs.push_back(root);
}

// The item that keeps the arrow keys while it has the focus, as claimed in the last frame.
ImGuiID g_arrows_claimed = 0;
int g_arrows_claimed_frame = -1;

// The windows that Escape may close, as they asked in the frame `g_escape_frame` and the one
// before; the window it closes in this frame; and whether the state the frame began with leaves
// Escape to a pop-up or a field instead.
std::vector<ImGuiID> g_escape_windows, g_escape_windows_before;
int g_escape_frame = -1;
ImGuiID g_escape_target = 0;
bool g_escape_elsewhere = false;

// Hover texts wait for the pointer to leave the place of the last click (hover_texts_shown).
const ImGuiContext* g_hover_texts_context = nullptr;
std::optional<ImVec2> g_quiet_at;

bool is_interactive(Kind kind) {
    switch (kind) {
    case Kind::Button:
    case Kind::Toggle:
    case Kind::Selectable:
    case Kind::Checkbox:
    case Kind::MenuItem:
    case Kind::Menu:
    case Kind::TextField:
    case Kind::Combo:
    case Kind::Link:
    case Kind::TreeNode:
        return true;
    case Kind::Label:
    case Kind::Spinner:
    case Kind::Window:
    case Kind::Panel:
    case Kind::Custom:
    case Kind::HoverText:
    case Kind::Card:
        return false;
    }
    return false;
}

constexpr ImGuiWindowFlags panel_flags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing;

} // namespace

// A panel's own scroll bar stays the thin one without a handle at rest: the lists inside a panel
// have scroll areas of their own, and what a panel holds beyond its height is only the spacing
// after such an area. The lists begun inside get the layer's scroll bars.
namespace {
void begin_panel_window(const char* id, ImGuiWindowFlags flags) {
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 6.0f);
    ImVec4 quiet = ImGui::GetStyleColorVec4(ImGuiCol_ScrollbarGrab);
    quiet.w = 0;
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, quiet);
    ImGui::Begin(id, nullptr, flags);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}
} // namespace

// [SECTION] recorder

void set_recorder(Recorder* recorder) {
    g_recorder = recorder;
}

void record(Kind kind, std::string_view text, bool enabled, bool selected) {
    if (is_interactive(kind) && enabled) focus_stop(kind == Kind::TextField);
    if (!g_recorder) return;
    // An item with only an id ("##menu_button") is recorded by its id.
    std::string_view shown = visible_part(text);
    if (shown.empty()) shown = text;
    g_recorder->items.push_back(Drawn{kind, std::string(shown), ImGui::GetItemRectMin(),
                                      ImGui::GetItemRectMax(), enabled, selected});
}

void record_rect(Kind kind, std::string_view text, ImVec2 min, ImVec2 max) {
    if (!g_recorder) return;
    std::string_view shown = visible_part(text);
    if (shown.empty()) shown = text;
    g_recorder->items.push_back(Drawn{kind, std::string(shown), min, max});
}

// [SECTION] fonts and colours

ImFont* font(FontStyle style, float size) {
    return baked_font(style, size);
}

ScopedFont::ScopedFont(FontStyle style, float size) {
    ImGui::PushFont(font(style, size));
}
ScopedFont::~ScopedFont() {
    ImGui::PopFont();
}

ImU32 to_imgui(Rgba c) {
    Rgba s = unpremultiply(c);
    return IM_COL32(s.r, s.g, s.b, s.a);
}

ImVec4 to_imgui_vec(Rgba c) {
    return ImGui::ColorConvertU32ToFloat4(to_imgui(c));
}

ScopedStyleColor::ScopedStyleColor(ImGuiCol idx, Rgba c) {
    ImGui::PushStyleColor(idx, to_imgui(c));
}

std::string display(std::string_view text) {
    note_glyphs_used(text);
    return icon_text(text);
}

std::string_view visible_part(std::string_view label) {
    std::size_t hash = label.find("##");
    return hash == std::string_view::npos ? label : label.substr(0, hash);
}

float text_width(std::string_view text) {
    std::string d = display(visible_part(text));
    return ImGui::CalcTextSize(d.c_str()).x;
}

float text_width(std::string_view text, FontStyle style, float size) {
    ImFont* f = font(style, size);
    std::string d = display(visible_part(text));
    return f->CalcTextSizeA(size, FLT_MAX, 0.0f, d.c_str()).x;
}

// [SECTION] text

void text(std::string_view t, const TextStyle& style) {
    ScopedFont f(style.style, style.size);
    std::string d = display(t);
    if (style.color) {
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(*style.color));
        ImGui::TextUnformatted(d.c_str());
        ImGui::PopStyleColor();
    } else {
        ImGui::TextUnformatted(d.c_str());
    }
    record(Kind::Label, t);
}

void label(std::string_view t) {
    text(t, {});
}

void label_colored(std::string_view t, Rgba color) {
    text(t, {.color = color});
}

void strong(std::string_view t) {
    text(t, {.style = FontStyle::Bold, .color = palette().text});
}

void weak(std::string_view t) {
    std::string d = display(t);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(d.c_str());
    ImGui::PopStyleColor();
    record(Kind::Label, t);
}

void heading(std::string_view t) {
    text(t, {.style = FontStyle::Bold, .size = 20.0f});
}

void monospace(std::string_view t) {
    text(t, {.style = FontStyle::Mono});
}

void wrapped(std::string_view t) {
    std::string d = display(t);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(d.c_str());
    ImGui::PopTextWrapPos();
    record(Kind::Label, t);
}

bool ellipsis_text(ImDrawList* dl, ImVec2 pos, float width, std::string_view t, float clip_bottom) {
    const ImFont* f = ImGui::GetFont();
    const float size_px = ImGui::GetFontSize();
    const float below = size_px + std::max(-f->Descent, 0.0f) * size_px / f->FontSize;
    const ImVec2 clip_max(pos.x + width, std::max(clip_bottom, pos.y + below));
    const std::string d = display(t);
    const ImVec2 text_size = ImGui::CalcTextSize(d.c_str());
    ImGui::RenderTextEllipsis(dl, pos, clip_max, clip_max.x, clip_max.x, d.c_str(), nullptr,
                              &text_size);
    record_rect(Kind::Label, t, pos, clip_max);
    return text_size.x > width;
}

void CutLine::add(std::string_view t, const TextStyle& style, std::string_view hover, bool weak) {
    if (!whole_.empty()) whole_ += ' ';
    whole_ += t;
    if (cut_) return;
    const std::string d = display(t);
    const float w = text_width(d, style.style, style.size);
    if (started_) {
        ImGui::SameLine();
        const float dots = text_width("\u2026", FontStyle::Regular, body_size);
        if (ImGui::GetCursorScreenPos().x + w + ImGui::GetStyle().ItemSpacing.x + dots > right_) {
            cut_ = true;
            return;
        }
    }
    ScopedFont f(style.style, style.size);
    const ImU32 colour = weak          ? ImGui::GetColorU32(ImGuiCol_TextDisabled)
                         : style.color ? to_imgui(*style.color)
                                       : ImGui::GetColorU32(ImGuiCol_Text);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    const float room = right_ - ImGui::GetCursorScreenPos().x;
    if (!started_ && w > room) {
        // The first text is cut where the room ends; the rest of the line is left out.
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float width = std::max(room, 1.0f);
        ellipsis_text(ImGui::GetWindowDrawList(),
                      ImVec2(at.x, at.y + window->DC.CurrLineTextBaseOffset), width, t);
        ImGui::Dummy(ImVec2(width, ImGui::GetTextLineHeight()));
        ImGui::PopStyleColor();
        hover_text(t);
        cut_ = first_cut_ = true;
        started_ = true;
        return;
    }
    ImGui::TextUnformatted(d.c_str());
    ImGui::PopStyleColor();
    record(Kind::Label, t);
    if (!hover.empty()) hover_text(hover);
    started_ = true;
}

bool CutLine::end() {
    if (!cut_) return false;
    if (first_cut_) return true;
    if (started_) ImGui::SameLine();
    if (ImGui::GetCursorScreenPos().x < right_) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_TextDisabled));
        ImGui::TextUnformatted("\u2026");
        ImGui::PopStyleColor();
        record(Kind::Label, "\u2026");
    }
    hover_text(whole_);
    return true;
}

// [SECTION] interactive widgets

bool button(std::string_view lbl, const ButtonOptions& o) {
    std::string d = display(lbl);
    if (!o.enabled) ImGui::BeginDisabled();
    if (o.fill) {
        Rgba f = *o.fill;
        auto lighter = [](Rgba c, int by) {
            auto up = [by](u8 v) { return static_cast<u8>(std::min(255, v + by)); };
            return Rgba{up(c.r), up(c.g), up(c.b), c.a};
        };
        ImGui::PushStyleColor(ImGuiCol_Button, to_imgui(f));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imgui(lighter(f, 20)));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imgui(lighter(f, 35)));
    }
    bool clicked = o.small ? ImGui::SmallButton(d.c_str()) : ImGui::Button(d.c_str(), o.min_size);
    if (o.fill) ImGui::PopStyleColor(3);
    if (!o.enabled) ImGui::EndDisabled();
    record(Kind::Button, lbl, o.enabled);
    if (o.hover_text) hover_text(o.hover_text);
    return clicked && o.enabled;
}

bool toggle_button(std::string_view lbl, bool selected, bool enabled, bool faded) {
    std::string d = display(lbl);
    if (!enabled) ImGui::BeginDisabled();
    if (selected) {
        // The selection fill, stronger under the pointer and while pressed.
        const ImVec4 fill = ImGui::GetStyleColorVec4(ImGuiCol_Header);
        ImVec4 hovered = fill, held = fill;
        hovered.w = std::min(1.0f, fill.w * 1.35f);
        held.w = std::min(1.0f, fill.w * 1.7f);
        ImGui::PushStyleColor(ImGuiCol_Button, fill);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hovered);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, held);
    } else {
        // No frame at rest; the pointer over it brings the frame an ordinary button has.
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImGui::GetStyleColorVec4(ImGuiCol_Button));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive,
                              ImGui::GetStyleColorVec4(ImGuiCol_ButtonHovered));
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    }
    if (faded)
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    bool clicked = ImGui::Button(d.c_str());
    ImGui::PopStyleColor(faded ? 4 : 3);
    if (!enabled) ImGui::EndDisabled();
    record(Kind::Toggle, lbl, enabled, selected);
    return clicked && enabled;
}

bool link(std::string_view lbl) {
    // Laid out as a text on the line (on its text baseline), but an item with an id, so that
    // the keyboard can reach and activate it.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const std::string d = display(lbl);
    const ImGuiID id = window->GetID(d.c_str());
    const ImVec2 size = ImGui::CalcTextSize(d.c_str(), nullptr, true);
    const ImVec2 pos(window->DC.CursorPos.x,
                     window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    const ImRect bb(pos, ImVec2(pos.x + std::max(size.x, 1.0f), pos.y + std::max(size.y, 1.0f)));
    if (window->SkipItems) {
        record_rect(Kind::Link, lbl, bb.Min, bb.Max); // a window measured before it shows
        return false;
    }
    ImGui::ItemSize(size, 0.0f);
    if (!ImGui::ItemAdd(bb, id)) {
        record_rect(Kind::Link, lbl, bb.Min, bb.Max);
        return false;
    }
    bool hovered = false, held = false;
    const bool clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    const ImU32 accent = to_imgui(palette().accent);
    window->DrawList->AddText(pos, accent, d.c_str(), ImGui::FindRenderedTextEnd(d.c_str()));
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        window->DrawList->AddLine(ImVec2(bb.Min.x, bb.Max.y), bb.Max, accent);
    }
    ImGui::RenderNavHighlight(bb, id);
    record(Kind::Link, lbl);
    return clicked;
}

bool selectable(std::string_view lbl, bool selected, bool enabled) {
    std::string d = display(lbl);
    ImGuiSelectableFlags flags = enabled ? 0 : ImGuiSelectableFlags_Disabled;
    bool clicked = ImGui::Selectable(d.c_str(), selected, flags);
    record(Kind::Selectable, lbl, enabled, selected);
    return clicked && enabled;
}

bool checkbox(std::string_view lbl, bool& value, bool enabled) {
    std::string d = display(lbl);
    if (!enabled) ImGui::BeginDisabled();
    bool changed = ImGui::Checkbox(d.c_str(), &value);
    if (!enabled) ImGui::EndDisabled();
    record(Kind::Checkbox, lbl, enabled, value);
    return changed && enabled;
}

bool menu_item(std::string_view lbl, bool enabled, bool selected) {
    std::string d = display(lbl);
    bool clicked = ImGui::MenuItem(d.c_str(), nullptr, selected, enabled);
    record(Kind::MenuItem, lbl, enabled, selected);
    return clicked && enabled;
}

bool begin_menu(std::string_view lbl, bool enabled) {
    std::string d = display(lbl);
    bool open = ImGui::BeginMenu(d.c_str(), enabled);
    record(Kind::Menu, lbl, enabled, open);
    return open;
}

void end_menu() {
    ImGui::EndMenu();
}

bool begin_combo(const char* id, std::string_view preview, float width) {
    std::string d = display(preview);
    // Recorded by where it lies: an open combo has begun its pop-up, the toolkit's last item.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetNextItemWidth(width);
    // Tall enough for a list of presets without a scroll bar.
    bool open = ImGui::BeginCombo(id, d.c_str(), ImGuiComboFlags_HeightLargest);
    // Closed, the combo is the last item and Tab reaches it; open, its pop-up has the focus.
    if (!open) focus_stop();
    if (g_recorder)
        g_recorder->items.push_back(Drawn{Kind::Combo, std::string(preview), at,
                                          ImVec2(at.x + width, at.y + ImGui::GetFrameHeight()),
                                          true, open});
    return open;
}

void end_combo() {
    ImGui::EndCombo();
}

namespace {
int resize_callback(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* s = static_cast<std::string*>(data->UserData);
        s->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = s->data();
    }
    return 0;
}
} // namespace

namespace {

// A field that shows the keyboard focus frame takes typing. One the focus reached without
// starting its editing (a window that opened on it, an Enter that ended the editing, the arrow
// keys) would drop every key until Enter: it starts editing at once. Reached afresh its whole
// text is selected, as the toolkit does for a field it starts from the keyboard, so that typing
// replaces it; after an Enter ended the editing, typing goes on at the end. Returns whether it
// was started, for finish_framed_field.
ImGuiID g_left_by_enter = 0; // the field whose editing Enter ended, while it keeps the focus
bool g_frame_wanted = false; // a field started: the next frame shows its selection and cursor

bool start_framed_field(const char* label) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = g.CurrentWindow;
    const ImGuiID id = window->GetID(label);
    if (g.NavId != id || g.NavWindow != window) {
        if (g_left_by_enter == id) g_left_by_enter = 0;
        return false;
    }
    if (g.ActiveId != 0 || g.NavDisableHighlight) return false;
    // Escape ended the editing to leave the field: it stays left.
    if (ImGui::IsKeyPressed(key_escape, false) || ImGui::IsKeyDown(key_escape)) return false;
    g.NavActivateInputId = id;
    return true;
}

void finish_framed_field(bool started) {
    const ImGuiID id = GImGui->LastItemData.ID;
    if (!started) {
        if (ImGui::IsItemDeactivated() && enter_pressed()) g_left_by_enter = id;
        return;
    }
    g_frame_wanted = true;
    if (id != g_left_by_enter) return;
    g_left_by_enter = 0;
    if (ImGuiInputTextState* state = ImGui::GetInputTextState(id)) {
        state->Stb.cursor = state->Stb.select_start = state->Stb.select_end = state->CurLenW;
        state->Stb.has_preferred_x = 0;
    }
}

} // namespace

bool take_frame_request() {
    const bool wanted = g_frame_wanted;
    g_frame_wanted = false;
    return wanted;
}

bool text_field(const char* id, std::string& value, float width, bool* submitted,
                const char* hint) {
    ImGui::SetNextItemWidth(width);
    const bool started = start_framed_field(id);
    bool changed =
        ImGui::InputTextWithHint(id, hint ? hint : "", value.data(), value.capacity() + 1,
                                 ImGuiInputTextFlags_CallbackResize, resize_callback, &value);
    finish_framed_field(started);
    if (submitted) *submitted = ImGui::IsItemDeactivated() && enter_pressed();
    record(Kind::TextField, id);
    return changed;
}

bool text_area(const char* id, std::string& value, float width, int rows) {
    const float height = ImGui::GetTextLineHeight() * static_cast<float>(std::max(rows, 1)) +
                         ImGui::GetStyle().FramePadding.y * 2;
    const bool started = start_framed_field(id);
    bool changed =
        ImGui::InputTextMultiline(id, value.data(), value.capacity() + 1, ImVec2(width, height),
                                  ImGuiInputTextFlags_CallbackResize, resize_callback, &value);
    finish_framed_field(started);
    record(Kind::TextField, id);
    return changed;
}

namespace {

// The label the toolkit sees: the shown text, then the id after "###", so that the id alone
// names the row's state.
std::string tree_row_label(std::string_view label, std::string_view id) {
    std::string d = display(label);
    d += "###";
    d += id;
    return d;
}

} // namespace

bool tree_row(std::string_view lbl, std::string_view id) {
    const std::string d = tree_row_label(lbl, id);
    const bool open = ImGui::TreeNodeEx(d.c_str(), ImGuiTreeNodeFlags_DefaultOpen |
                                                       ImGuiTreeNodeFlags_NoTreePushOnOpen |
                                                       ImGuiTreeNodeFlags_SpanAvailWidth);
    record(Kind::TreeNode, lbl, true, open);
    return open;
}

bool tree_row_open(std::string_view lbl, std::string_view id) {
    const std::string d = tree_row_label(lbl, id);
    return ImGui::GetStateStorage()->GetInt(ImGui::GetID(d.c_str()), 1) != 0;
}

void spinner(float size) {
    float h = size > 0 ? size : ImGui::GetFrameHeight();
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(h, h));
    float t = static_cast<float>(ImGui::GetTime());
    ImVec2 c(pos.x + h * 0.5f, pos.y + h * 0.5f);
    float r = h * 0.5f - 2.0f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    float start = t * 6.0f;
    constexpr int segments = 24;
    dl->PathClear();
    for (int i = 0; i <= segments; ++i) {
        float a = start + static_cast<float>(i) / segments * 4.2f;
        dl->PathLineTo(ImVec2(c.x + std::cos(a) * r, c.y + std::sin(a) * r));
    }
    dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
    record(Kind::Spinner, "");
}

void progress_bar(float fraction, float width) {
    // The toolkit's own text rounds, and shows 100% for 0.999.
    const float clamped = std::clamp(fraction, 0.0f, 1.0f);
    char percent[32];
    ImFormatString(percent, sizeof percent, "%d%%",
                   static_cast<int>(std::floor(static_cast<double>(clamped) * 100.0 + 1e-6)));
    ImGui::ProgressBar(fraction, ImVec2(width, 0.0f), percent);
    record(Kind::Custom, percent);
}

bool hover_texts_shown() {
    ImGuiContext& g = *GImGui;
    if (g_hover_texts_context != &g) {
        g_hover_texts_context = &g;
        g_quiet_at.reset();
    }
    const ImGuiIO& io = g.IO;
    if (g_quiet_at && (g_quiet_at->x != io.MousePos.x || g_quiet_at->y != io.MousePos.y))
        g_quiet_at.reset();
    for (bool clicked : io.MouseClicked)
        if (clicked) g_quiet_at = io.MousePos;
    return !g_quiet_at;
}

void hover_text(std::string_view t) {
    // A disabled item says why it is disabled.
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) || !hover_texts_shown()) return;
    std::string d = display(t);
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(d.c_str());
    record(Kind::HoverText, t);
    ImGui::EndTooltip();
}

void space(float points) {
    ImGui::Dummy(ImVec2(0.0f, points));
}

void separator() {
    ImGui::Separator();
}

void same_line(float spacing) {
    ImGui::SameLine(0.0f, spacing);
}

void align_right(float width) {
    float right = ImGui::GetWindowContentRegionMax().x;
    float x = right - width;
    if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
}

float button_width(std::string_view label, const ButtonOptions& options) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float w = text_width(visible_part(label)) + style.FramePadding.x * 2;
    return std::max(w, options.min_size.x);
}

RightToLeft::RightToLeft(std::optional<float> right) {
    right_ = right ? *right : ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    y_ = ImGui::GetCursorScreenPos().y;
}

void RightToLeft::place(float width) {
    right_ -= width;
    ImGui::SetCursorScreenPos(ImVec2(right_, y_));
    right_ -= ImGui::GetStyle().ItemSpacing.x;
}

namespace {
struct OpenCard {
    CardSpec look;
    ImVec2 min;
};
std::optional<OpenCard> g_card;
} // namespace

void begin_card(const CardSpec& look) {
    assert(!g_card && "cards do not nest");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    g_card = OpenCard{look, ImGui::GetCursorScreenPos()};
    ImGui::SetCursorScreenPos(ImVec2(g_card->min.x + look.margin, g_card->min.y + look.margin));
    ImGui::BeginGroup();
}

float card_content_right() {
    assert(g_card && "inside a card only");
    return g_card->min.x + g_card->look.width - g_card->look.margin;
}

bool end_card(std::string_view name) {
    assert(g_card && "end_card() without begin_card()");
    ImGui::EndGroup();
    const OpenCard card = *g_card;
    g_card.reset();
    const ImVec2 min = card.min;
    const ImVec2 max(min.x + card.look.width, ImGui::GetItemRectMax().y + card.look.margin);
    ImGui::SetCursorScreenPos(min);
    ImGui::Dummy(ImVec2(card.look.width, max.y - min.y));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->ChannelsSetCurrent(0);
    const float rounding = 4.0f;
    dl->AddRectFilled(min, max, to_imgui(card.look.fill), rounding);
    dl->AddRect(min, max, to_imgui(card.look.border), rounding);
    dl->ChannelsMerge();
    record_rect(Kind::Card, name, min, max);
    if (!card.look.clickable) return false;
    // The card's own widgets take their clicks; the rest of the card is one target.
    const bool over = ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(min, max) &&
                      !ImGui::IsAnyItemHovered() && !ImGui::IsAnyItemActive();
    if (!over) return false;
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // A click ends over the card after it began there, as a button's does.
    const ImVec2 pressed_at = ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left];
    return ImGui::IsMouseReleased(ImGuiMouseButton_Left) && ImRect(min, max).Contains(pressed_at);
}

void align_center(float width) {
    float left = ImGui::GetCursorPosX();
    float x = left + (ImGui::GetContentRegionAvail().x - width) * 0.5f;
    if (x > left) ImGui::SetCursorPosX(x);
}

void centred_text(std::string_view t, const TextStyle& style) {
    align_center(text_width(t, style.style, style.size));
    text(t, style);
}

RowSpan rows_in_view(int count, float pitch) {
    RowSpan r{.count = count, .top = ImGui::GetCursorScreenPos().y, .pitch = std::max(pitch, 1.0f)};
    const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
    r.first =
        std::clamp(static_cast<int>(std::floor((clip.Min.y - r.top) / r.pitch)) - 1, 0, count);
    r.end =
        std::clamp(static_cast<int>(std::ceil((clip.Max.y - r.top) / r.pitch)) + 1, r.first, count);
    ImGui::SetCursorScreenPos(
        ImVec2(ImGui::GetCursorScreenPos().x, r.top + static_cast<float>(r.first) * r.pitch));
    return r;
}

void end_rows(const RowSpan& r) {
    const float x = ImGui::GetCursorScreenPos().x;
    ImGui::SetCursorScreenPos(ImVec2(x, r.top + static_cast<float>(r.count) * r.pitch));
    ImGui::Dummy(ImVec2(0, 0));
}

// [SECTION] keyboard

void configure_input(ImGuiIO& io) {
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.ConfigInputTextCursorBlink = false;
    io.KeyMap[ImGuiKey_Tab] = -1;
    io.KeyMap[ImGuiKey_Space] = key_space;
    io.KeyMap[ImGuiKey_Enter] = key_enter;
    io.KeyMap[ImGuiKey_KeyPadEnter] = key_kp_enter;
    io.KeyMap[ImGuiKey_Escape] = key_escape;
    io.KeyMap[ImGuiKey_LeftArrow] = key_left;
    io.KeyMap[ImGuiKey_RightArrow] = key_right;
    io.KeyMap[ImGuiKey_UpArrow] = key_up;
    io.KeyMap[ImGuiKey_DownArrow] = key_down;
}

void apply_content_scale(ImGuiIO& io, float scale) {
    if (!(scale > 1.0f)) return;
    io.DisplaySize = ImVec2(io.DisplaySize.x / scale, io.DisplaySize.y / scale);
    io.DisplayFramebufferScale =
        ImVec2(io.DisplayFramebufferScale.x * scale, io.DisplayFramebufferScale.y * scale);
    if (ImGui::IsMousePosValid(&io.MousePos))
        io.MousePos = ImVec2(io.MousePos.x / scale, io.MousePos.y / scale);
}

void pointer_left_window(ImGuiIO& io) {
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

void prepare_input() {
    ImGuiIO& io = ImGui::GetIO();
    ImGuiContext& g = *GImGui;
    // The arrows move the focus unless the focused item claimed them in the last frame.
    const bool claimed = g_arrows_claimed != 0 && g_arrows_claimed == g.NavId &&
                         g_arrows_claimed_frame == g.FrameCount;
    io.KeyMap[ImGuiKey_LeftArrow] = claimed ? -1 : key_left;
    io.KeyMap[ImGuiKey_RightArrow] = claimed ? -1 : key_right;
    io.KeyMap[ImGuiKey_UpArrow] = claimed ? -1 : key_up;
    io.KeyMap[ImGuiKey_DownArrow] = claimed ? -1 : key_down;
    // Before the toolkit's frame has closed a pop-up or ended a field for this Escape.
    const ImGuiWindow* active =
        g.ActiveId != 0 && g.ActiveIdWindow ? g.ActiveIdWindow->RootWindow : nullptr;
    const bool typing_elsewhere = active && g_escape_frame == g.FrameCount &&
                                  std::find(g_escape_windows.begin(), g_escape_windows.end(),
                                            active->ID) == g_escape_windows.end();
    g_escape_elsewhere = g.OpenPopupStack.Size > 0 || typing_elsewhere;
    if (!(io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard)) return;
    // The toolkit acts on this only when no widget is active, so Enter that ends the typing in
    // a text field activates nothing else.
    if (io.KeysDown[key_enter] || io.KeysDown[key_kp_enter])
        io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
}

void focus_stop(bool text_input) {
    ImGuiContext& g = *GImGui;
    if (g_focus_stops_frame != g.FrameCount) {
        g_focus_stops.clear();
        g_focus_stops_frame = g.FrameCount;
    }
    const ImGuiLastItemData& last = g.LastItemData;
    if (last.ID == 0 || (last.InFlags & (ImGuiItemFlags_Disabled | ImGuiItemFlags_NoNav))) return;
    if (!g_focus_stops.empty() && g_focus_stops.back().id == last.ID) return;
    g_focus_stops.push_back({last.ID, g.CurrentWindow, last.NavRect, text_input});
}

void keep_tab_inside() {
    note_dialog(GImGui->CurrentWindow->RootWindow);
}

void focus_on_appearing() {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = g.CurrentWindow;
    const ImGuiLastItemData& last = g.LastItemData;
    if (!window->Appearing || last.ID == 0 || (last.InFlags & ImGuiItemFlags_Disabled)) return;
    ImGui::FocusWindow(window);
    ImGui::SetFocusID(last.ID, window);
    window->NavRectRel[g.NavLayer] = ImGui::WindowRectAbsToRel(window, last.NavRect);
    // The window's first item would take the focus in the next frame otherwise.
    g.NavInitRequest = false;
    g.NavInitResultId = 0;
    g.NavDisableHighlight = false;
}

void claim_arrows() {
    ImGuiContext& g = *GImGui;
    g_arrows_claimed = g.LastItemData.ID;
    // Read by the next frame's prepare_input, which comes before the toolkit counts that frame.
    g_arrows_claimed_frame = g.FrameCount;
}

bool has_focus() {
    const ImGuiContext& g = *GImGui;
    return g.LastItemData.ID != 0 && g.NavId == g.LastItemData.ID && g.NavWindow &&
           g.NavWindow->RootWindow == g.CurrentWindow->RootWindow;
}

bool menu_key_pressed() {
    return ImGui::IsKeyPressed(key_menu, false) ||
           (ImGui::IsKeyPressed(key_f10, false) && ImGui::GetIO().KeyShift);
}

bool escape_closes() {
    ImGuiContext& g = *GImGui;
    if (g_escape_frame != g.FrameCount) {
        // The first asker of this frame: what asked in the last frame decides.
        g_escape_windows_before.clear();
        if (g_escape_frame == g.FrameCount - 1) g_escape_windows_before.swap(g_escape_windows);
        g_escape_windows.clear();
        g_escape_frame = g.FrameCount;
        g_escape_target = 0;
        if (ImGui::IsKeyPressed(key_escape, false) && !g_escape_elsewhere)
            // The toolkit keeps its windows in display order, back to front.
            for (int i = g.Windows.Size; i-- > 0;)
                if (std::find(g_escape_windows_before.begin(), g_escape_windows_before.end(),
                              g.Windows[i]->ID) != g_escape_windows_before.end()) {
                    g_escape_target = g.Windows[i]->ID;
                    break;
                }
    }
    const ImGuiID self = g.CurrentWindow->RootWindow->ID;
    if (std::find(g_escape_windows.begin(), g_escape_windows.end(), self) == g_escape_windows.end())
        g_escape_windows.push_back(self);
    return g_escape_target != 0 && g_escape_target == self;
}

void move_focus_on_tab() {
    ImGuiContext& g = *GImGui;
    const ImGuiIO& io = g.IO;
    if (!(io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard)) return;
    if (!ImGui::IsKeyPressed(key_tab, true) || io.KeyCtrl || io.KeyAlt) return;
    if (g_focus_stops_frame != g.FrameCount || g_focus_stops.empty()) return;
    const bool dialogs_now = g_dialogs_frame == g.FrameCount;
    // A dialog window or a menu keeps the focus inside; the panels share one round.
    auto group_of = [&](const FocusStop& s) -> ImGuiWindow* {
        ImGuiWindow* root = s.window->RootWindow;
        if (root->Flags & ImGuiWindowFlags_Popup) return root;
        if (dialogs_now && std::find(g_dialogs.begin(), g_dialogs.end(), root) != g_dialogs.end())
            return root;
        return nullptr;
    };
    // The widget being typed in or dragged counts as the focused one.
    const ImGuiID current = g.ActiveId != 0 ? g.ActiveId : g.NavId;
    auto at = std::find_if(g_focus_stops.begin(), g_focus_stops.end(),
                           [&](const FocusStop& s) { return s.id == current; });
    const bool found = at != g_focus_stops.end();
    ImGuiWindow* group = nullptr;
    if (found) {
        group = group_of(*at);
    } else {
        // Nothing focused yet: an open menu, else the dialog drawn last, else the panels.
        ImGuiWindow* menu = nullptr;
        for (const FocusStop& s : g_focus_stops)
            if (ImGuiWindow* w = group_of(s))
                (w->Flags & ImGuiWindowFlags_Popup ? menu : group) = w;
        if (menu) group = menu;
    }
    std::vector<const FocusStop*> round;
    for (const FocusStop& s : g_focus_stops)
        if (group_of(s) == group) round.push_back(&s);
    if (round.empty()) return;
    // The panels in reading order: the top bar, then from the left edge to the right one,
    // whatever order they were drawn in.
    if (!group)
        std::stable_sort(round.begin(), round.end(), [](const FocusStop* a, const FocusStop* b) {
            const ImVec2 pa = a->window->RootWindow->Pos, pb = b->window->RootWindow->Pos;
            return pa.y != pb.y ? pa.y < pb.y : pa.x < pb.x;
        });
    std::size_t here = 0;
    if (found)
        here = static_cast<std::size_t>(
            std::find_if(round.begin(), round.end(),
                         [&](const FocusStop* s) { return s->id == at->id; }) -
            round.begin());
    const bool back = io.KeyShift;
    std::size_t next = 0;
    if (!found)
        next = back ? round.size() - 1 : 0;
    else
        next = (here + (back ? round.size() - 1 : 1)) % round.size();
    const FocusStop& to = *round[next];
    if (g.ActiveId != 0) ImGui::ClearActiveID();
    ImGui::FocusWindow(to.window);
    ImGui::SetFocusID(to.id, to.window);
    to.window->NavRectRel[g.NavLayer] = ImGui::WindowRectAbsToRel(to.window, to.rect);
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
    ImGui::ScrollToBringRectIntoView(to.window, to.rect);
    // A field reached by Tab takes the next key typed, as it does after a click.
    if (to.text_input) {
        g.NavNextActivateId = to.id;
        g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
    }
}

void focus_frame() {
    const ImGuiLastItemData& last = GImGui->LastItemData;
    ImGui::RenderNavHighlight(last.Rect, last.ID);
}

bool activated_by_keyboard() {
    const ImGuiContext& g = *GImGui;
    return g.LastItemData.ID != 0 && g.NavActivateId == g.LastItemData.ID;
}

bool enter_pressed() {
    return ImGui::IsKeyPressed(key_enter, false) || ImGui::IsKeyPressed(key_kp_enter, false);
}

bool enter_confirms() {
    ImGuiContext& g = *GImGui;
    if (!enter_pressed()) return false;
    const ImGuiID confirm = g.LastItemData.ID;
    if (!g.NavWindow || g.NavWindow->RootWindow != g.CurrentWindow->RootWindow) return false;
    // The confirming button itself may be the one the keyboard pressed.
    if (g.ActiveId != 0 && g.ActiveId != confirm) return false;
    return g.NavId == 0 || g.NavId == confirm || g.NavDisableHighlight;
}

void focus_next_field() {
    ImGui::SetKeyboardFocusHere();
    GImGui->NavDisableHighlight = false;
}

// [SECTION] layout containers

void begin_layout() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    g_layout.min = vp->WorkPos;
    g_layout.max = ImVec2(vp->WorkPos.x + vp->WorkSize.x, vp->WorkPos.y + vp->WorkSize.y);
    g_layout.central_min = g_layout.min;
    g_layout.central_max = g_layout.max;
}

float wanted_size(const PanelSpec& layout) {
    float size = layout.default_size;
    if (layout.resizable) {
        auto it = g_panel_sizes.find(layout.id);
        if (it != g_panel_sizes.end()) size = it->second;
        size = std::clamp(size, layout.min_size, layout.max_size);
    }
    return size;
}

std::vector<float> fit_side_panels(const std::vector<PanelRoom>& panels, float room,
                                   float central_min) {
    const float avail = std::max(room - central_min, 0.0f);
    std::vector<bool> kept(panels.size(), true);
    std::vector<float> widths(panels.size(), 0.0f);
    for (;;) {
        float wanted = 0, least = 0;
        for (std::size_t i = 0; i < panels.size(); ++i)
            if (kept[i]) {
                wanted += panels[i].wanted;
                least += panels[i].min;
            }
        std::size_t drop = panels.size();
        if (least > avail)
            for (std::size_t i = panels.size(); i-- > 0;)
                if (kept[i] && panels[i].optional) {
                    drop = i;
                    break;
                }
        if (drop != panels.size()) {
            kept[drop] = false;
            continue;
        }
        // Everything left fits at its minimum, or nothing more may go.
        const float excess = std::max(wanted - avail, 0.0f);
        const float slack = wanted - least;
        for (std::size_t i = 0; i < panels.size(); ++i) {
            if (!kept[i]) continue;
            const PanelRoom& p = panels[i];
            if (excess <= 0)
                widths[i] = p.wanted;
            else if (excess >= slack)
                widths[i] = p.min;
            else // whole points, so that rounding never takes from the centre
                widths[i] = std::floor(p.wanted - excess * (p.wanted - p.min) / slack);
        }
        return widths;
    }
}

void begin_panel(const PanelSpec& layout) {
    ImVec2 min = g_layout.min, max = g_layout.max;
    bool horizontal = layout.side == Side::Left || layout.side == Side::Right;
    float size = layout.default_size;
    if (horizontal) {
        size = layout.fitted_size ? *layout.fitted_size : wanted_size(layout);
        size = std::min(size, std::max(0.0f, max.x - min.x));
        if (layout.side == Side::Left) {
            max.x = min.x + size;
            g_layout.min.x = max.x;
        } else {
            min.x = max.x - size;
            g_layout.max.x = min.x;
        }
    } else {
        // Top and bottom bars are one row of widgets high unless told otherwise.
        if (size <= 0) size = ImGui::GetFrameHeight() + ImGui::GetStyle().WindowPadding.y * 2 + 4;
        size = std::min(size, std::max(0.0f, max.y - min.y));
        if (layout.side == Side::Top) {
            max.y = min.y + size;
            g_layout.min.y = max.y;
        } else {
            min.y = max.y - size;
            g_layout.max.y = min.y;
        }
    }
    ImGui::SetNextWindowPos(min);
    ImGui::SetNextWindowSize(ImVec2(max.x - min.x, max.y - min.y));
    const bool handle = push_near_handle(layout.id);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui(layout.fill.value_or(palette().bg)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGuiWindowFlags flags = panel_flags;
    if (!horizontal) flags |= ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    begin_panel_window(layout.id, flags);
    ImGui::PopStyleVar();
    record_rect(Kind::Panel, layout.id, min, max);
    g_open_panels.push_back(OpenPanel{layout, min, max, true, handle});
}

void end_panel() {
    OpenPanel open = g_open_panels.back();
    g_open_panels.pop_back();
    const PanelSpec& layout = open.layout;
    if (layout.resizable && (layout.side == Side::Left || layout.side == Side::Right)) {
        // A drag handle on the inner edge changes the width within its range.
        ImVec2 wmin = open.min, wmax = open.max;
        float edge = layout.side == Side::Left ? wmax.x : wmin.x;
        ImGui::PushClipRect(ImVec2(edge - 4, wmin.y), ImVec2(edge + 4, wmax.y), false);
        ImVec2 cursor = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(edge - 4, wmin.y));
        ImGui::PushID("##resize");
        ImGui::InvisibleButton("handle", ImVec2(8, std::max(1.0f, wmax.y - wmin.y)));
        bool active = ImGui::IsItemActive();
        if (ImGui::IsItemHovered() || active) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        if (active) {
            float dx = ImGui::GetIO().MouseDelta.x;
            float w = (wmax.x - wmin.x) + (layout.side == Side::Left ? dx : -dx);
            g_panel_sizes[layout.id] = std::clamp(w, layout.min_size, layout.max_size);
        }
        ImGui::PopID();
        ImGui::SetCursorScreenPos(cursor);
        ImGui::PopClipRect();
    }
    ImGui::End();
    if (open.pushed_fill) ImGui::PopStyleColor();
    if (open.pushed_handle) ImGui::PopStyleColor();
}

void begin_central_panel(const char* id, std::optional<Rgba> fill) {
    g_layout.central_min = g_layout.min;
    g_layout.central_max = g_layout.max;
    ImGui::SetNextWindowPos(g_layout.min);
    ImGui::SetNextWindowSize(ImVec2(std::max(0.0f, g_layout.max.x - g_layout.min.x),
                                    std::max(0.0f, g_layout.max.y - g_layout.min.y)));
    g_central_handle = push_near_handle(id);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui(fill.value_or(palette().surface)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    begin_panel_window(id, panel_flags);
    ImGui::PopStyleVar();
}

void end_central_panel() {
    ImGui::End();
    ImGui::PopStyleColor(g_central_handle ? 2 : 1);
}

ImVec2 central_min() {
    return g_layout.central_min;
}
ImVec2 central_max() {
    return g_layout.central_max;
}

void begin_area(const char* id, Anchor anchor, ImVec2 offset, bool foreground) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImVec2 p = vp->WorkPos, s = vp->WorkSize;
    ImVec2 pos, pivot;
    switch (anchor) {
    case Anchor::TopLeft:
        pos = ImVec2(p.x + offset.x, p.y + offset.y);
        pivot = ImVec2(0, 0);
        break;
    case Anchor::TopRight:
        pos = ImVec2(p.x + s.x - offset.x, p.y + offset.y);
        pivot = ImVec2(1, 0);
        break;
    case Anchor::BottomLeft:
        pos = ImVec2(p.x + offset.x, p.y + s.y - offset.y);
        pivot = ImVec2(0, 1);
        break;
    case Anchor::BottomRight:
        pos = ImVec2(p.x + s.x - offset.x, p.y + s.y - offset.y);
        pivot = ImVec2(1, 1);
        break;
    case Anchor::Center:
        pos = ImVec2(p.x + s.x * 0.5f + offset.x, p.y + s.y * 0.5f + offset.y);
        pivot = ImVec2(0.5f, 0.5f);
        break;
    case Anchor::BottomCenter:
        pos = ImVec2(p.x + s.x * 0.5f + offset.x, p.y + s.y - offset.y);
        pivot = ImVec2(0.5f, 1);
        break;
    }
    ImGui::SetNextWindowPos(pos, ImGuiCond_Always, pivot);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    if (foreground) {
        flags |= ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoInputs;
        ImGui::SetNextWindowBgAlpha(0.0f);
    }
    ImGui::Begin(id, nullptr, flags);
    if (foreground) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
}

void end_area() {
    ImGui::End();
}

bool windows_settling() {
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (!w->Active) continue;
        if (w->HiddenFramesCannotSkipItems > 0 || w->HiddenFramesCanSkipItems > 0) return true;
        if (!(w->Flags & ImGuiWindowFlags_AlwaysAutoResize) || w->Collapsed) continue;
        // The size the next frame's Begin will fit, worked out as the toolkit does.
        const ImVec2 ideal(w->ContentSizeExplicit.x != 0.0f
                               ? w->ContentSizeExplicit.x
                               : IM_FLOOR(ImMax(w->DC.CursorMaxPos.x, w->DC.IdealMaxPos.x) -
                                          w->DC.CursorStartPos.x),
                           w->ContentSizeExplicit.y != 0.0f
                               ? w->ContentSizeExplicit.y
                               : IM_FLOOR(ImMax(w->DC.CursorMaxPos.y, w->DC.IdealMaxPos.y) -
                                          w->DC.CursorStartPos.y));
        if (ideal.x != w->ContentSizeIdeal.x || ideal.y != w->ContentSizeIdeal.y) return true;
    }
    return false;
}

bool begin_window(const WindowSpec& layout, bool* open) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImVec2 centre(vp->WorkPos.x + vp->WorkSize.x * 0.5f, vp->WorkPos.y + vp->WorkSize.y * 0.5f);
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
    if (layout.min_width > 0)
        ImGui::SetNextWindowSizeConstraints(ImVec2(layout.min_width, 0), ImVec2(FLT_MAX, FLT_MAX));
    if (layout.resizable) {
        ImGui::SetNextWindowSize(layout.default_size, ImGuiCond_FirstUseEver);
    } else {
        flags |= ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize;
    }
    std::string title = display(layout.title);
    g_window_handles.push_back(push_near_handle(title.c_str()));
    bool visible = ImGui::Begin(title.c_str(), layout.closable ? open : nullptr, flags);
    note_dialog(GImGui->CurrentWindow->RootWindow);
    record(Kind::Window, layout.title);
    return visible;
}

void end_window() {
    ImGui::End();
    if (g_window_handles.back()) ImGui::PopStyleColor();
    g_window_handles.pop_back();
}

// [SECTION] grids

bool begin_grid(const char* id, const GridSpec& grid) {
    // A cell's padding lies on both of its sides: half the spacing each.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding,
                        ImVec2(grid.spacing.x * 0.5f, grid.spacing.y * 0.5f));
    ImGui::PushStyleColor(ImGuiCol_TableRowBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_TableRowBgAlt, to_imgui_vec(palette().row_tint));
    ImGuiTableFlags flags = ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoPadOuterX;
    if (grid.striped) flags |= ImGuiTableFlags_RowBg;
    if (ImGui::BeginTable(id, grid.columns, flags)) return true;
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar();
    return false;
}

void grid_row() {
    ImGui::TableNextRow();
}

void grid_cell() {
    ImGui::TableNextColumn();
}

void end_grid() {
    ImGui::EndTable();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar();
}

} // namespace twk::ui
