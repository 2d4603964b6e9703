// The notice table: what the corner shows for each state, the repaints and the expiry resets.
#include "update/notice.hpp"

#include <gtest/gtest.h>

using namespace twk;

TEST(UpdateNotice, StateToNoticeRepaintAndReset) {
    using N = UpdateNotice;
    using R = NoticeRepaint;
    const double t = 1000.0; // the result's instant
    struct Case {
        UpdateState state;
        bool dismissed;
        double now;
        NoticePlan plan;
    };
    const Case cases[] = {
        {update::Idle{}, false, t, {}},
        {update::Checking{.manual = true}, false, t, {N::Checking, "", R::Now, false}},
        {update::Checking{.manual = false}, false, t, {}},
        {update::Downloading{"2.0", true}, false, t, {N::Downloading, "2.0", R::Now, false}},
        {update::Downloading{"2.0", false}, false, t, {}},
        {update::UpToDate{t, true}, false, t + 4.0, {N::UpToDate, "", R::Soon, false}},
        {update::UpToDate{t, true}, false, t + 4.001, {.reset_to_idle = true}},
        {update::UpToDate{t, false}, false, t + 100, {}}, // stays, unseen
        {update::Failed{"boom", t, true}, false, t + 8.0, {N::Failed, "boom", R::Soon, false}},
        {update::Failed{"boom", t, true}, false, t + 8.001, {.reset_to_idle = true}},
        {update::Failed{"boom", t, false}, false, t, {}},
        {update::Ready{"2.0"}, false, t, {N::Ready, "2.0", R::None, false}},
        {update::Ready{"2.0"}, true, t, {}},
        // A result first seen long after it was set is never shown.
        {update::UpToDate{t, true}, false, t + 60, {.reset_to_idle = true}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(plan_update_notice(c.state, c.dismissed, c.now), c.plan) << "row " << i;
    }
}
