// The home page's centred column.
#include "views/home_view.hpp"
#include "app/appinfo.hpp"
#include "app/theme.hpp"
#include "core/paths.hpp"
#include "ui/ui.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace twk {

// Returns the shortened label for the row and the full text for its hover. A comparison has to fit
// two paths, so each is shortened to 14: with the 6 characters of the separator that makes 34,
// close to the 36 a single folder gets.
RecentRowText recent_row_text(const RecentEntry& entry) {
    if (auto* f = std::get_if<recent::Folder>(&entry.value)) {
        std::string p = path_text(f->path);
        return {shorten_path(p, 36), p};
    }
    const auto& c = std::get<recent::Compare>(entry.value);
    std::string a = path_text(c.a), b = path_text(c.b);
    return {fmt::format("{}  vs  {}", shorten_path(a, 14), shorten_path(b, 14)),
            fmt::format("Compare  {}  vs  {}", a, b)};
}

// Held wins over hovered, since a pressed card is normally under the pointer too. The result is
// truncated: an idle light card gives 255 * 0.14 = 35.7, so 35, and a held dark one 255 * 0.36 =
// 91.8, so 91.
u8 home_card_alpha(bool light, bool hovered, bool held) {
    float strength = light ? 0.14f : 0.18f;
    if (held)
        strength += 0.18f;
    else if (hovered)
        strength += 0.10f;
    return static_cast<u8>(255.0f * std::min(1.0f, strength));
}

// A tenth of the height up to 70 points: 500 gives 50, and from 700 upwards the space stays at 70.
float home_top_space(float height) {
    return std::min(0.1f * height, 70.0f);
}

// A missing entry looks the same whether hovered or held, because its body cannot be opened.
RecentRowColors recent_row_colors(const Palette& p, bool exists, bool hovered, bool held) {
    if (!exists) return {p.inset, p.text_muted, p.text_muted};
    Rgba fill = p.surface_raised;
    if (hovered || held) fill = composite(p.row_tint, fill);
    // A held row gets the tint a second time, which sets it apart from a merely hovered one.
    if (held) fill = composite(p.row_tint, fill);
    return {fill, p.text, p.text_muted};
}

