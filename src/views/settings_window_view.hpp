// The Settings window's frame and body. UI thread.
#pragma once

#include "app/action.hpp"
#include "app/settings_window.hpp"
#include "ui/ui.hpp"

#include <optional>

namespace twk {

inline ui::WindowSpec settings_window_spec() {
    return {.title = "Settings", .resizable = true, .default_size = {760, 520}, .closable = true};
}

// The Settings window's body: the tab column and the selected tab's controls. The controls edit
// `copies` (its `tab` included, which the frame writes back to App::settings_tab); every change
// of a setting is posted as its Action.
void settings_window(SettingsWindowInputs& copies, PendingAction& out);

} // namespace twk
