// The "Archive version" and "Patch version" windows.
#include "views/store_version_window_view.hpp"

#include "app/theme.hpp"
#include "core/text.hpp"
#include "platform/words.hpp"
#include "ui/ui.hpp"
#include "views/delete_copy_windows_view.hpp"
#include "views/host_texts.hpp"

#include <fmt/format.h>

namespace twk {

namespace {

// draw_store_version_window decides each frame whether the question is visible, and
// store_version_window draws it either as a running count or as the list of losses, depending on
// whether `losses` is set. Both only read the question and answer through the pending action, so
// the window stays until App::store_version_ask is emptied elsewhere.
constexpr float text_width_points = 540;
constexpr std::size_t path_chars = 72;

// The texts are picked at run time, so fmt cannot check them at compile time: one with more
// placeholders than arguments throws. For "photos" the last argument is "photos.zip" or
// "photos.patch.zip".
std::string intro(const StoreVersionAsk& ask) {
    if (ask.form == StoredForm::Archive)
        return fmt::format(fmt::runtime(platform::host_words(host_text::archive_drops)),
                           visible_name(ask.dir_name), visible_name(ask.dir_name + ".zip"));
    return fmt::format(fmt::runtime(platform::host_words(host_text::patch_drops)),
                       visible_name(ask.dir_name), visible_name(ask.reference),
                       visible_name(ask.dir_name + ".patch.zip"));
}

void wrapped_label(std::string_view text) {
    // The wrap position is measured from the window's left edge, hence the added cursor: at x 8
    // the text wraps at 548.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + text_width_points);
    ui::label(text);
    ImGui::PopTextWrapPos();
}

} // namespace

void store_version_window(const StoreVersionAsk& ask, u64 files, PendingAction& out) {
    const bool archive = ask.form == StoredForm::Archive;
    if (!ask.losses) {
        ui::spinner();
        ui::same_line();
        ui::label(archive ? "Looking for what the archive would not keep..."
                          : "Looking for what the patch would not keep...");
        ui::weak(fmt::format("{} files looked at", format_thousands(files)));
        ui::space(12);
        if (ui::button("Cancel")) out = act::CancelStoreVersion{};
        ui::focus_on_appearing();
        // Leaves before the "anyway" button, so nobody can confirm while the losses are still
        // unknown.
        return;
    }
    wrapped_label(intro(ask));
    ui::space(6);
    int line_id = 0;
    for (const LossLine& line : loss_lines(*ask.losses)) {
        ui::ScopedId id(line_id++);
        ui::space(4);
        ui::strong(line.text);
        ImGui::Indent();
        for (const std::string& path : line.paths)
            ui::monospace(ellipsize_start(visible_name(path), path_chars));
        // `paths` holds only the first few; `more` counts the rest, so 12 reads "and 12 more".
        if (line.more > 0) ui::weak(fmt::format("and {} more", format_thousands(line.more)));
        ImGui::Unindent();
    }
    ui::space(12);
    if (ui::button("Cancel")) out = act::CancelStoreVersion{};
    ui::focus_on_appearing();
    ui::same_line();
    if (ui::button(archive ? "Archive anyway" : "Patch anyway", {.fill = trash_button_fill}))
        out = act::StoreVersionAnyway{};
}

void draw_store_version_window(App& app, PendingAction& pending) {
    if (!app.store_version_ask) return;
    const StoreVersionAsk& ask = *app.store_version_ask;
    u64 files = 0;
    if (ask.check) {
        // A count started at 10.0 seconds shows nothing at 10.2 and its window at 10.4.
        if (app.services.now() - ask.asked < store_ask_shown_after) return;
        files = ask.check->progress->files.load();
    } else if (!ask.losses) {
        // No count is running and no losses were reported, so there is nothing to ask.
        return;
    }
    bool open = true;
    const char* title = ask.form == StoredForm::Archive ? "Archive version" : "Patch version";
    const bool shown = ui::begin_window({.title = title, .min_width = 560}, &open);
    // Outside the test of `shown`, so Escape cancels even when the body is not drawn.
    if (ui::escape_closes()) pending = act::CancelStoreVersion{}; // as its Cancel does
    if (shown) store_version_window(ask, files, pending);
    ui::end_window();
}

} // namespace twk
