// The Duplicates panel and its results list.
#include "views/dup_panel_view.hpp"

#include "app/theme.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "dups/dup_texts.hpp"
#include "platform/words.hpp"
#include "views/host_texts.hpp"
#include "views/progress_view.hpp"
#include "views/views.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

namespace twk {

namespace {

// Draws the Duplicates panel: its settings, then either the live progress of a running search or
// the finished report. duplicates_panel picks the view from the state variant, and clicks leave as
// pending actions that name a group or copy by its position in the report. The results list does
// not use ImGui's flowing layout: list_geometry measures the fonts once per frame, and the row
// functions draw at heights computed from it. The height formulas and the drawing code must
// therefore change together, or rows overlap.
constexpr float small_size = 12;

// [SECTION] text roles

enum class Tone { Plain, Strong, Weak };

// Pushes one text colour for Strong or Weak and pops it when the scope ends; Plain pushes nothing.
// A new tone needs a push of its own here, because the destructor pops once for every tone but
// Plain. Copying is deleted since a copy would pop the same colour twice.
struct ScopedTone {
    explicit ScopedTone(Tone tone) : pushed(tone != Tone::Plain) {
        if (tone == Tone::Strong)
            ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(palette().text));
        if (tone == Tone::Weak)
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    }
    ~ScopedTone() {
        if (pushed) ImGui::PopStyleColor();
    }
    ScopedTone(const ScopedTone&) = delete;
    ScopedTone& operator=(const ScopedTone&) = delete;
    bool pushed;
};

ui::FontStyle style_of(Tone tone) {
    return tone == Tone::Strong ? ui::FontStyle::Bold : ui::FontStyle::Regular;
}

void role_text(std::string_view t, Tone tone, bool small = false) {
    ui::ScopedFont f(style_of(tone), small ? small_size : ui::body_size);
    ScopedTone c(tone);
    // TextUnformatted keeps a percent sign in a file name from being read as a format. The record
    // gets the text as passed in, not its display form.
    ImGui::TextUnformatted(ui::display(t).c_str());
    ui::record(ui::Kind::Label, t);
}

// One line, cut with an ellipsis at `width`; a cut text shows whole as hover text.
void truncated(std::string_view t, Tone tone, bool small, float width) {
    ui::ScopedFont f(style_of(tone), small ? small_size : ui::body_size);
    ScopedTone c(tone);
    // Callers pass whatever is left of a row, which can be zero or negative in a narrow panel.
    width = std::max(width, 1.0f);
    // The Dummy is the item that takes up the space and that the hover text below belongs to; the
    // text itself is painted over it.
    ImGui::Dummy(ImVec2(width, ImGui::GetTextLineHeight()));
    if (ui::ellipsis_text(ImGui::GetWindowDrawList(), ImGui::GetItemRectMin(), width, t))
        ui::hover_text(t);
}

void wrapped_weak(std::string_view t) {
    ScopedTone c(Tone::Weak);
    ui::wrapped(t);
}

// Lets a row reserve the button's place before drawing it, as right-aligned buttons need.
float small_button_width(std::string_view label) {
    return ui::text_width(label) + 2 * ImGui::GetStyle().FramePadding.x;
}

bool small_button(std::string_view label, const char* hover) {
    return ui::button(label, {.hover_text = hover, .small = true});
}

// [SECTION] results list

// Every row sits at a height worked out in advance, so the list can skip what is out of view
// and still lay out exactly as if all of it were drawn.
struct ListGeometry {
    float x = 0, right = 0; // the rows' span in screen points
    float line = 0;         // a body line
    float small_line = 0;
    float row = 0; // a body row with the space below it
    float small_row = 0;
    float separator = 0;
    float spacing = 0;
    float keep_column = 0; // "keep" and the wastebasket button take the same width

