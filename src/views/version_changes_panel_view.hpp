// The left side panel of a version's changes: the counts, the two filters and the changed
// files as a folder tree whose files open their text diff.
#pragma once

#include "app/action.hpp"
#include "app/page.hpp"
#include "projects/change_tree.hpp"
#include "ui/ui.hpp"

namespace twk {

inline ui::PanelSpec version_changes_panel_spec() {
    return {.id = "##version_changes",
            .side = ui::Side::Left,
            .default_size = 330,
            .min_size = 240,
            .max_size = 640,
            .resizable = true};
}

// `use_ignore_files` is the App's flag; `generation` changes whenever the page's rows are
// replaced (App::tree_generation), and `cache` keeps the tree built for it between frames.
void version_changes_panel(const page::VersionChanges& page, bool use_ignore_files, u64 generation,
                           ChangeTreeCache& cache, PendingAction& out);

// Paints one list of children of the change tree and, below each open folder, its children:
// only the rows that lie in the window's view are drawn. `rows` is the whole change list the
// file indices point into.
void change_tree_row(const std::vector<ChangeTreeEntry>& children,
                     const std::vector<FileDiffEntry>& rows, std::optional<std::size_t> selected,
                     PendingAction& out);

} // namespace twk
