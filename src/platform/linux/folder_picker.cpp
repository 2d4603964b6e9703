// Folder chooser through GTK 3's GtkFileChooserNative, which hands over to the desktop portal
// when one runs (sandboxed and non-GTK desktops get their own dialog).
//
// GTK is loaded when the chooser is first opened, not linked: GTK and the stack below it (GDK,
// Pango, Cairo, HarfBuzz, pixman, epoxy, ATK, the X11 and Wayland clients) cost every process
// that links them several megabytes of relocated and touched pages at its start, also the runs
// that never open the dialog (a scan from the command line, a duplicate search). Only the
// headers are used at build time, for the functions' types.
#include "platform/folder_picker.hpp"
#include "platform/dirs.hpp"
#include "platform/library.hpp"
#include "platform/linux/folder_picker_linux.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace twk::platform {

namespace {

bool display_exists() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

// The GTK functions the chooser calls, with the types of their declarations.
struct GtkFunctions {
    decltype(&::gtk_disable_setlocale) disable_setlocale = nullptr;
    decltype(&::gtk_init_check) init_check = nullptr;
    decltype(&::gtk_events_pending) events_pending = nullptr;
    decltype(&::gtk_main_iteration) main_iteration = nullptr;
    decltype(&::gtk_file_chooser_native_new) file_chooser_native_new = nullptr;
    decltype(&::gtk_native_dialog_set_modal) native_dialog_set_modal = nullptr;
    decltype(&::gtk_native_dialog_run) native_dialog_run = nullptr;
    decltype(&::gtk_file_chooser_get_filename) file_chooser_get_filename = nullptr;
    decltype(&::gtk_file_chooser_set_current_folder) file_chooser_set_current_folder = nullptr;
};

Error load_error() {
    return step_error("load the folder chooser", last_library_error());
}

// Loads the library and looks up every function, or says why not.
Result<GtkFunctions> load_gtk(const char* library_name) {
    // Global, as a linked library's symbols are: the input-method and theme modules that GTK
    // loads in turn find it the same way. Never unloaded: GTK cannot be taken out of a
    // process once it ran.
    void* library = load_library(library_name, true);
    if (!library) return load_error();
    GtkFunctions f;
    const bool all =
        look_up(library, "gtk_disable_setlocale", f.disable_setlocale) &&
        look_up(library, "gtk_init_check", f.init_check) &&
        look_up(library, "gtk_events_pending", f.events_pending) &&
        look_up(library, "gtk_main_iteration", f.main_iteration) &&
        look_up(library, "gtk_file_chooser_native_new", f.file_chooser_native_new) &&
        look_up(library, "gtk_native_dialog_set_modal", f.native_dialog_set_modal) &&
        look_up(library, "gtk_native_dialog_run", f.native_dialog_run) &&
        look_up(library, "gtk_file_chooser_get_filename", f.file_chooser_get_filename) &&
        look_up(library, "gtk_file_chooser_set_current_folder", f.file_chooser_set_current_folder);
    if (!all) return load_error();
    return f;
}

// GTK is loaded and set up once, on the first dialog. It must not take over the locale: number
// formatting and the byte-wise sorting of the program assume the "C" locale.
const GtkFunctions* gtk_ready() {
    static const GtkFunctions* const ready = []() -> const GtkFunctions* {
        static Result<GtkFunctions> gtk = load_gtk(gtk_library_name);
        if (!gtk.ok()) {
            // The chooser then shows nothing, as without a display; the reason goes where the
            // program's other start-up failures go.
            std::fprintf(stderr, "%s\n", gtk.error().text.c_str());
            return nullptr;
        }
        gtk.value().disable_setlocale();
        return gtk.value().init_check(nullptr, nullptr) == TRUE ? &gtk.value() : nullptr;
    }();
    return ready;
}

std::string without_trailing_separators(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

} // namespace

Result<void> check_gtk_library(const char* library) {
    Result<GtkFunctions> gtk = load_gtk(library);
    if (!gtk.ok()) return gtk.error();
    return {};
}

std::filesystem::path picker_start_folder(const std::optional<std::filesystem::path>& last) {
    std::error_code ec;
    if (last && std::filesystem::is_directory(*last, ec)) return *last;
    if (std::optional<std::filesystem::path> home = home_dir();
        home && std::filesystem::is_directory(*home, ec))
        return *home;
    return "/";
}

std::optional<std::filesystem::path> pick_folder(const std::filesystem::path& start) {
    // Checked before GTK is touched: gtk_init_check would only warn and fail.
    if (!display_exists()) return std::nullopt;
    const GtkFunctions* gtk = gtk_ready();
    if (!gtk) return std::nullopt;
    // Plain casts rather than GTK's checked-cast macros, which would call the type functions
    // of the library through the link.
    GtkFileChooserNative* native = gtk->file_chooser_native_new(
        nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    auto* dialog = reinterpret_cast<GtkNativeDialog*>(native);
    // Without a current folder the chooser opens on its recent files, where "Open" has nothing
    // to choose and a typed path only opens that folder.
    gtk->file_chooser_set_current_folder(reinterpret_cast<GtkFileChooser*>(native), start.c_str());
    gtk->native_dialog_set_modal(dialog, TRUE);
    gint response = gtk->native_dialog_run(dialog);
    std::optional<std::filesystem::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name =
                gtk->file_chooser_get_filename(reinterpret_cast<GtkFileChooser*>(native))) {
            chosen = without_trailing_separators(name);
            g_free(name);
        }
    }
    g_object_unref(native);
    // Lets the dialog's window actually close before the frame goes on.
    while (gtk->events_pending()) gtk->main_iteration();
    return chosen;
}

} // namespace twk::platform