    // The title, the counts line, two member rows, then 4 and the separator's space. With row 20,
    // small_row 18 and separator 4 this is 20 + 18 + 40 + 4 + 4 = 86. near_dup_pair must step down
    // by the same amounts.
    float pair_height() const { return row + small_row + 2 * row + 4 + separator; }
    // One title row plus one row per member: three members at row 20 and separator 4 take 20 * 4 +
    // 4 + 4 = 88.
    float group_height(std::size_t members) const {
        return row * static_cast<float>(1 + members) + 4 + separator;
    }
};

// Each line height is measured with its own font pushed, since GetTextLineHeight answers for the
// current font. It runs again each frame, so a change of font or style reaches all the rows at
// once.
ListGeometry list_geometry(float x, float width) {
    ListGeometry g;
    g.x = x;
    g.right = x + width;
    g.spacing = ImGui::GetStyle().ItemSpacing.x;
    {
        ui::ScopedFont f(ui::FontStyle::Regular, ui::body_size);
        g.line = ImGui::GetTextLineHeight();
    }
    {
        ui::ScopedFont f(ui::FontStyle::Regular, small_size);
        g.small_line = ImGui::GetTextLineHeight();
        g.keep_column = ui::text_width("keep");
    }
    const float vertical = ImGui::GetStyle().ItemSpacing.y;
    g.row = g.line + vertical;
    g.small_row = g.small_line + vertical;
    g.separator = vertical;
    // The wider of the two, so the paths start at the same x whether a row shows "keep" or the
    // button.
    g.keep_column = std::max(g.keep_column, small_button_width("\U0001F5D1"));
    return g;
}

// Puts the next item at (x, row top), a small text centred on the body line.
void place(const ListGeometry& g, float x, float y, bool small = false) {
    // With a body line of 16 and a small line of 14, small text starts 1 lower.
    ImGui::SetCursorScreenPos(ImVec2(x, small ? y + (g.line - g.small_line) * 0.5f : y));
}

// Reads the last item drawn, so it must be called straight after that item and before anything
// else is submitted.
float after_item(const ListGeometry& g) {
    return ImGui::GetItemRectMax().x + g.spacing;
}

// Only paints; the space for the line is already part of the block heights.
void separator_at(const ListGeometry& g, float y) {
    ImGui::GetWindowDrawList()->AddLine(ImVec2(g.x, y), ImVec2(g.right, y),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
}

// "Ignore" at the right end of a title row; true when clicked.
bool ignore_button(const ListGeometry& g, float y, const char* hover) {
    place(g, g.right - small_button_width("Ignore"), y);
    return small_button("Ignore", hover);
}

void near_dup_member_row(PendingAction& out, const std::filesystem::path& path,
                         std::string_view side, u64 size, const ListGeometry& g, float y) {
    // Both rows of a pair have a button with the same label, so the side keeps their IDs apart.
    ui::ScopedId id(std::string(side).c_str());
    const std::string reveal = platform::host_words(host_text::reveal_copy);
    place(g, g.x, y);
    if (small_button("\U0001F4C2", reveal.c_str())) out = act::RevealPath{path};
    float x = after_item(g);
    place(g, x, y, true);
    role_text(fmt::format("{}:", side), Tone::Strong, true);
    x = after_item(g);
    const std::string size_label = size_text(size);
    // The size is measured before the path is drawn, because the path gets what remains between
    // the side letter and the size.
    const float size_w = ui::text_width(size_label, ui::FontStyle::Regular, small_size);
    place(g, x, y, true);
    truncated(ellipsize_start(visible_name(path_text(path)), dup_pair_path_chars), Tone::Weak, true,
              g.right - size_w - g.spacing - x);
    place(g, g.right - size_w, y, true);
    role_text(size_label, Tone::Weak, true);
}

void near_dup_pair_row(const NearDupPair& pair, PendingAction& out, std::size_t index,
                       const ListGeometry& g, float y) {
    place(g, g.x, y);
    role_text(near_pair_title(pair.similarity), Tone::Strong);
    if (ignore_button(g, y, "Hide this pair")) out = act::HideNearDuplicatePair{index};
    // "Compare" sits to the left of "Ignore", so the widths of both and one gap are taken off the
    // right edge.
    place(g, g.right - small_button_width("Ignore") - g.spacing - small_button_width("Compare"), y);
    if (small_button("Compare", "Open the full side-by-side comparison of these two folders"))
        out = act::CompareFolders{pair.path_a, pair.path_b};
}

// y moves down by row, small_row, row and row, as in pair_height. The line lands half a separator
// above the end of the block: 84 in a block of 86.
void near_dup_pair(const NearDupPair& pair, PendingAction& out, std::size_t index,
                   const ListGeometry& g, float y) {
    near_dup_pair_row(pair, out, index, g, y);
    y += g.row;
    place(g, g.x, y, true);
    role_text(near_pair_counts(pair), Tone::Weak, true);
    y += g.small_row;
    near_dup_member_row(out, pair.path_a, "A", pair.size_a, g, y);
    y += g.row;
    near_dup_member_row(out, pair.path_b, "B", pair.size_b, g, y);
    separator_at(g, y + g.row + 4 + g.separator * 0.5f);
}

// A group's title: the strong count, the weak details cut before "Ignore".
void group_title(std::string_view title, std::string_view details, const ListGeometry& g, float y) {
    place(g, g.x, y);
    role_text(title, Tone::Strong);
    const float x = after_item(g);
    place(g, x, y);
    truncated(details, Tone::Weak, false, g.right - small_button_width("Ignore") - g.spacing - x);
}

// Draws a row for a folder or a file copy alike; the caller supplies the hover text and the
// action. A copy marked keep gets the word in place of the wastebasket, so its row offers no way
// to delete it. For the others the button only posts the asking action.
void copy_row(const std::filesystem::path& path, bool keep, std::string_view trash_hover,
              const Action& ask, PendingAction& out, const ListGeometry& g, float y) {
    if (keep) {
        place(g, g.x, y, true);
        ui::text("keep", {.size = small_size, .color = text_colours(palette().is_light).keep});
    } else {
        place(g, g.x, y);
        const std::string hover = platform::host_words(trash_hover);
        if (small_button("\U0001F5D1", hover.c_str())) out = ask;
    }
    const std::string reveal = platform::host_words(host_text::reveal_copy);
    // Starts from the fixed column, not from the end of the last item, so the rows line up.
    place(g, g.x + g.keep_column + g.spacing, y);
    if (small_button("\U0001F4C2", reveal.c_str())) out = act::RevealPath{path};
    const float x = after_item(g);
    place(g, x, y, true);
    truncated(ellipsize_start(visible_name(path_text(path)), dup_copy_path_chars), Tone::Weak, true,
              g.right - x);
}

// Like dup_file_row, this fits copy_row to the call that group_block makes. The two indices go
// into the action, so they must be positions in the report being shown.
void dup_folder_row(const DupFolderMember& m, PendingAction& out, std::size_t group,
                    std::size_t member, const ListGeometry& g, float y) {
    copy_row(m.path, m.keep, host_text::recycle_folder_copy,
             act::AskDeleteFolderCopy{group, member}, out, g, y);
}

void dup_file_row(const DupMember& m, PendingAction& out, std::size_t group, std::size_t member,
                  const ListGeometry& g, float y) {
    copy_row(m.path, m.keep, host_text::recycle_copy, act::AskDeleteCopy{group, member}, out, g, y);
}

void dup_folder_group_menu(const DupFolderGroup& group, PendingAction& out, std::size_t index,
                           const ListGeometry& g, float y) {
    group_title(folder_group_title(group), folder_group_details(group), g, y);
    if (ignore_button(g, y, "Hide this group")) out = act::HideDuplicateFolderGroup{index};
}

void dup_file_group_menu(const DupFileGroup& group, PendingAction& out, std::size_t index,
                         const ListGeometry& g, float y) {
    group_title(file_group_title(group), file_group_details(group), g, y);
    if (ignore_button(g, y, "Hide this group")) out = act::HideDuplicateGroup{index};
}

// Draws one group of either kind: menu draws the title row and row draws each member. Member m
// sits m + 1 rows below the top, as row 0 is the title. The group's ID encloses the members' IDs,
// so equal buttons in different rows stay distinct. The separator line runs through the middle of
// the space that ends the block.
template <class Group, class Row>
void group_block(const Group& group, std::size_t index, const ListGeometry& g, float y,
                 PendingAction& out, auto&& menu, Row&& row) {
    ui::ScopedId id(static_cast<int>(index));
    menu(group, out, index, g, y);
    for (std::size_t m = 0; m < group.members.size(); ++m) {
        ui::ScopedId member(static_cast<int>(m));
        row(group.members[m], out, index, m, g, y + g.row * static_cast<float>(m + 1));
    }
    separator_at(g, y + g.group_height(group.members.size()) - g.separator * 0.5f);
}

} // namespace

// Walks all blocks in order and adds up their heights in y, but draws only those in view. y must
// grow by the same amount whether or not a block is drawn, or the rows would jump while scrolling.
// The action indices are plain positions in the report, unaffected by the skipping.
void dup_results_list(float width, const DupReport& report, PendingAction& out) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ListGeometry g = list_geometry(origin.x, width - 16);
    // The window's own rectangle is the visible part, so this has to run inside the scrolling
    // child.
    const float view_top = ImGui::GetWindowPos().y;
    const float view_bottom = view_top + ImGui::GetWindowSize().y;
    float y = origin.y;
    // A block is drawn when any part of it lies in view.
    auto in_view = [&](float height) { return y + height >= view_top && y <= view_bottom; };
    const std::size_t near = report.near_pairs.size();
    const std::size_t folders = report.folder_groups.size();
    const std::size_t files = report.file_groups.size();

