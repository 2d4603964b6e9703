// The widget layer every view draws through: panels with a default size and a drag range,
// areas anchored to a corner, centred windows, strong/weak text, toggle buttons, links,
// spinners, right-aligned rows, and a recorder of what was drawn (for tests). Dear ImGui lacks
// these; the rest of the program never calls ImGui directly for widgets. UI thread only.
#pragma once

#include "base/color.hpp"

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace twk::ui {

// [SECTION] recorder

enum class Kind : unsigned char {
    Label,
    Button,
    Toggle,
    Link,
    Selectable,
    Checkbox,
    MenuItem,
    Menu,
    TextField,
    Spinner,
    Window,
    Panel,
    Custom,
    HoverText, // a tooltip, recorded while it is shown
    Combo,     // a drop-down picker, recorded by its closed text
    Card,      // a framed card, recorded by the text its caller names it with
    TreeNode,  // a collapsible tree row, recorded by its label; `selected` while open
};

// One widget as drawn in a frame: its text as written (emoji kept), its rectangle in screen
// points, whether it was enabled and shown selected.
struct Drawn {
    Kind kind;
    std::string text;
    ImVec2 min, max;
    bool enabled = true;
    bool selected = false;
};

struct Recorder {
    std::vector<Drawn> items;
};

// Every widget of the layer appends to the recorder while one is set.
void set_recorder(Recorder* recorder);
// Records the last ImGui item under `kind` and `text`.
void record(Kind kind, std::string_view text, bool enabled = true, bool selected = false);
// Records something painted straight into a draw list, which is no ImGui item, at the rectangle
// it covers.
void record_rect(Kind kind, std::string_view text, ImVec2 min, ImVec2 max);

// [SECTION] fonts

enum class FontStyle : unsigned char { Regular, Bold, Mono, Italic };
inline constexpr float body_size = 14.0f;

// The baked font nearest to the style and size (the atlas holds a fixed set of sizes).
ImFont* font(FontStyle style, float size = body_size);

struct ScopedFont {
    ScopedFont(FontStyle style, float size = body_size);
    ~ScopedFont();
    ScopedFont(const ScopedFont&) = delete;
    ScopedFont& operator=(const ScopedFont&) = delete;
};

// [SECTION] scope guards for push/pop pairs

struct ScopedId {
    explicit ScopedId(int id) { ImGui::PushID(id); }
    explicit ScopedId(const char* id) { ImGui::PushID(id); }
    ~ScopedId() { ImGui::PopID(); }
    ScopedId(const ScopedId&) = delete;
    ScopedId& operator=(const ScopedId&) = delete;
};

struct ScopedStyleColor {
    ScopedStyleColor(ImGuiCol idx, Rgba c);
    ~ScopedStyleColor() { ImGui::PopStyleColor(); }
    ScopedStyleColor(const ScopedStyleColor&) = delete;
    ScopedStyleColor& operator=(const ScopedStyleColor&) = delete;
};

ImU32 to_imgui(Rgba c);
ImVec4 to_imgui_vec(Rgba c);

// The drawable form of a label: emoji mapped to icon glyphs. IDs after "##" stay.
std::string display(std::string_view text);
// A label's text without its "##id" part.
std::string_view visible_part(std::string_view label);
// Width of a text in points in the current font (or `f` at `size`).
float text_width(std::string_view text);
float text_width(std::string_view text, FontStyle style, float size);

// [SECTION] text

struct TextStyle {
    FontStyle style = FontStyle::Regular;
    float size = body_size;
    std::optional<Rgba> color{};
};

void label(std::string_view text);
void text(std::string_view text, const TextStyle& style);
void label_colored(std::string_view text, Rgba color);
void strong(std::string_view text);
void weak(std::string_view text);
void heading(std::string_view text);
void monospace(std::string_view text);
void wrapped(std::string_view text);
// Paints `text` at `pos` in the current font and text colour, cut with the toolkit's end
// ellipsis at `width` points. The clip reaches down to `clip_bottom`, and never less than the
// line height plus the font's descent below `pos`: glyphs such as "_" hang below the line box,
// and a clip at the line height cuts them off. Recorded as a label at its clip rectangle.
// True when the text was cut.
bool ellipsis_text(ImDrawList* dl, ImVec2 pos, float width, std::string_view text,
                   float clip_bottom = 0);

// One line of texts that a row cuts at screen x `right`, drawn from the cursor on its line. The
// first text takes what room is left up to its width and is cut with "…", its whole text the
// hover; each later text shows whole or not at all, and the first that does not fit ends the
// line in "…" whose hover is the line's whole text. `weak` texts take the weak text colour.
class CutLine {
public:
    explicit CutLine(float right) : right_(right) {}
    void add(std::string_view text, const TextStyle& style, std::string_view hover = {},
             bool weak = false);
    // Draws the closing "…" when a text was left out; true then.
    bool end();

private:
    float right_ = 0;
    std::string whole_;
    bool started_ = false;
    bool cut_ = false;
    bool first_cut_ = false; // the first text ends in "…" itself
};

// [SECTION] interactive widgets

struct ButtonOptions {
    bool enabled = true;
    std::optional<Rgba> fill{};
    ImVec2 min_size{0, 0};
    const char* hover_text = nullptr; // shown while hovered
    bool small = false;               // the toolkit's small button: no vertical padding
};

bool button(std::string_view label, const ButtonOptions& options = {});
// A button that shows a selected state: filled while selected, without a frame otherwise until
// the pointer is over it. `faded` draws its label in the weak text colour (a selected toggle
// whose panel got no room).
bool toggle_button(std::string_view label, bool selected, bool enabled = true, bool faded = false);
bool link(std::string_view label);
bool selectable(std::string_view label, bool selected, bool enabled = true);
bool checkbox(std::string_view label, bool& value, bool enabled = true);
bool menu_item(std::string_view label, bool enabled = true, bool selected = false);
bool begin_menu(std::string_view label, bool enabled = true);
void end_menu();
// A drop-down picker `width` points wide showing `preview` while closed; `id` is its fixed id.
// While it returns true the caller draws the choices and then calls end_combo().
bool begin_combo(const char* id, std::string_view preview, float width);
void end_combo();
// One-line text field with a fixed id; `hint` is shown greyed while the field is empty.
bool text_field(const char* id, std::string& value, float width, bool* submitted = nullptr,
                const char* hint = nullptr);
// A multi-line text field `size` points large (a height of 0: `rows` lines of text) with a
// fixed id.
bool text_area(const char* id, std::string& value, float width, int rows);
// A collapsible tree row showing `label`, open the first time it is drawn, its open state kept
// by the toolkit under `id` (not under the label, so two rows of one label can differ). It
// pushes nothing: the caller indents the rows below it. True while open.
bool tree_row(std::string_view label, std::string_view id);
// Whether the tree row of `id` drawn in this window is open, as the next tree_row would find
// it (open until closed once), without drawing it.
bool tree_row_open(std::string_view label, std::string_view id);

// The animated busy indicator, `size` points across (0: the interaction height).
void spinner(float size = 0);
// A progress bar `width` points wide at `fraction` (0 to 1) showing its percentage in whole
// percent cut down, so that "100%" means done ("99%" at 0.999); recorded under that text.
void progress_bar(float fraction, float width);
// A tooltip for the last item while it is hovered.
void hover_text(std::string_view text);
// False from a click until the pointer moves again: what the click opened (a window, a menu, a
// panel) comes up where the hover text of the clicked control would cover it. Every hover text
// of the program asks this first; hover_text does.
bool hover_texts_shown();

void space(float points);
void separator();
void same_line(float spacing = -1.0f);
// Moves the cursor so that an item `width` points wide ends at the right edge of the row.
void align_right(float width);
// The width a button() with this label takes.
float button_width(std::string_view label, const ButtonOptions& options = {});

// A row laid out from its right end towards the left, on the line the cursor is on when it is
// made: place(width) before each item puts it left of the one before, so the first item is the
// rightmost. Items drawn before place() is first called stay at the left of the same line.
class RightToLeft {
public:
    // `right` is the screen x the row ends at; the content region's right edge when omitted.
    explicit RightToLeft(std::optional<float> right = std::nullopt);
    void place(float width);

private:
    float right_ = 0;
    float y_ = 0;
};

// A framed card `width` points wide whose content keeps `margin` points from its frame. Pair
// with end_card(), which draws the fill and frame behind the content. A clickable card shows
// the pointing hand over every part of it that is not a widget of its own, and end_card()
// returns true for a click there. Cards do not nest.
struct CardSpec {
    float width = 0;
    float margin = 6;
    bool clickable = false;
    Rgba fill{};
    Rgba border{};
};
void begin_card(const CardSpec& look);
// The screen x of the card's content's right edge.
float card_content_right();
// Recorded as a Card named `name`, with the card's rectangle.
bool end_card(std::string_view name);
// Moves the cursor so that an item `width` points wide is centred in the row (the items of a
// centred column each call this first).
void align_center(float width);
// A text centred in the content column.
void centred_text(std::string_view text, const TextStyle& style = {});

// The rows of a list of `count` rows, `pitch` points apart from the cursor down, that lie in the
// window's view, and one more on each side: Tab reaches the row beyond an edge, which then
// scrolls into view. rows_in_view moves the cursor to the first of them; end_rows moves it past
// the whole list, so that the window scrolls over all of it.
struct RowSpan {
    int first = 0, end = 0; // draw rows first .. end - 1
    int count = 0;
    float top = 0, pitch = 0;
};
RowSpan rows_in_view(int count, float pitch);
void end_rows(const RowSpan& rows);

// [SECTION] grids

// A grid of `columns` columns, each as wide as its widest cell, `spacing` points apart between
// columns (x) and rows (y); with `striped`, every second row lies on the faint row tint. While
// begin_grid returns true the caller draws its rows (grid_row, then grid_cell before each
// cell) and then calls end_grid(); when it returns false nothing is to be drawn or ended.
struct GridSpec {
    int columns = 1;
    ImVec2 spacing{10, 4};
    bool striped = false;
};
bool begin_grid(const char* id, const GridSpec& grid);
void grid_row();
void grid_cell();
void end_grid();

// [SECTION] painted icons

// The small Git branch glyph, centred in the rectangle: two stems and a fork joined by strokes
// of 1.35 points, with a dot of radius 2 at each end.
void draw_branch_icon(ImDrawList* dl, ImVec2 min, ImVec2 max, ImU32 color);

// [SECTION] keyboard

// The toolkit's input settings of this program: keyboard navigation on (the arrows move the
// focus between widgets, Space and Enter activate the focused one, Escape cancels), Tab left to
// move_focus_on_tab (the toolkit's own Tab reaches only text fields), and a steady text cursor
// (an idle window draws no frames to blink it with). Call once, after the window shell's
// backend has set up its key map.
void configure_input(ImGuiIO& io);

// Draws the frame `scale` times larger than its points, for a display whose content scale the
// system sets (2 on a 2x display): called after the window shell's backend started the frame,
// the display becomes `scale` times fewer points of `scale` times more pixels each, and the
// pointer moves in points. A scale of 1 (or less, or none) leaves the frame as it is.
void apply_content_scale(ImGuiIO& io, float scale);

// After the window shell's backend started the frame: a pointer outside the window hovers
// nothing, though the backend keeps its last position while the window has the focus.
void pointer_left_window(ImGuiIO& io);

// Before the toolkit starts a frame: Enter and keypad Enter activate the focused widget as
// Space does (the toolkit's navigation activates with Space only).
void prepare_input();

// After everything of a frame is drawn: Tab gives the focus to the next widget drawn in this
// frame, Shift+Tab to the one before, wrapping around. Inside a dialog window or a menu the
// focus stays within it; otherwise it goes through the widgets of the panels.
void move_focus_on_tab();

// Makes the last item a stop of Tab; the layer's own widgets do this themselves, views call it
// for items they make with the toolkit directly. A stop that takes text (`text_input`) starts
// taking typing as soon as Tab reaches it, so no key is lost before an Enter.
void focus_stop(bool text_input = false);

// Tab keeps the focus among the stops of the current window (a menu that is no toolkit pop-up).
void keep_tab_inside();

// Gives the last item the keyboard focus, shown, in the frames in which its window appears: a
// dialog's safe answer, which Enter and Space then give, whatever the pointer last did.
void focus_on_appearing();

// The last item keeps the arrow keys to itself while it has the keyboard focus (the chart moves
// its selection with them): from the next frame on they no longer move the focus to a
// neighbour. Call every frame in which it has the focus.
void claim_arrows();

// True when the last item has the keyboard focus.
bool has_focus();

// True when the context-menu key, or Shift+F10, was pressed in this frame.
bool menu_key_pressed();

// True in the frame of an Escape press for the one window that it closes: the top-most of the
// windows that called this in the previous frame (dialogs with a Cancel or a close button, the
// selection menu). None while a drop-down or pop-up menu is open, which Escape closes instead,
// or while a field outside those windows is being typed in. Call inside the window, in every
// frame that shows it.
bool escape_closes();

// Draws the keyboard focus frame around the last item while it has the focus, for widgets a
// view paints over an invisible button.
void focus_frame();

// True when the last item was activated by the keyboard in this frame (it has no pointer
// position to go by).
bool activated_by_keyboard();

// True when Enter or keypad Enter was pressed in this frame.
bool enter_pressed();

// Call right after a window's confirming button: true in the frame of an Enter press while the
// window has the keyboard, no field is being typed in and the focus frame is on none of its
// other widgets (which Enter activates instead).
bool enter_confirms();

// The next widget, a text field, takes the keyboard focus and the typing, its focus frame shown:
// a window that opens on a form starts in its first field.
void focus_next_field();

// Whether a widget of the frame wants the next frame drawn without waiting for input (a field
// that just started editing shows its selection and cursor there); asking clears it.
bool take_frame_request();

// [SECTION] layout containers

// The scroll handle's opacity at rest, and while the pointer is over the panel or window that
// holds the list (the panels and dialog windows of this layer raise it for their lists).
inline constexpr float scroll_handle_rest = 0.35f;
inline constexpr float scroll_handle_near = 0.6f;

// Starts a frame's layout: the whole display is available to panels.
void begin_layout();

enum class Side : unsigned char { Left, Right, Top, Bottom };

struct PanelSpec {
    const char* id;
    Side side;
    float default_size = 0; // width of side panels; 0 for top and bottom panels (fit content)
    float min_size = 0;
    float max_size = 0;
    bool resizable = false;
    std::optional<Rgba> fill{}; // the panel background
    // This frame's width when the window is too narrow for the wanted one (fit_side_panels);
    // the width the user dragged to is kept for when there is room again.
    std::optional<float> fitted_size{};
};

// The width a side panel asks for: the width the user dragged it to, else its default, within
// its range.
float wanted_size(const PanelSpec& layout);

// One side panel as fit_side_panels weighs it.
struct PanelRoom {
    float wanted = 0;
    float min = 0;
    bool optional = false; // may be left out when even the narrowest widths do not fit
};

// The widths of side panels that share `room` points with a central area that keeps at least
// `central_min`, in drawing order (outermost first). Every panel keeps its wanted width when
// they all fit; otherwise all narrow towards their minimums, each in proportion to what it can
// give up (in whole points); when even the minimums do not fit, optional panels are left out
// (width 0) from the innermost outwards until the rest fit at their minimums or narrower.
std::vector<float> fit_side_panels(const std::vector<PanelRoom>& panels, float room,
                                   float central_min);

// Panels take their space from what is left of the window, in call order; a later panel on
// the same side lies inside an earlier one. Always pair with end_panel().
void begin_panel(const PanelSpec& layout);
void end_panel();
// Everything that is left.
void begin_central_panel(const char* id, std::optional<Rgba> fill = std::nullopt);
void end_central_panel();

// The rectangle the central panel got this frame.
ImVec2 central_min();
ImVec2 central_max();

enum class Anchor : unsigned char {
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
    Center,
    BottomCenter
};

// A borderless area fitted to its content, anchored to a window corner (or centre) with an
// offset in points towards the inside. Always pair with end_area().
void begin_area(const char* id, Anchor anchor, ImVec2 offset, bool foreground = false);
void end_area();

struct WindowSpec {
    const char* title;
    bool resizable = false;
    ImVec2 default_size{0, 0}; // resizable windows only
    bool closable = false;     // title-bar close button (and Escape)
    float min_width = 0;       // the window never gets narrower than this
};

// True when a window drawn in this frame that fits its content will take another size in the
// next frame, or stays hidden for a first frame while it is measured: the toolkit needs that
// frame, which an idle window would otherwise draw only at the next input.
bool windows_settling();

// A dialog window anchored at the centre of the main window, not movable or collapsible.
// `open` is cleared by the close button. Returns whether the body should be drawn; always pair
// with end_window().
bool begin_window(const WindowSpec& layout, bool* open);
void end_window();

} // namespace twk::ui
