// Which update notice the window shows for a state, and what the frame does besides: ask for
// frames, or set an expired manual result back to Idle. Pure; UI thread.
#pragma once

#include "update/update_state.hpp"

#include <string>

namespace twk {

enum class UpdateNotice { None, Checking, Downloading, UpToDate, Failed, Ready };
enum class NoticeRepaint { None, Now, Soon }; // Soon: within half a second

inline constexpr float up_to_date_notice_seconds = 4.0f;
inline constexpr float failed_notice_seconds = 8.0f;
inline constexpr double notice_repaint_seconds = 0.5;

struct NoticePlan {
    UpdateNotice notice = UpdateNotice::None;
    std::string text; // the release version, or the failure text
    NoticeRepaint repaint = NoticeRepaint::None;
    bool reset_to_idle = false;
    bool operator==(const NoticePlan&) const = default;
};

// `now` is on the clock of the state's instants. Automatic checks show nothing until a release
// is staged; a manual result shows for 4 s (up to date) or 8 s (failed) after it was set, and
// the first frame after that resets it.
NoticePlan plan_update_notice(const UpdateState& state, bool ready_dismissed, double now);

} // namespace twk