    if (near != 0) {
        // Indices start at 0 again in each section, so the section name keeps folder group 0 and
        // file group 0 from sharing IDs.
        ui::ScopedId section("near");
        if (in_view(g.row + g.small_row)) {
            place(g, g.x, y);
            role_text("Near-duplicate projects", Tone::Strong);
            place(g, g.x, y + g.row, true);
            role_text("copied folders that mostly match - review, don't auto-delete", Tone::Weak,
                      true);
        }
        y += g.row + g.small_row + 2;
        for (std::size_t i = 0; i < near; ++i) {
            const float h = g.pair_height();
            if (in_view(h)) {
                ui::ScopedId id(static_cast<int>(i));
                near_dup_pair(report.near_pairs[i], out, i, g, y);
            }
            y += h;
        }
        if (folders != 0 || files != 0) y += 2;
    }
    if (folders != 0) {
        ui::ScopedId section("folders");
        if (in_view(g.row)) {
            place(g, g.x, y);
            role_text("Duplicate folders", Tone::Strong);
        }
        y += g.row + 2;
        for (std::size_t i = 0; i < folders; ++i) {
            const DupFolderGroup& group = report.folder_groups[i];
            // Folder and file groups vary in height with their members, so it is worked out for
            // each one, even those out of view.
            const float h = g.group_height(group.members.size());
            if (in_view(h)) group_block(group, i, g, y, out, dup_folder_group_menu, dup_folder_row);
            y += h;
        }
        // The file groups' heading belongs to the folder section: without folder groups the
        // file groups follow with no heading of their own.
        if (files != 0) {
            y += 2;
            if (in_view(g.row)) {
                place(g, g.x, y);
                role_text("Duplicate files", Tone::Strong);
            }
            y += g.row + 2;
        }
    }
    {
        ui::ScopedId section("files");
        for (std::size_t i = 0; i < files; ++i) {
            const DupFileGroup& group = report.file_groups[i];
            const float h = g.group_height(group.members.size());
            if (in_view(h)) group_block(group, i, g, y, out, dup_file_group_menu, dup_file_row);
            y += h;
        }
    }
    // The list's whole height, so the scroll area scrolls over all of it.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, y));
    ImGui::Dummy(ImVec2(std::max(width - 16, 0.0f), 0));
}

