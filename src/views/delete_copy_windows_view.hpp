// The windows of a verified deletion of a duplicate copy: the two confirmations ("Delete
// duplicate copy", "Delete duplicate folder") and "Deleting duplicate" while the check and the
// move run. Each is open while its App field holds its record. UI thread.
#pragma once

#include "app/action.hpp"
#include "app/app.hpp"
#include "dups/dup_types.hpp"

#include <string_view>

namespace twk {

// The fixed colours of these windows, whatever the theme.
inline constexpr Rgba trash_button_fill = rgb(150, 60, 60);

// The body both confirmations share: the question, the copy's name and path, the size line,
// the reason of a failed attempt, then "Cancel" and the filled move button.
void delete_confirm_body(const DeleteConfirm& c, std::string_view question,
                         std::string_view size_line, std::string_view move_label, Action cancel,
                         Action confirm, PendingAction& out);

void delete_copy_window(const DeleteConfirm& c, PendingAction& out);
void delete_folder_copy_window(const DeleteConfirm& c, PendingAction& out);
// Posts nothing: a running check cannot be cancelled.
void deleting_copy_window(const DeleteCopyJob& job);

// Windows 2 to 4 of the frame.
void draw_delete_copy_window(App& app, PendingAction& pending);
void draw_delete_folder_copy_window(App& app, PendingAction& pending);
void draw_deleting_copy_window(App& app);

} // namespace twk
