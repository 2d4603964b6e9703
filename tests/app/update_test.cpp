// The App's side of the self-update: the automatic check at start, the manual check, and the
// restart into a staged release with its failure.
#include "app/settings.hpp"
#include "support/app_fixture.hpp"

#include <gtest/gtest.h>

using namespace twk;
using namespace twk::test;

// The service is replaced by one that records the call and marks the check as started without
// doing any work, so the state stays at Checking for the comparison.
TEST(AppUpdate, TheAutomaticCheckStartsWithTheAppOnlyWhenEnabled) {
    for (bool enabled : {true, false}) {
        Settings s;
        s.check_updates = enabled;
        // The setting reaches the app through the stored file, so it has to be saved before
        // App::create runs.
        Settings::save(s);
        std::vector<bool> started; // the manual flag of each start
        AppServices services = test_services();
        services.spawn_update_check = [&](std::shared_ptr<SharedUpdateState> state, bool manual) {
            started.push_back(manual);
            (void)state->try_start_check(manual);
        };
        UiHarness ui;
        std::unique_ptr<App> app = App::create(ui.context(), {}, services);
        EXPECT_EQ(started, enabled ? std::vector<bool>{false} : std::vector<bool>{});
        EXPECT_EQ(app->update_state->copy(),
                  enabled ? UpdateState(update::Checking{false}) : UpdateState(update::Idle{}));
    }
}

TEST(AppUpdate, CheckForUpdatesClearsLaterAndStartsAManualCheck) {
    AppFixture f;
    // An earlier failure does not stand in the way: the manual check replaces it with Checking,
    // whose true marks the check as manual.
    f.app->update_state->set(update::Failed{"earlier", 1, false});
    f.app->update_ready_dismissed = true;
    f.app->handle_action(act::CheckForUpdates{});
    EXPECT_FALSE(f.app->update_ready_dismissed);
    EXPECT_EQ(f.app->update_state->copy(), UpdateState(update::Checking{true}));

    // Once a release is staged no check starts, but the dismissal is still cleared.
    f.app->update_state->set(update::Ready{"2.0"});
    f.app->update_ready_dismissed = true;
    f.app->handle_action(act::CheckForUpdates{});
    EXPECT_FALSE(f.app->update_ready_dismissed);
    EXPECT_EQ(f.app->update_state->copy(), UpdateState(update::Ready{"2.0"}));
}

// The path in view is the single argument handed to the new process, so it opens where this one
// stops. The state remains Ready, as a successful launch has nothing to report.
TEST(AppUpdate, RestartStartsTheReleaseOnTheCurrentViewAndCloses) {
    AppFixture f(StartupRequest{.path = fs::path("/root")});
    f.finish_scan(sample_tree());
    std::vector<std::vector<std::string>> launched;
    // Replaces the fixture's service, which refuses to launch, with one that keeps the arguments
    // and reports success.
    f.app->services.relaunch_app = [&](const std::vector<std::string>& args) -> Result<void> {
        launched.push_back(args);
        return {};
    };
    f.app->update_state->set(update::Ready{"2.0"});
    f.app->handle_action(act::RestartToUpdate{});
    EXPECT_EQ(launched, (std::vector<std::vector<std::string>>{{"/root"}}));
    EXPECT_TRUE(f.app->close_requested);
    EXPECT_EQ(f.app->update_state->copy(), UpdateState(update::Ready{"2.0"}));
}

// Here the fixture's own relaunch service stays in place. It fails with "not in tests", which ends
// up as the tail of the expected message.
TEST(AppUpdate, AFailedRestartBecomesAManualFailureAndTheWindowStays) {
    AppFixture f;
    // The failure carries the time it happened. With the clock fixed at 50.0 the whole state can
    // be compared exactly.
    FakeClock::now = 50.0;
    f.app->update_state->set(update::Ready{"2.0"});
    f.app->handle_action(act::RestartToUpdate{});
    EXPECT_FALSE(f.app->close_requested);
    EXPECT_EQ(
        f.app->update_state->copy(),
        UpdateState(update::Failed{"could not launch the new version: not in tests", 50.0, true}));
}