namespace {

// [SECTION] panel

void duplicates_panel_header(PendingAction& out) {
    ui::heading("Duplicates");
    ImGui::SameLine();
    const char* close = "\u00d7";
    // The width is needed before the button exists, to push it to the right edge.
    ui::align_right(small_button_width(close));
    if (small_button(close, "Hide panel")) out = act::ToggleDuplicatesPanel{};
}

void duplicates_panel_settings(u64 min_bytes, float near_threshold, PendingAction& out) {
    ImGui::AlignTextToFramePadding();
    role_text("Ignore files under", Tone::Weak, true);
    ui::same_line();
    dup_min_size_picker("##dup_min_panel", min_bytes, out);
    // The threshold goes on a line of its own when the panel is too narrow for both.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // The room for the gap, the label and the picker. With spacing 8 and a label of 60 this is 8 +
    // 8 + 60 + 8 = 84 plus the picker's width.
    const float threshold_w = 8 + spacing +
                              ui::text_width("Near-dup at", ui::FontStyle::Regular, small_size) +
                              spacing + near_dup_picker_width;
    // Moves back to the picker's line first, so that the free width measured next is what is left
    // on that line. NewLine then gives the line up when the rest does not fit.
    ui::same_line();
    if (ImGui::GetContentRegionAvail().x < threshold_w + spacing) {
        ImGui::NewLine();
        ImGui::AlignTextToFramePadding();
    } else {
        ImGui::Dummy(ImVec2(8, 0));
        ui::same_line();
    }
    role_text("Near-dup at", Tone::Weak, true);
    ui::same_line();
    near_dup_picker("##near_min_panel", near_threshold, out);
}

void dup_progress_line(u64 phase, u64 checked, u64 total) {
    ui::spinner();
    ui::same_line();
    ImGui::AlignTextToFramePadding();
    ui::label(dup_panel_phase_text(phase, checked, total));
}

void biggest_find_row(const DupFind& find) {
    const DupFindRow row = dup_find_row(find);
    ui::label(row.glyph);
    ui::same_line();
    role_text(row.copies, Tone::Strong, true);
    ui::same_line();
    // The byte figure is measured first and keeps its full width; the name is cut to what remains.
    const float bytes_w = ui::text_width(row.bytes, ui::FontStyle::Regular, small_size);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    truncated(visible_name(row.name), Tone::Plain, true,
              ImGui::GetContentRegionAvail().x - bytes_w - spacing);
    ui::same_line();
    ui::align_right(bytes_w);
    role_text(row.bytes, Tone::Weak, true);
}

// A search across locations and a search in one tree are cancelled by different actions. Both are
// wrapped in Action because the two branches of the conditional need a common type.
void dup_stop_buttons(PendingAction& out, bool across_locations, u64 groups_found) {
    if (ui::button("Cancel"))
        out = across_locations ? Action(act::CancelDuplicateSearch{})
                               : Action(act::CancelDuplicateFinder{});
    // With nothing found there is nothing to show, so only "Cancel" is offered.
    if (groups_found == 0) return;
    ui::same_line();
    if (ui::button("Stop & show results",
                   {.hover_text = "Stop the remaining content checks (uncertain files and folder "
                                  "matching) and show the duplicates confirmed so far. The big "
                                  "file duplicates are already found."}))
        out = act::StopContentChecks{};
}

void running_view(const DupPanelInputs& in, const DupsRunning& r, PendingAction& out) {
    const DupProgress& p = *r.progress;
    // Each counter is read once; they may be a step apart from each other.
    const u64 phase = p.phase.load(), checked = p.checked.load(), total = p.total.load();
    const u64 bytes_read = p.bytes_read.load(), groups = p.groups_found.load();
    const u64 reclaimable = p.reclaimable_found.load();
    // A start time later than this frame's clock counts as 0 seconds, so the read line and the
    // estimate never get a negative time.
    const float elapsed = static_cast<float>(std::max(in.now - r.started, 0.0));

    ui::space(6);
    dup_progress_line(phase, checked, total);
    ui::space(8);
    const float bar_w = std::min(ImGui::GetContentRegionAvail().x, 380.0f);
    // The estimate is worked out from the fraction, so a phase without one shows the busy bar and
    // no estimate.
    if (std::optional<float> fraction = dup_panel_fraction(phase, checked, total)) {
        ui::progress_bar(*fraction, bar_w);
        if (std::optional<std::string> estimate = dup_panel_estimate(*fraction, elapsed))
            role_text(*estimate, Tone::Weak, true);
    } else {
        busy_bar(bar_w, ImGui::GetTime(), palette());
    }
    ui::space(6);
    role_text(dup_read_line(bytes_read, elapsed), Tone::Weak, true);
    ui::space(8);
    ui::separator();
    ui::space(4);
    if (groups != 0) {
        role_text(dup_found_so_far(groups, reclaimable), Tone::Strong);
        ui::space(2);
        role_text("biggest finds so far", Tone::Weak, true);
        // Under the lock, which the finder holds only to add one find.
        std::lock_guard lock(p.finds_mutex);
        for (std::size_t i = 0; i < p.finds.size(); ++i) {
            ui::ScopedId id(static_cast<int>(i));
            biggest_find_row(p.finds[i]);
        }
    } else {
        role_text("No duplicates found yet...", Tone::Weak);
    }
    ui::space(10);
    // A set locations pointer marks a search across locations and so decides which cancel action
    // is posted.
    dup_stop_buttons(out, in.locations != nullptr, groups);
}

void finished_view(const DupPanelInputs& in, const DupsDone& d, PendingAction& out) {
    // The summary either says that nothing was found or fills in headline, counts and from, which
    // are read here without a check. Only inside may be absent beside them.
    const DupSummary s = dup_summary(d.report, in.min_bytes);
    if (s.nothing) {
        ui::wrapped(*s.nothing);
    } else {
        role_text(*s.headline, Tone::Strong);
        wrapped_weak(*s.counts);
        wrapped_weak(*s.from);
        if (s.inside) wrapped_weak(*s.inside);
    }
    ui::separator();
    // Taken before the child begins, so a scrollbar inside the child does not change the rows'
    // width.
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::BeginChild("##dup_results", ImVec2(0, 0), false);
    dup_results_list(width, d.report, out);
    ImGui::EndChild();
}

} // namespace

void duplicates_panel(const DupPanelInputs& in, const DupState& state, PendingAction& out) {
    // No search has been started or kept, so not even the header is drawn.
    if (std::holds_alternative<std::monostate>(state)) return;
    ui::space(6);
    duplicates_panel_header(out);
    // Points at the label inside the state, without a copy. It is dereferenced below without a
    // check, so every state that gets past the first line has to set it.
    const std::filesystem::path* root = nullptr;
    if (auto* r = std::get_if<DupsRunning>(&state)) root = &r->label;
    if (auto* d = std::get_if<DupsDone>(&state)) root = &d->label;
    const float width = ImGui::GetContentRegionAvail().x;
    for (const std::string& line : dup_scope_lines(in.locations, *root))
        truncated(line, Tone::Weak, true, width);
    duplicates_panel_settings(in.min_bytes, in.near_threshold, out);
    if (auto* r = std::get_if<DupsRunning>(&state)) running_view(in, *r, out);
    if (auto* d = std::get_if<DupsDone>(&state)) finished_view(in, *d, out);
}

} // namespace twk
