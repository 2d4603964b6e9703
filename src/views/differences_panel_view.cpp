// The Differences panel.
#include "views/differences_panel_view.hpp"

#include "app/theme.hpp"
#include "compare/differences.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "ui/ui.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <imgui.h>

#include <algorithm>

namespace twk {

namespace {

// Draws the counts of a comparison, the ignore-file switch and a scrolling list of differences.
// differences_panel filters the entries by the chart's folder and the switch, then hands each one
// to difference_row, which draws it and answers through two outputs: the action a click posts and
// the item under the pointer. Nothing is kept between frames; a changed checkbox leaves as an
// action.
constexpr Rgba warning_colour = rgb(228, 170, 72);

// The Dummy reserves a cell 10 wide and one text line tall, with the square centred in it: in a
// line of 16 it runs from 3 to 13 below the top. The closing SameLine makes the caller's next item
// its label.
void swatch(Rgba colour) {
    float line = ImGui::GetTextLineHeight();
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(10, line));
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(p.x, p.y + (line - 10) / 2),
                                              ImVec2(p.x + 10, p.y + (line + 10) / 2),
                                              ui::to_imgui(colour), 2);
    ImGui::SameLine();
}

void count(Rgba colour, std::string text) {
    swatch(colour);
    ui::label(text);
}

// One entry: its three lines as one clickable group, with the reveal buttons at the right.
void difference_row(const ChangeEntry& e, std::size_t i, PendingAction& out,
                    std::optional<HoveredItem>& hover) {
    const Palette& p = palette();
    ui::ScopedId id(static_cast<int>(i));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The tint must lie under the text, but the row's height is known only once the text is drawn.
    // So the content goes into channel 1, the tint later into channel 0, and the merge puts 0
    // beneath. Nothing in between may split this draw list again, and the merge must be reached.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    float width = std::max(ImGui::GetContentRegionAvail().x - 16, 40.0f);
    ImVec2 top = ImGui::GetCursorScreenPos();

    ImGui::BeginGroup();
    swatch(compare_kind_colour(e.kind, p.border_strong));
    // For an entry that exists in B, delta is used as its size in B, as the "A ... B ..." line
    // below also does. A Removed entry has only its size in A.
    u64 shown = e.kind == ChangeKind::Removed ? e.size : static_cast<u64>(e.delta);
    ui::monospace(fmt::format("{:>9}", size_text(shown)));
    ImGui::SameLine();
    ui::weak(compare_kind_word(e.kind));
    float bw = ImGui::GetFrameHeight();
    float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Modified gets both buttons, Added only B, Removed only A. With bw 20 and spacing 8, two
    // buttons start 2 * 20 + 8 = 48 left of the right edge, and a single one starts 20 left of it.
    int buttons = (e.kind != ChangeKind::Removed) + (e.kind != ChangeKind::Added);
    float right = top.x - ImGui::GetWindowPos().x + width;
    ImGui::SameLine(
        std::max(ImGui::GetCursorPosX(), right - buttons * bw - (buttons - 1) * spacing));
    if (e.kind != ChangeKind::Added) {
        if (ui::button("A", {.min_size = ImVec2(bw, 0), .hover_text = "Reveal in A"}))
            out = act::RevealCompareSide{e.index_path, 0};
        if (e.kind != ChangeKind::Removed) ImGui::SameLine();
    }
    if (e.kind != ChangeKind::Removed) {
        if (ui::button("B", {.min_size = ImVec2(bw, 0), .hover_text = "Reveal in B"}))
            out = act::RevealCompareSide{e.index_path, 1};
    }
    if (e.kind == ChangeKind::Modified)
        ui::weak(fmt::format("A {}  \u00b7  B {}", size_text(e.size),
                             size_text(static_cast<u64>(e.delta))));
    ui::text(visible_name(e.path), {.size = 11, .color = p.text_muted});
    ImGui::EndGroup();

    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    // The group is only as wide as its contents; the click target and the tint span the whole row.
    b.x = std::max(b.x, a.x + width);
    bool hovered = ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(a, b);
    // The whole row is one stop for the keyboard and one target for the pointer, under the
    // reveal buttons drawn before it (which keep the pointer to themselves).
    ImGui::SetCursorScreenPos(a);
    const bool clicked = ImGui::InvisibleButton("##row", ImVec2(b.x - a.x, b.y - a.y));
    const bool on_row = ImGui::IsItemHovered();
    ui::focus_stop();
    ui::focus_frame();
    ui::record_rect(ui::Kind::Custom, visible_name(e.path), a, b);
    dl->ChannelsSetCurrent(0);
    if (hovered) {
        dl->AddRectFilled(ImVec2(a.x - 4, a.y - 2), ImVec2(b.x + 4, b.y + 2),
                          ui::to_imgui(p.row_tint), 4);
        hover = HoveredItem{last_path_segment(e.path, PathStyle::Posix),
                            std::max(e.size, static_cast<u64>(e.delta)), e.is_dir};
    }
    if (on_row) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (clicked) {
        // A folder opens itself, a file the folder that holds it: {2, 0, 5} becomes {2, 0}. An
        // empty path has nothing to drop.
        IndexPath target = e.index_path;
        if (!e.is_dir && !target.empty()) target.pop_back();
        out = act::EnterFolder{std::move(target)};
    }
    dl->ChannelsMerge();
    ui::space(6);
}

} // namespace

