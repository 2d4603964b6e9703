// The version changes panel: heading, counts, the two filters and the clipped change tree.
#include "views/version_changes_panel_view.hpp"

#include "app/theme.hpp"
#include "core/text.hpp"
#include "ui/ui.hpp"

#include <fmt/format.h>
#include <imgui.h>

namespace twk {

namespace {

// Paints a version's changed files as counts and filters above a scrolling folder tree. Each frame
// the panel gets the filtered tree and its counts from the cache, then change_tree_row flattens
// the open folders into lines and draws those in view. Clicks and ticks change no state directly:
// they overwrite the single pending action, so the last one written in a frame stands. Folder open
// states are looked up by label and id, which have to match between flattening and painting.
constexpr Rgba added_colour = rgb(86, 188, 122);
constexpr Rgba removed_colour = rgb(74, 136, 222);
constexpr Rgba modified_colour = rgb(222, 86, 86);

struct KindLook {
    const char* sign;
    Rgba colour;
};

// A kind other than Added or Removed gets the modified look.
KindLook kind_look(ChangeKind kind) {
    if (kind == ChangeKind::Added) return {"+", added_colour};
    if (kind == ChangeKind::Removed) return {"-", removed_colour};
    return {"~", modified_colour};
}

// Both the open-state lookup and the painted row use this text, so the two passes agree on it.
std::string folder_label(const std::string& name) {
    return fmt::format("\U0001F4C1  {}", name);
}

// One line of the painted tree: an entry at its depth; a folder with the path that names its
// open state.
struct TreeLine {
    // Borrowed from the tree being painted, so a line must not outlive it. The lines are built and
    // used within one change_tree_row call.
    const ChangeTreeEntry* entry = nullptr;
    int depth = 0;
    // Left empty for files, which have no open state.
    std::string id;
};

// The lines a full paint would draw, in order: a closed folder's children are left out.
void visible_lines(const std::vector<ChangeTreeEntry>& children, int depth,
                   const std::string& parent_id, std::vector<TreeLine>& out) {
    // An open folder holding a closed folder and a file gives three lines: the first at depth 0,
    // the other two at depth 1.
    for (const ChangeTreeEntry& e : children) {
        if (const auto* f = std::get_if<ChangeTreeEntry::Folder>(&e.node)) {
            // The path so far: "a/a" keeps an open state of its own, apart from "a".
            std::string id = parent_id.empty() ? "d/" + f->name : parent_id + "/" + f->name;
            // Asked before any painting. A closed folder's subtree is not walked, however large it
            // is.
            const bool open = ui::tree_row_open(folder_label(f->name), id);
            out.push_back({&e, depth, id});
            if (open) visible_lines(f->children, depth + 1, out.back().id, out);
        } else {
            out.push_back({&e, depth, {}});
        }
    }
}

} // namespace

void change_tree_row(const std::vector<ChangeTreeEntry>& children,
                     const std::vector<FileDiffEntry>& rows, std::optional<std::size_t> selected,
                     PendingAction& out) {
    // Rebuilt every frame, including lines out of view, because the total count decides which rows
    // the scroll position shows.
    std::vector<TreeLine> lines;
    visible_lines(children, 0, {}, lines);
    // One fixed pitch for folders and files alike, so a line's number alone gives its position.
    const float pitch = ImGui::GetTextLineHeightWithSpacing();
    const float indent = ImGui::GetStyle().IndentSpacing;
    const float left = ImGui::GetCursorScreenPos().x;
    const ui::RowSpan span = ui::rows_in_view(static_cast<int>(lines.size()), pitch);
    for (int i = span.first; i < span.end; ++i) {
        const TreeLine& line = lines[static_cast<std::size_t>(i)];
        ImGui::SetCursorScreenPos(ImVec2(left + static_cast<float>(line.depth) * indent,
                                         span.top + static_cast<float>(i) * pitch));
        if (const auto* f = std::get_if<ChangeTreeEntry::Folder>(&line.entry->node)) {
            (void)ui::tree_row(folder_label(f->name), line.id);
            continue;
        }
        const auto& file = std::get<ChangeTreeEntry::File>(line.entry->node);
        const KindLook look = kind_look(file.kind);
        // The index in the change list keeps files of the same name in different folders apart.
        ui::ScopedId id(static_cast<int>(file.index));
        bool clicked = false;
        {
            // The scope ends before the hover text, so the kind's colour tints only the row.
            ui::ScopedStyleColor colour(ImGuiCol_Text, look.colour);
            clicked =
                ui::selectable(fmt::format("{}  {}", look.sign, file.name), selected == file.index);
        }
        // An index past the list costs the row its hover text, not its place in the tree.
        if (file.index < rows.size()) {
            const FileDiffEntry& row = rows[file.index];
            ui::hover_text(fmt::format("{}\n{}  ->  {}", row.path, size_text(row.size_a),
                                       size_text(row.size_b)));
        }
        if (clicked) out = act::OpenFileDiff{file.index};
    }
    // The last row may have been indented, so x returns to the left edge before the list is
    // closed.
    ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
    ui::end_rows(span);
}

void version_changes_panel(const page::VersionChanges& page, bool use_ignore_files, u64 generation,
                           ChangeTreeCache& cache, PendingAction& out) {
    const Palette& pal = palette();
    // The counts and the tree below come from this same result, and both filter flags are inputs
    // to it.
    const ChangeTreeCache& built =
        update_change_tree(cache, page.rows, generation, page.text_only, use_ignore_files);
    const ChangeCounts& c = built.counts;

    ui::space(10);
    // Counts the whole change list, whatever the filters hide.
    ui::label_colored(fmt::format("  CHANGED FILES ({})", page.rows.size()), pal.text_muted);
    ui::space(4);
    ImGui::Dummy(ImVec2(8, 0));
    ImGui::SameLine(0, 0);
    ui::label_colored(fmt::format("+{}", c.added), added_colour);
    ui::same_line();
    ui::label_colored(fmt::format("-{}", c.removed), removed_colour);
    ui::same_line();
    ui::label_colored(fmt::format("~{}", c.modified), modified_colour);

    ui::space(4);
    ImGui::Dummy(ImVec2(8, 0));
    ImGui::SameLine(0, 0);
    // The checkbox writes to its argument, so it gets a copy. The real flag changes only when the
    // posted action is handled.
    bool ignore = use_ignore_files;
    if (ui::checkbox("Use ignore files", ignore)) out = act::ToggleUseIgnoreFiles{};
    ui::hover_text("Hide files matched by .gitignore / .fileignore / .ignore (nested), plus .git "
                   "and .twk");
    if (use_ignore_files && c.ignored != 0) {
        ui::same_line();
        ui::weak(fmt::format("\u00b7 {} ignored", c.ignored));
    }
    ImGui::Dummy(ImVec2(8, 0));
    ImGui::SameLine(0, 0);
    bool text_only = page.text_only;
    if (ui::checkbox("Text files only", text_only)) out = act::ToggleTextFilesOnly{};
    ui::hover_text("Hide binary files (images, audio, build output)");
    if (page.text_only && c.binary != 0) {
        ui::same_line();
        ui::weak(fmt::format("\u00b7 {} binary hidden", c.binary));
    }
    ui::space(4);
    ui::separator();

    // Tested before the tree, so that a version with no changes is not blamed on the filters.
    if (page.rows.empty()) {
        ui::space(8);
        // Zero wraps at the window's right edge, so the message follows the panel's width.
        ImGui::PushTextWrapPos(0.0f);
        ui::weak("No file changes vs the previous version.");
        ImGui::PopTextWrapPos();
        return;
    }
    if (built.tree.empty()) {
        ui::space(8);
        ImGui::PushTextWrapPos(0.0f);
        ui::weak("Nothing to show with the current filters (untick one above to reveal more).");
        ImGui::PopTextWrapPos();
        return;
    }
    // Size (0, 0) takes the rest of the panel. The tree scrolls inside this child while the counts
    // and filters stay put.
    ImGui::BeginChild("##change_tree", ImVec2(0, 0), false);
    change_tree_row(built.tree, page.rows, page.selected, out);
    ImGui::EndChild();
}

} // namespace twk
