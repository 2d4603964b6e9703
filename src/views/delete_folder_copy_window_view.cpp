// The "Delete duplicate folder" window.
#include "core/text.hpp"
#include "ui/ui.hpp"
#include "views/delete_copy_windows_view.hpp"
#include "views/host_texts.hpp"

#include <fmt/format.h>

namespace twk {

// Draws the confirmation for moving a duplicate folder: the shared body gets this window's
// question, a line with the size and file count, and the two actions its buttons post.
// draw_delete_folder_copy_window runs each frame and draws nothing until
// App::delete_folder_confirm holds a record.
void delete_folder_copy_window(const DeleteConfirm& c, PendingAction& out) {
    delete_confirm_body(c, host_text::delete_folder_question,
                        fmt::format("{}  \u00b7  {} files", size_text(c.size), c.file_count),
                        host_text::move_folder_item, act::CancelDeleteFolderCopy{},
                        act::ConfirmDeleteFolderCopy{}, out);
}

void draw_delete_folder_copy_window(App& app, PendingAction& pending) {
    if (!app.delete_folder_confirm) return;
    bool open = true;
    const bool shown = ui::begin_window({.title = "Delete duplicate folder"}, &open);
    if (ui::escape_closes()) pending = act::CancelDeleteFolderCopy{}; // as its Cancel does
    if (shown) delete_folder_copy_window(*app.delete_folder_confirm, pending);
    ui::end_window();
}

} // namespace twk
