// The What changed panel.
#include "views/what_changed_view.hpp"

#include "app/theme.hpp"
#include "core/text.hpp"
#include "platform/words.hpp"
#include "scan/what_changed_rows.hpp"
#include "ui/ui.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>

namespace twk {

namespace {

// Draws the differences between scans: a summary, a filter, the scans that can serve as baseline,
// and a scrolling list of changed items. what_changed_panel runs top to bottom each frame and
// calls change_row for each entry the filter lets through. Nothing is kept between frames, and
// every button, tick or selection only overwrites the pending action. Row actions carry an index
// path into the tree, so they are offered only after the entry has been checked against that tree.
bool close_button(const char* hover) {
    float w = ImGui::GetFrameHeight();
    ui::align_right(w);
    bool clicked = ui::button("\u00d7##hide", {.min_size = ImVec2(w, 0), .hover_text = hover});
    return clicked;
}

void change_row(const ChangeEntry& e, std::size_t i, bool actionable, PendingAction& out) {
    const Palette& p = palette();
    ui::ScopedId id(static_cast<int>(i));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The hover tint belongs behind the row, but the row's size is known only once it is laid out.
    // Content goes to channel 1 and the tint later to channel 0, which the merge puts underneath.
    // Splits on one draw list do not nest, so the merge must be reached before the next row.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImVec2 top = ImGui::GetCursorScreenPos();
    float width = ImGui::GetContentRegionAvail().x - 16;
    ImGui::BeginGroup();
    ImVec2 sw = ImGui::GetCursorScreenPos();
    float line = ImGui::GetTextLineHeight();
    ImGui::Dummy(ImVec2(9, line));
    dl->AddRectFilled(ImVec2(sw.x, sw.y + (line - 9) / 2), ImVec2(sw.x + 9, sw.y + (line + 9) / 2),
                      ui::to_imgui(change_kind_colour(e.kind, p.border_strong)), 2);
    ImGui::SameLine();
    // Padding to ten monospace columns lines up the words that follow across rows.
    ui::monospace(fmt::format("{:>10}", signed_size_text(e.delta)));
    ImGui::SameLine();
    ui::weak(fmt::format("{}  {}", change_kind_word(e.kind), size_text(e.size)));
    // A removed item has nothing left to reveal or recycle.
    if (e.kind != ChangeKind::Removed && actionable) {
        float bw = ImGui::GetFrameHeight();
        // SameLine takes an offset from the window's left edge, so the screen x is converted
        // first. A row starting at 8 with width 340 and 20 point buttons gives 8 + 340 - 40 - 4 =
        // 304.
        ImGui::SameLine(
            std::max(ImGui::GetCursorPosX(), top.x - ImGui::GetWindowPos().x + width - 2 * bw - 4));
        if (ui::button("\U0001F4C2", {.min_size = ImVec2(bw, 0)}))
            out = act::RevealItem{e.index_path};
        ImGui::SameLine();
        if (ui::button("\U0001F5D1", {.min_size = ImVec2(bw, 0)}))
            out = act::AskRecycle{e.index_path};
    }
    {
        ui::ScopedFont small(ui::FontStyle::Regular, 11);
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ui::ellipsis_text(dl, ImGui::GetCursorScreenPos(), width, visible_name(e.path));
        // Reserves the line for the path painted on the draw list, so the group's rectangle
        // includes it.
        ImGui::Dummy(ImVec2(width, ImGui::GetTextLineHeight()));
        ImGui::PopStyleColor();
    }
    ImGui::EndGroup();
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    // Short rows still react to the mouse across the full row width.
    b.x = std::max(b.x, a.x + width);
    dl->ChannelsSetCurrent(0);
    // Tests the rectangle rather than an item, so the tint stays on while the pointer is over one
    // of the row's buttons.
    if (ImGui::IsMouseHoveringRect(a, b))
        dl->AddRectFilled(ImVec2(a.x - 4, a.y - 2), ImVec2(b.x + 4, b.y + 2),
                          ui::to_imgui(p.row_tint), 4);
    dl->ChannelsMerge();
    ui::space(6);
}

} // namespace

void what_changed_panel(const ChangeList& list, bool use_ignore_files, const SnapIndex& snapshots,
                        const Node& tree, PendingAction& out) {
    const Palette& p = palette();
    ui::space(6);
    ui::heading("What changed");
    ImGui::SameLine();
    if (close_button("Hide panel")) out = act::ToggleActivityPanel{};
    ui::wrapped(change_summary_text(list));
    bool filter = use_ignore_files;
    if (ui::checkbox("Use ignore files", filter)) out = act::ToggleUseIgnoreFiles{};
    ui::hover_text(
        "Hide changes matched by .gitignore / .fileignore / .ignore (nested), plus .git and .twk");
    // Counted over the whole list, whether or not the filter is on.
    std::size_t ignored = static_cast<std::size_t>(std::count_if(
        list.entries.begin(), list.entries.end(), [](const ChangeEntry& e) { return e.ignored; }));
    if (use_ignore_files && ignored > 0) {
        ImGui::SameLine();
        ui::weak(fmt::format("\u00b7 {} ignored hidden", ignored));
    }

    if (!snapshots.snaps.empty()) {
        ui::space(4);
        ui::label_colored("BASELINE  \u00b7  pick a scan to compare against", p.text_muted);
        for (const BaselineRow& r : baseline_rows(snapshots, list, unix_now())) {
            // The lock texts repeat from row to row, so the scan time sets them apart. The mask
            // keeps the low 31 bits, which makes the int non-negative: 0x80000005 becomes 5.
            ui::ScopedId id(static_cast<int>(r.scanned_at & 0x7fffffff));
            std::string size = size_text(r.file_size);
            const char* lock = r.locked ? "Locked" : "Lock";
            float lock_w = ui::text_width(lock) + ImGui::GetStyle().FramePadding.x * 2;
            float size_w = ui::text_width(size);
            float avail = ImGui::GetContentRegionAvail().x;
            ImGui::PushItemWidth(0);
            ImGui::BeginGroup();
            // The label takes what the other two columns leave: 340 available, 40 for the lock, 50
            // for the size and spacing of 8 give 226. It never drops below 40.
            float label_w =
                std::max(avail - lock_w - size_w - 3 * ImGui::GetStyle().ItemSpacing.x, 40.0f);
            std::string label = ui::display(r.label);
            // The latest scan cannot be picked as baseline. The disabled scope ends before the
            // lock, so that scan can still be locked.
            if (r.latest) ImGui::BeginDisabled();
            if (ImGui::Selectable(label.c_str(), r.baseline, 0, ImVec2(label_w, 0)) && !r.latest)
                out = act::CompareWithSnapshot{r.scanned_at};
            ui::record(ui::Kind::Selectable, r.label, !r.latest, r.baseline);
            if (r.latest) ImGui::EndDisabled();
            ImGui::SameLine();
            ui::weak(size);
            ImGui::SameLine();
            if (ImGui::Selectable(lock, r.locked, 0, ImVec2(lock_w, 0)))
                out = act::ToggleSnapshotLock{r.scanned_at};
            ui::record(ui::Kind::Selectable, lock, true, r.locked);
            ui::hover_text("Keep this scan as the baseline for future scans");
            ImGui::EndGroup();
            ImGui::PopItemWidth();
        }
    }
    ui::separator();
    if (list.entries.empty()) {
        ui::label("No file changes since the last scan.");
        return;
    }
    ImGui::BeginChild("##changes", ImVec2(0, 0), false);
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        const ChangeEntry& e = list.entries[i];
        // Skipping here rather than copying a filtered list keeps i as the entry's place in the
        // full list, so row ids hold when the filter is toggled.
        if (use_ignore_files && e.ignored) continue;
        // An entry that no longer matches the tree is still listed, but without its buttons, as
        // its index path could lead to another item.
        change_row(e, i, entry_still_names_item(tree, e), out);
    }
    ImGui::EndChild();
}

} // namespace twk
