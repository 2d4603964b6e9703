// The "Delete duplicate copy" window, and the body it shares with "Delete duplicate folder".
#include "app/theme.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/words.hpp"
#include "ui/ui.hpp"
#include "views/delete_copy_windows_view.hpp"
#include "views/host_texts.hpp"

#include <fmt/format.h>

namespace twk {

// Asks before a duplicate is moved away. The window is drawn while the App holds a confirmation,
// and its shared body shows the item and puts the caller's cancel or confirm action into `out`.
// Nothing is moved here and the confirmation is not cleared; both are left to the handling of the
// action.
void delete_confirm_body(const DeleteConfirm& c, std::string_view question,
                         std::string_view size_line, std::string_view move_label, Action cancel,
                         Action confirm, PendingAction& out) {
    ui::label(platform::host_words(question));
    ui::space(6);
    ui::strong(c.name);
    ui::monospace(path_text(c.path));
    ui::label(size_line);
    if (c.message) {
        ui::space(6);
        ui::label_colored(*c.message, text_colours(palette().is_light).failed_move);
    }
    ui::space(10);
    // The two actions are this function's own values, so the chosen one can be moved out.
    if (ui::button("Cancel")) out = std::move(cancel);
    ui::same_line();
    if (ui::button(platform::host_words(move_label), {.fill = trash_button_fill}))
        out = std::move(confirm);
}

void delete_copy_window(const DeleteConfirm& c, PendingAction& out) {
    delete_confirm_body(c, host_text::delete_copy_question,
                        fmt::format("Size: {}", size_text(c.size)), host_text::move_item,
                        act::CancelDeleteCopy{}, act::ConfirmDeleteCopy{}, out);
}

void draw_delete_copy_window(App& app, PendingAction& pending) {
    if (!app.delete_copy_confirm) return;
    bool open = true;
    const bool shown = ui::begin_window({.title = "Delete duplicate copy"}, &open);
    // Comes before the body, so a button clicked in the same frame replaces the action Escape has
    // set.
    if (ui::escape_closes()) pending = act::CancelDeleteCopy{}; // as its Cancel does
    if (shown) delete_copy_window(*app.delete_copy_confirm, pending);
    ui::end_window();
}

} // namespace twk
