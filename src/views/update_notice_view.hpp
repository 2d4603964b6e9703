// The update notices in the window's bottom-right corner: the check's spinner, its result, and
// the offer to restart into a staged release.
#pragma once

#include "app/action.hpp"
#include "update/notice.hpp"

#include <string_view>

namespace twk {

// Draws the planned notice (nothing for UpdateNotice::None) in the foreground area
// `update_notice`. "Restart now" posts Action::RestartToUpdate; "Later" sets `ready_dismissed`.
// True when the area appeared or its content changed this frame: the area fits its size to its
// content one frame late, so the caller draws another frame at once rather than showing a
// clipped notice until the next timed frame.
bool update_notice(const NoticePlan& plan, std::string_view running_version, bool& ready_dismissed,
                   PendingAction& out);

} // namespace twk
