// Git changes handlers. The subsystem behind them is not part of the program yet, so no control
// posts these kinds and their handlers change nothing.
#include "app/app.hpp"
#include "app/dispatch.hpp"

namespace twk {

void handle(App&, act::ToggleGitPanel&&) {}

} // namespace twk