void differences_panel(const page::CompareView& view, bool use_ignore_files, PendingAction& out,
                       std::optional<HoveredItem>& hover) {
    const Palette& p = palette();
    const CompareChanges& ch = view.changes;
    ui::space(6);
    ui::heading("Differences");
    count(side_a_colour, fmt::format("only in A: {}", ch.only_a));
    ImGui::SameLine(0, 8);
    count(side_b_colour, fmt::format("only in B: {}", ch.only_b));
    count(differs_colour, fmt::format("differ: {}", ch.differ));
    ImGui::SameLine(0, 8);
    count(p.border_strong, fmt::format("identical: {}", ch.identical));
    for (const std::string& line : unreadable_lines(ch)) ui::text(line, {.color = warning_colour});

    bool filter = use_ignore_files;
    if (ui::checkbox("Use ignore files", filter)) out = act::ToggleUseIgnoreFiles{};
    ui::hover_text("Hide differences matched by .gitignore / .fileignore / .ignore (nested), plus "
                   ".git and .twk");
    // Counted over the whole comparison, so the number does not follow the chart's folder.
    auto ignored = static_cast<std::size_t>(std::count_if(
        ch.entries.begin(), ch.entries.end(), [](const ChangeEntry& e) { return e.ignored; }));
    if (use_ignore_files && ignored > 0) {
        ImGui::SameLine();
        ui::weak(fmt::format("\u00b7 {} ignored", ignored));
    }
    if (!view.ignore_too_large.empty()) {
        ui::text(ignore_too_large_text(view.ignore_too_large.size()), {.color = warning_colour});
        if (ImGui::IsItemHovered()) {
            // The first few paths: a tree may hold thousands of such files.
            const std::vector<std::string>& all = view.ignore_too_large;
            // With 15 paths the hover text lists 12 and ends in "and 3 more".
            const std::size_t shown = std::min<std::size_t>(all.size(), 12);
            std::string list = fmt::format(
                "{}", fmt::join(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(shown), "\n"));
            if (shown < all.size()) list += fmt::format("\nand {} more", all.size() - shown);
            ui::hover_text(list);
        }
    }
    ui::separator();

    std::vector<const ChangeEntry*> rows =
        diff_view_filter_in_folder(ch.entries, view.index_path, use_ignore_files);
    if (rows.empty()) {
        const Node* focused = try_node_at_path(view.tree, view.index_path);
        // A second pass without the ignore rules tells a list they emptied from a folder that has
        // no differences at all.
        bool hidden = use_ignore_files &&
                      !diff_view_filter_in_folder(ch.entries, view.index_path, false).empty();
        ui::wrapped(no_differences_text(ch, focused ? focused->kind : ChangeKind::Same, hidden));
        return;
    }
    ImGui::BeginChild("##differences_list", ImVec2(0, 0), false);
    // The row's ID is the entry's position in ch.entries, not in rows, so it stays the same when
    // the filter changes. The subtraction needs the rows to point into ch.entries.
    for (const ChangeEntry* e : rows)
        difference_row(*e, static_cast<std::size_t>(e - ch.entries.data()), out, hover);
    ImGui::EndChild();
}

} // namespace twk
