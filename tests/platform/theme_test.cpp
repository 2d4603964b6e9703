#include "platform/linux/theme_linux.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>

using namespace twk::platform;

TEST(ColorScheme, PortalRepliesDecodeToTheLightFlag) {
    struct Case {
        const char* reply; // GVariant text form
        bool light;
    } cases[] = {
        {"(<<uint32 0>>,)", true}, // no preference
        {"(<<uint32 1>>,)", false}, {"(<<uint32 2>>,)", true},
        {"(<uint32 2>,)", true}, // ReadOne, one variant less
        {"(<<uint32 3>>,)", false}, {"(<<int32 2>>,)", false},
        {"(<<'light'>>,)", false},  {"(<<uint32 2>>, 'extra')", false},
    };
    for (const Case& c : cases) {
        GVariant* v = g_variant_ref_sink(g_variant_new_parsed(c.reply));
        EXPECT_EQ(color_scheme_reply_is_light(v), c.light) << c.reply;
        g_variant_unref(v);
    }
    EXPECT_FALSE(color_scheme_reply_is_light(nullptr));
}

TEST(ColorScheme, WithoutASessionBusTheAnswerIsDark) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_FALSE(read_portal_prefers_light());
    // A bus address that leads nowhere fails the same way.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/twk-bus", 1);
    EXPECT_FALSE(read_portal_prefers_light());
}

TEST(ThemeReader, AnswersAtOnceWithTheLastReadAndMergesAsksDuringARead) {
    std::atomic<bool> light{true};
    std::atomic<int> reads{0};
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    ThemeReader reader([&] {
        if (reads++ == 1) { // the second read blocks until released
            entered.set_value();
            released.wait();
        }
        return light.load();
    });

    EXPECT_FALSE(reader.ask()); // dark before any answer
    reader.wait_idle();
    EXPECT_TRUE(reader.ask()); // starts the blocking second read
    entered.get_future().wait();
    light = false;
    EXPECT_TRUE(reader.ask()); // still the last answer, without waiting
    EXPECT_TRUE(reader.ask());
    release.set_value();
    reader.wait_idle();
    EXPECT_EQ(reads.load(), 3); // the two asks during the read gave one more read
    EXPECT_FALSE(reader.ask());
    reader.wait_idle();
}

TEST(ThemeReader, StartUpWaitsForTheFirstAnswerOnlyWhileTold) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ThemeReader reader([&] {
        released.wait();
        return true;
    });
    EXPECT_FALSE(reader.ask());
    EXPECT_FALSE(reader.wait_first_answer(std::chrono::milliseconds(0))) << "still reading";
    release.set_value();
    EXPECT_TRUE(reader.wait_first_answer(std::chrono::hours(1))); // back as soon as it lands
    EXPECT_TRUE(reader.ask()) << "the answer the App builds its first frame with";
    reader.wait_idle();
}