namespace {

// The invisible button supplies the layout, the click and the hover state; everything visible is
// painted over its rectangle through the draw list. True is returned only in the frame of the
// click.
bool home_action_card(std::string_view icon, std::string_view label) {
    const Palette& p = palette();
    ui::align_center(300);
    ImVec2 a = ImGui::GetCursorScreenPos();
    // Every card's button is named "##card", so the label keeps their ids apart; two cards with
    // the same label would clash.
    ui::ScopedId id(std::string(label).c_str());
    bool clicked = ImGui::InvisibleButton("##card", ImVec2(300, 42));
    ui::focus_frame();
    bool hovered = ImGui::IsItemHovered();
    // An item can also be active through the keyboard; the mouse test keeps the pressed look to a
    // mouse press.
    bool held = ImGui::IsItemActive() && ImGui::IsMouseDown(0);
    ImVec2 b(a.x + 300, a.y + 42);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    Rgba fill = p.accent;
    fill.a = home_card_alpha(p.is_light, hovered, held);
    dl->AddRectFilled(a, b, IM_COL32(fill.r, fill.g, fill.b, fill.a), 6);
    dl->AddRect(a, b, IM_COL32(p.accent.r, p.accent.g, p.accent.b, 127), 6, 0, 1.0f);
    std::string ic = ui::display(icon), lb = ui::display(label);
    // Text is placed by its top edge: 21 is half the card's height, less half the font size, 8
    // here and 7.5 for the label.
    dl->AddText(ui::font(ui::FontStyle::Regular, 16), 16, ImVec2(a.x + 16, a.y + 21 - 8),
                ui::to_imgui(p.text), ic.c_str());
    dl->AddText(ui::font(ui::FontStyle::Regular, 15), 15, ImVec2(a.x + 46, a.y + 21 - 7.5f),
                ui::to_imgui(p.text), lb.c_str());
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ui::record(ui::Kind::Button, label);
    return clicked;
}

// One invisible button covers the whole row, including the "x", which is only painted. The
// position of the click decides between forgetting and opening, so a missing entry can still be
// forgotten.
RecentClick recent_row(std::string_view label, std::string_view hover, bool exists) {
    const Palette& p = palette();
    ui::align_center(300);
    ImVec2 a = ImGui::GetCursorScreenPos();
    bool clicked = ImGui::InvisibleButton("##row", ImVec2(300, 34));
    // A key press has no position: it opens the row, as a click beside the "x" does.
    const bool by_keyboard = ui::activated_by_keyboard();
    ui::focus_frame();
    bool hovered = ImGui::IsItemHovered();
    bool held = ImGui::IsItemActive();
    ui::record(ui::Kind::Button, label, exists);
    ui::hover_text(hover);
    ImVec2 b(a.x + 300, a.y + 34);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const RecentRowColors colors = recent_row_colors(p, exists, hovered, held);
    dl->AddRectFilled(a, b, ui::to_imgui(colors.fill), 6);
    float cy = a.y + 17;
    std::string clock = ui::display("\U0001F558"), lb = ui::display(label);
    dl->AddText(ui::font(ui::FontStyle::Regular, 13), 13, ImVec2(a.x + 12, cy - 6.5f),
                ui::to_imgui(colors.clock), clock.c_str());
    dl->AddText(ui::font(ui::FontStyle::Regular, 13), 13, ImVec2(a.x + 34, cy - 6.5f),
                ui::to_imgui(colors.label), lb.c_str());

    // A 22-point square centred 16 points from the right edge: measured from the row's corner it
    // spans 273 to 295 across and 6 to 28 down.
    ImVec2 sq_min(b.x - 16 - 11, cy - 11), sq_max(b.x - 16 + 11, cy + 11);
    ImVec2 m = ImGui::GetIO().MousePos;
    bool in_square = m.x >= sq_min.x && m.x <= sq_max.x && m.y >= sq_min.y && m.y <= sq_max.y;
    if (hovered) {
        if (in_square) dl->AddRectFilled(sq_min, sq_max, ui::to_imgui(p.row_tint), 4);
        ImFont* f = ui::font(ui::FontStyle::Regular, 16);
        ImVec2 size = f->CalcTextSizeA(16, FLT_MAX, 0, "\u00d7");
        dl->AddText(f, 16, ImVec2(b.x - 16 - size.x / 2, cy - size.y / 2),
                    ui::to_imgui(in_square ? p.text : p.text_muted), "\u00d7");
        // Over a missing entry the hand appears only on the "x", the one part that responds.
        if (exists || in_square) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    RecentClick click;
    if (clicked) {
        // The painting above follows the pointer's current position, but the choice uses where the
        // button went down. A press on the label released over the "x" therefore opens the entry
        // instead of forgetting it.
        ImVec2 at = ImGui::GetIO().MouseClickedPos[0];
        bool inside = !by_keyboard && at.x >= sq_min.x && at.x <= sq_max.x && at.y >= sq_min.y &&
                      at.y <= sq_max.y;
        click.forget = inside;
        // `forget` and `open` exclude each other. A click on the body of a missing entry sets
        // neither, so nothing happens.
        click.open = exists && !inside;
    }
    return click;
}

} // namespace

// Draws the page from top to bottom and posts what was clicked to `out`. `exists` runs parallel to
// `recent`, index by index.
void home_page(PendingAction& out, const std::vector<RecentEntry>& recent,
               const std::vector<bool>& exists,
               const std::function<std::optional<std::filesystem::path>()>& pick_folder) {
    const Palette& p = palette();
    // Measured before anything is placed, while the available height is still that of the whole
    // page.
    ui::space(home_top_space(ImGui::GetContentRegionAvail().y));
    std::string name(appinfo::value_or("name", appinfo::fallback_name));
    std::string tagline(appinfo::value_or("tagline", appinfo::fallback_tagline));
    std::string version =
        fmt::format("v{}", appinfo::value_or("version", appinfo::fallback_version));
    ui::centred_text(name, {.style = ui::FontStyle::Bold, .size = 38});
    ui::space(2);
    ui::centred_text(tagline, {.size = 15, .color = p.text_muted});
    ui::space(2);
    ui::centred_text(version, {.size = 12, .color = p.text_muted});
    ui::space(22);

    if (home_action_card("\U0001F4C2", "Choose folder...")) {
        // Calling an empty std::function throws, so a missing picker counts as no choice. Without
        // a folder, `out` keeps what it held.
        if (std::optional<std::filesystem::path> folder =
                pick_folder ? pick_folder() : std::nullopt)
            out = act::ScanFolder{std::move(*folder)};
    }
    ui::space(8);
    if (home_action_card("\u2696", "Compare two folders")) out = act::OpenCompareDialog{};
    ui::space(8);
    if (home_action_card("\U0001F50D", "Find duplicates across drives"))
        out = act::OpenFindDuplicatesDialog{};
    // Has to follow its card directly: the card's button is still the last item until something
    // else is laid out.
    ui::hover_text("Scan several drives or folders and find identical files and folders across "
                   "all of them");
    ui::space(8);
    if (home_action_card("\U0001F4F8", "Manage snapshots")) out = act::OpenSnapshotManager{};
    ui::hover_text("Delete saved scan snapshots, or turn change tracking off");

    if (recent.empty()) return;
    ui::space(22);
    ui::centred_text("RECENT", {.color = p.text_muted});
    ui::space(8);
    for (std::size_t i = 0; i < recent.size(); ++i) {
        const RecentEntry& e = recent[i];
        RecentRowText t = recent_row_text(e);
        // An entry without a flag counts as present: with three entries and two flags, the third
        // can still be opened.
        bool ok = i >= exists.size() || exists[i];
        // The row's widgets are keyed by the entry's own paths: two long paths can shorten to
        // the same text, and a position moves when an entry is forgotten.
        const auto* folder = std::get_if<recent::Folder>(&e.value);
        const auto* pair = std::get_if<recent::Compare>(&e.value);
        // The kind is part of the id, so a folder and a comparison that starts with the same
        // folder stay distinct.
        ui::ScopedId kind_id(folder ? 1 : 2);
        // `pair` is null for a folder entry, so it may be dereferenced only where `folder` is
        // null.
        ui::ScopedId first_id(folder ? folder->path.c_str() : pair->a.c_str());
        ui::ScopedId second_id(folder ? "" : pair->b.c_str());
        RecentClick click = recent_row(t.label, t.hover, ok);
        // The Action is given the entry itself, not its index, so it does not depend on positions
        // in the list.
        if (click.forget) {
            out = act::ForgetRecent{e};
        } else if (click.open) {
            if (auto* f = std::get_if<recent::Folder>(&e.value))
                out = act::ScanFolder{f->path};
            else {
                const auto& c = std::get<recent::Compare>(e.value);
                out = act::CompareFolders{c.a, c.b};
            }
        }
        ui::space(5);
    }
}

} // namespace twk
