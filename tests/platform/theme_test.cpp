#include "platform/linux/theme_linux.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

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

TEST(ColorScheme, OnlyTheAppearanceColorSchemeSignalCarriesALook) {
    struct Case {
        const char* parameters;
        std::optional<bool> light;
    } cases[] = {
        {"('org.freedesktop.appearance', 'color-scheme', <uint32 1>)", false},
        {"('org.freedesktop.appearance', 'color-scheme', <uint32 2>)", true},
        {"('org.freedesktop.appearance', 'color-scheme', <<uint32 0>>)", true},
        {"('org.freedesktop.appearance', 'color-scheme', <'light'>)", false},
        {"('org.freedesktop.appearance', 'accent-color', <uint32 2>)", std::nullopt},
        {"('org.gnome.desktop.interface', 'color-scheme', <uint32 2>)", std::nullopt},
        {"('org.freedesktop.appearance', 'color-scheme')", std::nullopt},
    };
    for (const Case& c : cases) {
        GVariant* v = g_variant_ref_sink(g_variant_new_parsed(c.parameters));
        EXPECT_EQ(setting_changed_light(v), c.light) << c.parameters;
        g_variant_unref(v);
    }
    EXPECT_EQ(setting_changed_light(nullptr), std::nullopt);
}

// A private bus stands in for the session's: the portal's change signals reach the listener,
// other settings do not, and an answer set from a signal is what the reader gives.
TEST(ThemeWatch, ChangeSignalsOfThePortalReachTheListener) {
#if defined(__SANITIZE_THREAD__)
    // GDBus hands messages between its threads with GLib's own locks, which the thread sanitizer
    // cannot see in Debian's uninstrumented GLib: every message would read as a race.
    GTEST_SKIP() << "GLib is not built for the thread sanitizer";
#endif
    GTestDBus* dbus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(dbus);
    const gchar* address = g_test_dbus_get_bus_address(dbus);
    ASSERT_NE(address, nullptr);
    auto connect = [&] {
        return g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    };
    GDBusConnection* listener = connect();
    GDBusConnection* portal = connect();
    ASSERT_TRUE(listener && portal);

    std::mutex m;
    std::condition_variable cv;
    std::vector<bool> seen;
    ASSERT_TRUE(watch_portal_theme(listener, [&](bool light) {
        std::lock_guard lock(m);
        seen.push_back(light);
        cv.notify_all();
    }));
    // A round trip on the listener's connection: the bus has its match rule after that.
    GVariant* id = g_dbus_connection_call_sync(
        listener, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
        nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    ASSERT_NE(id, nullptr);
    g_variant_unref(id);

    auto emit = [&](const char* space, const char* key, guint32 scheme) {
        ASSERT_TRUE(g_dbus_connection_emit_signal(
            portal, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
            "SettingChanged", g_variant_new("(ssv)", space, key, g_variant_new_uint32(scheme)),
            nullptr));
    };
    emit("org.gnome.desktop.interface", "color-scheme", 1);
    emit("org.freedesktop.appearance", "accent-color", 1);
    emit("org.freedesktop.appearance", "color-scheme", 2);
    emit("org.freedesktop.appearance", "color-scheme", 1);
    g_dbus_connection_flush_sync(portal, nullptr, nullptr);
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return seen.size() >= 2; }));
        EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    }

    ThemeReader reader([] { return false; });
    reader.set(true);
    EXPECT_TRUE(reader.wait_first_answer(std::chrono::milliseconds(0)));
    EXPECT_TRUE(reader.ask());

    g_object_unref(portal);
    g_object_unref(listener); // the listener keeps its own reference
    g_test_dbus_down(dbus);
    g_object_unref(dbus);
}
