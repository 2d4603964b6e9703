// The panel and window bodies the frame draws. Each takes what it reads by const&, its own UI
// state by &, and the frame's PendingAction; none blocks, does I/O or starts work.
#pragma once

#include "app/action.hpp"
#include "app/app.hpp"
#include "app/theme.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace twk {

// One entry of a pop-up action menu.
struct MenuEntry {
    std::string label;
    Action action;
    // Set for an entry shown greyed, which never posts: why it cannot be chosen now.
    const char* unavailable = nullptr;
};

// A titled list of actions in the pop-up the caller opened; the clicked entry's action replaces
// the pending one and sets `clicked`.
void action_menu(std::string_view title, std::vector<MenuEntry> entries, PendingAction& out,
                 bool& clicked);
bool action_menu_item(std::string_view label, const char* unavailable = nullptr);

// The width of an action menu for these texts.
float action_menu_width(std::string_view title, const std::vector<MenuEntry>& entries);

// The choice lists of the drop-down pickers.
bool dup_min_size_choices(u64& value);
bool near_dup_choices(float& value);
// The minimum-size picker: its closed text is the current minimum's label; a different choice
// posts act::SetMinDuplicateSize. `id` is its fixed widget id.
void dup_min_size_picker(const char* id, u64 current, PendingAction& out);
// The near-duplicate threshold picker ("70%"), near_dup_picker_width points wide; a choice more
// than 0.001 away from the current value posts act::SetNearDuplicateThreshold.
inline constexpr float near_dup_picker_width = 72;
void near_dup_picker(const char* id, float current, PendingAction& out);
void git_size_limit_presets(u64 current, PendingAction& out);

void status_bar(const Page& page, const std::optional<HoveredItem>& hovered);

void about_window(const std::function<void(const std::string&)>& open_url);

// The status line for a page (what status_bar shows), for tests and for the bar itself.
struct StatusLine {
    bool spinner = false;
    std::string text;      // the main label
    std::string weak_text; // a weak label after it (or the whole hint)
};
StatusLine status_line(const Page& page, const std::optional<HoveredItem>& hovered);

// The diagnostics overlay's text.
struct DiagnosticsFigures {
    std::string gpu, driver;
    float fps = 0, frame_ms = 0, worst_ms = 0, cpu_ms = 0, scale = 1;
    int width = 0, height = 0;
};
std::string diagnostics_text(const DiagnosticsFigures& f);

// The overlay's colours: the palette's text on an opaque backdrop of its surface, framed by its
// border, so the figures read over any page in either look.
struct DiagnosticsColors {
    Rgba text, backdrop, border;
};
inline DiagnosticsColors diagnostics_colors(const Palette& p) {
    return {p.text, p.surface, p.border_strong};
}

// The dialog windows of the frame, in their drawing order.
void draw_windows(App& app, PendingAction& pending);

// The selection menu of the selected chart or list item.
void selection_menu(App& app, PendingAction& pending);

} // namespace twk
