// Folder chooser through GTK 3's GtkFileChooserNative, which hands over to the desktop portal
// when one runs (sandboxed and non-GTK desktops get their own dialog).
#include "platform/folder_picker.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

namespace twk::platform {

namespace {

bool display_exists() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

// GTK is set up once, on the first dialog. It must not take over the locale: number formatting
// and the byte-wise sorting of the program assume the "C" locale.
bool gtk_ready() {
    static const bool ready = [] {
        gtk_disable_setlocale();
        return gtk_init_check(nullptr, nullptr) == TRUE;
    }();
    return ready;
}

void drain_gtk_events() {
    while (gtk_events_pending()) gtk_main_iteration();
}

std::string without_trailing_separators(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

} // namespace

std::optional<std::filesystem::path> pick_folder() {
    // Checked before GTK is touched: gtk_init_check would only warn and fail.
    if (!display_exists() || !gtk_ready()) return std::nullopt;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog));
    std::optional<std::filesystem::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = without_trailing_separators(name);
            g_free(name);
        }
    }
    g_object_unref(dialog);
    drain_gtk_events(); // lets the dialog's window actually close before the frame goes on
    return chosen;
}

} // namespace twk::platform
