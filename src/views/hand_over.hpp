// The hand-over of a dialog window whose body answers: the state leaves its App field while
// the window is drawn and goes back only while the window stays open, so a confirmation closes
// the window in the frame that queues its Action and a cancel drops what was typed. UI thread.
#pragma once

#include "app/action.hpp"
#include "ui/ui.hpp"

#include <optional>
#include <utility>

namespace twk {

// Draws the window for `field` when it holds a state. `body(state, open, answer)` edits the
// state, clears `open` to close the window, or fills `answer` to confirm; `to_action(answer)`
// makes the Action a confirmation posts, replacing any Action posted earlier in the frame.
template <class State, class Answer, class Body, class ToAction>
void hand_over_window(std::optional<State>& field, const ui::WindowSpec& spec,
                      PendingAction& pending, Body&& body, ToAction&& to_action) {
    if (!field) return;
    State state = std::move(*field);
    field.reset();
    bool open = true;
    std::optional<Answer> answer;
    if (ui::begin_window(spec, &open)) body(state, open, answer);
    if (ui::escape_closes()) open = false; // as its Cancel does
    ui::end_window();
    if (answer) {
        pending = to_action(std::move(*answer));
        return;
    }
    if (open) field = std::move(state);
}

} // namespace twk
