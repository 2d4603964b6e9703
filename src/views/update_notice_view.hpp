// The update notices in the window's bottom-right corner: the check's spinner, its result, and
// the offer to restart into a staged release.
#pragma once

#include "app/action.hpp"
#include "update/notice.hpp"

#include <string_view>

namespace twk {

// Draws the planned notice (nothing for UpdateNotice::None) in the foreground area
// `update_notice`. "Restart now" posts Action::RestartToUpdate; "Later" sets `ready_dismissed`.
void update_notice(const NoticePlan& plan, std::string_view running_version, bool& ready_dismissed,
                   PendingAction& out);

} // namespace twk
