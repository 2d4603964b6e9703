// The notice table.
#include "update/notice.hpp"

namespace twk {

namespace {

// Ages count in single precision from the instant the result was set.
float age_of(double at, double now) {
    // The subtraction is done in double and only the difference is narrowed, so a large clock
    // value does not cost the age its precision.
    return static_cast<float>(now - at);
}

NoticePlan timed(UpdateNotice notice, std::string text, double at, double now, float limit) {
    // The limit itself still shows: with 4 s, an age of exactly 4.0 keeps the notice, and only a
    // larger one gives the plan that asks for the reset.
    if (age_of(at, now) > limit) return {.reset_to_idle = true};
    return {.notice = notice, .text = std::move(text), .repaint = NoticeRepaint::Soon};
}

} // namespace

NoticePlan plan_update_notice(const UpdateState& state, bool ready_dismissed, double now) {
    if (auto* c = std::get_if<update::Checking>(&state); c && c->manual)
        return {.notice = UpdateNotice::Checking, .repaint = NoticeRepaint::Now};
    if (auto* d = std::get_if<update::Downloading>(&state); d && d->manual)
        return {
            .notice = UpdateNotice::Downloading, .text = d->version, .repaint = NoticeRepaint::Now};
    if (auto* u = std::get_if<update::UpToDate>(&state); u && u->manual)
        return timed(UpdateNotice::UpToDate, {}, u->at, now, up_to_date_notice_seconds);
    if (auto* f = std::get_if<update::Failed>(&state); f && f->manual)
        return timed(UpdateNotice::Failed, f->error, f->at, now, failed_notice_seconds);
    // There is no manual test here, so a release staged by an automatic check shows too; it does
    // not age and ends only by dismissal or another state.
    if (auto* r = std::get_if<update::Ready>(&state); r && !ready_dismissed)
        return {.notice = UpdateNotice::Ready, .text = r->version};
    return {};
}

} // namespace twk
