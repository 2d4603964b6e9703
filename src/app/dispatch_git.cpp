// Git changes handlers: showing and hiding the panel, which starts the analysis of the viewed
// root when none is held for it.
#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "core/paths.hpp"
#include "git/git_panel_rows.hpp"

namespace twk {

void App::start_git_analysis(const page::ScanView& view) {
    // The job shares the view's tree and makes its marked copy on its own thread; a later edit
    // of the view's tree copies it first while the job still holds it. An analysis still
    // running is dropped, and its Git ended, before the next one starts: one at a time.
    git = std::monostate{};
    git = services.spawn_git(view.path, view.tree);
}

void handle(App& app, act::ToggleGitPanel&&) {
    if (app.show_git) {
        app.show_git = false;
        return;
    }
    auto* v = std::get_if<page::ScanView>(&app.page);
    if (!v) return;
    app.show_git = true;
    const fs::path* held = git_folder(app.git);
    if (!held || !paths_equal(*held, v->path)) app.start_git_analysis(*v);
    app.show_activity = false;
}

} // namespace twk
