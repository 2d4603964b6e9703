// The "Deleting duplicate" window, shown while a copy is checked and moved.
#include "core/text.hpp"
#include "platform/words.hpp"
#include "ui/ui.hpp"
#include "views/delete_copy_windows_view.hpp"
#include "views/host_texts.hpp"

namespace twk {

void deleting_copy_window(const DeleteCopyJob& job) {
    ui::spinner();
    ui::same_line();
    ui::label(platform::host_words(job.confirm.is_folder ? host_text::verifying_folder
                                                         : host_text::verifying_copy));
    ui::space(4);
    ui::weak(ellipsize_start(job.confirm.name, 60));
}

void draw_deleting_copy_window(App& app) {
    if (!app.delete_copy_job) return;
    bool open = true;
    if (ui::begin_window({.title = "Deleting duplicate"}, &open))
        deleting_copy_window(*app.delete_copy_job);
    ui::end_window();
    // The spinner turns, and the window goes as soon as the job's answer is polled.
    app.request_repaint();
}

} // namespace twk
