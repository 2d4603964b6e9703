// The update notices as the frame draws them: each state, the timed results, "Later" and
// "Restart now".
#include "app/appinfo.hpp"
#include "support/app_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

using namespace twk;
using namespace twk::test;

namespace {

const ui::Drawn* notice_text(const UiHarness& ui, std::string_view text) {
    return ui.find(text);
}

} // namespace

TEST(UpdateNoticeView, EachStateDrawsItsNotice) {
    FakeClock::now = 100.0;
    const std::string running =
        fmt::format("You are on the latest version ({}).",
                    appinfo::value_or("version", appinfo::fallback_version));
    struct Case {
        UpdateState state;
        std::vector<std::string> texts; // all drawn; empty: no notice
        bool repaint_now;
        double repaint_after; // -1: none asked by the notice
    };
    const Case cases[] = {
        {update::Idle{}, {}, false, -1},
        {update::Checking{true}, {"Checking for updates..."}, true, -1},
        {update::Checking{false}, {}, false, -1},
        {update::Downloading{"2.0", true}, {"Downloading Tarnwick 2.0..."}, true, -1},
        {update::Downloading{"2.0", false}, {}, false, -1},
        {update::UpToDate{99.0, true}, {running}, false, 0.5},
        {update::UpToDate{99.0, false}, {}, false, -1},
        {update::Failed{"request failed: x", 99.0, true},
         {"Update check failed", "request failed: x"},
         false,
         0.5},
        {update::Failed{"request failed: x", 99.0, false}, {}, false, -1},
        {update::Ready{"2.0"},
         {"Tarnwick 2.0 is downloaded and ready.",
          "It becomes active the next time the app starts.", "Restart now", "Later"},
         false,
         -1},
    };
    for (const Case& c : cases) {
        AppFixture f;
        f.app->update_state->set(c.state);
        // A notice's first frame asks for the next at once: the area fits itself to its new
        // content one frame late. From then on the state decides.
        f.ui.run(*f.app);
        EXPECT_EQ(f.app->frame_wants_repaint, !c.texts.empty()) << c.state.index();
        f.ui.run(*f.app);
        const ui::Drawn* bar = f.ui.find("##status_bar");
        ASSERT_TRUE(bar);
        for (const std::string& t : c.texts) {
            ASSERT_TRUE(f.ui.has_text(t)) << t << "\n" << f.ui.dump();
            EXPECT_LT(f.ui.find(t)->max.y, bar->min.y) << t << ": above the status bar";
        }
        for (const char* t : {"Checking for updates...", "Update check failed", "Restart now"}) {
            bool expected = std::find(c.texts.begin(), c.texts.end(), t) != c.texts.end();
            EXPECT_EQ(f.ui.has_text(t), expected) << t;
        }
        EXPECT_EQ(f.app->frame_wants_repaint, c.repaint_now) << c.state.index();
        EXPECT_EQ(f.app->repaint_after, c.repaint_after) << c.state.index();
        EXPECT_EQ(f.app->update_state->copy(), c.state); // nothing expired
    }
}

// The area takes the size of what it shows: when a spinner notice turns into a long failure text
// between two frames, the next frame comes at once and the whole text lies inside the area.
TEST(UpdateNoticeView, ANewContentIsFittedInTheFollowingFrame) {
    FakeClock::now = 100.0;
    AppFixture f;
    f.app->update_state->set(update::Checking{true});
    f.ui.run(*f.app, 3);
    EXPECT_TRUE(f.app->frame_wants_repaint); // the spinner's own
    const std::string text = "request failed: SSL certificate problem: self-signed certificate";
    f.app->update_state->set(update::Failed{text, 100.0, true});
    f.ui.run(*f.app);
    EXPECT_TRUE(f.app->frame_wants_repaint);
    f.ui.run(*f.app);
    EXPECT_FALSE(f.app->frame_wants_repaint);
    EXPECT_EQ(f.app->repaint_after, 0.5);
    ImGuiWindow* area = ImGui::FindWindowByName("##update_notice");
    ASSERT_NE(area, nullptr);
    const ui::Drawn* drawn = f.ui.find(text);
    ASSERT_NE(drawn, nullptr) << f.ui.dump();
    const ImRect inside = area->InnerRect;
    EXPECT_LE(drawn->max.x, inside.Max.x) << f.ui.dump();
    EXPECT_LE(drawn->max.y, inside.Max.y) << f.ui.dump();
}

TEST(UpdateNoticeView, ManualResultsShowForTheirTimeThenTheStateIsIdle) {
    struct Case {
        UpdateState state;
        std::string text;
        double shown_until;
    };
    const Case cases[] = {{update::UpToDate{10.0, true}, "You are on the latest version", 14.0},
                          {update::Failed{"boom", 10.0, true}, "boom", 18.0}};
    for (const Case& c : cases) {
        AppFixture f;
        f.app->update_state->set(c.state);
        FakeClock::now = c.shown_until;
        f.ui.run(*f.app);
        bool drawn = false;
        for (const ui::Drawn& d : f.ui.drawn()) drawn = drawn || d.text.find(c.text) == 0;
        EXPECT_TRUE(drawn) << f.ui.dump();
        FakeClock::now = c.shown_until + 0.01;
        f.ui.run(*f.app);
        EXPECT_FALSE(f.ui.has_text("Update check failed"));
        EXPECT_EQ(f.app->update_state->copy(), UpdateState(update::Idle{}));
    }
}

TEST(UpdateNoticeView, LaterHidesTheReadyNotice) {
    AppFixture f;
    f.app->update_state->set(update::Ready{"2.0"});
    f.ui.run(*f.app, 2); // the area takes its size in its first frame
    ASSERT_TRUE(f.ui.click(*f.app, "Later")) << f.ui.dump();
    EXPECT_TRUE(f.app->update_ready_dismissed);
    f.ui.run(*f.app);
    EXPECT_EQ(notice_text(f.ui, "Tarnwick 2.0 is downloaded and ready."), nullptr);
    EXPECT_EQ(f.app->update_state->copy(), UpdateState(update::Ready{"2.0"}));
    // A check asked for from the menu clears the dismissal, and the staged release shows again.
    f.app->handle_action(act::CheckForUpdates{});
    f.ui.run(*f.app);
    EXPECT_NE(notice_text(f.ui, "Tarnwick 2.0 is downloaded and ready."), nullptr);
}

TEST(UpdateNoticeView, RestartNowRelaunchesOrShowsTheFailure) {
    for (bool starts : {true, false}) {
        AppFixture f(StartupRequest{.path = fs::path("/root")});
        f.finish_scan(sample_tree());
        std::vector<std::vector<std::string>> launched;
        if (starts)
            f.app->services.relaunch_app =
                [&](const std::vector<std::string>& args) -> Result<void> {
                launched.push_back(args);
                return {};
            };
        f.app->update_state->set(update::Ready{"2.0"});
        f.ui.run(*f.app, 2);
        ASSERT_TRUE(f.ui.click(*f.app, "Restart now")) << f.ui.dump();
        EXPECT_EQ(f.app->close_requested, starts);
        if (starts) {
            EXPECT_EQ(launched, (std::vector<std::vector<std::string>>{{"/root"}}));
        } else {
            f.ui.run(*f.app);
            EXPECT_TRUE(f.ui.has_text("Update check failed"));
            EXPECT_TRUE(f.ui.has_text("could not launch the new version: not in tests"));
        }
    }
}
