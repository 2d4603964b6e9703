// The "Find duplicates across drives" window: drive rows, added folders, the two settings that
// matter most for such a search, the heads-up on cloud drives and the start button. UI thread.
#pragma once

#include "app/app.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace twk {

// What the window reads besides its state: per drive row, the used-space text (in the order of
// the state's drives), the two settings and the folder chooser.
struct FindDuplicatesInputs {
    std::vector<std::string> used_texts;
    u64 min_bytes = 0;
    bool quick = false;
    std::function<std::optional<std::filesystem::path>()> pick_folder;
};

// The window's body: edits the state, posts the settings' actions into `out`, clears `open` on
// Cancel and fills `start` with the chosen locations on the start button.
void find_duplicates_window(DupSearchDialog& state, const FindDuplicatesInputs& in,
                            PendingAction& out, bool& open,
                            std::optional<std::vector<std::filesystem::path>>& start);

// Window 10 of the frame, with the hand-over of its state. The drive rows read the drives' last
// readings, never the file systems themselves.
void draw_find_duplicates_window(App& app, PendingAction& pending);

} // namespace twk
