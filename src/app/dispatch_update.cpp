// Self-update handlers: the manual check and the restart into a staged release.
#include "app/app.hpp"
#include "app/dispatch.hpp"

namespace twk {

void handle(App& app, act::CheckForUpdates&&) {
    app.update_ready_dismissed = false;
    app.services.spawn_update_check(app.update_state, true);
}

void handle(App& app, act::RestartToUpdate&&) {
    Result<void> started = app.services.relaunch_app(app.relaunch_args());
    if (started) {
        app.close_requested = true;
        return;
    }
    app.update_state->set(
        update::Failed{.error = started.error().text, .at = app.services.now(), .manual = true});
}

} // namespace twk
