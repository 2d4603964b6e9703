// The light / dark setting from the xdg-desktop-portal Settings interface.
#include "platform/theme.hpp"
#include "platform/linux/theme_linux.hpp"

#include "base/channel.hpp"
#include "base/thread.hpp"
#include "platform/linux/session_bus.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace twk::platform {

namespace {
// The portal normally answers within a millisecond; one that is being started by the bus gets
// this long, and the next read asks again.
constexpr int portal_timeout_ms = 500;
} // namespace

bool color_scheme_reply_is_light(GVariant* reply) {
    if (!reply) return false;
    GVariant* v = g_variant_ref(reply);
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_TUPLE) && g_variant_n_children(v) == 1) {
        GVariant* child = g_variant_get_child_value(v, 0);
        g_variant_unref(v);
        v = child;
    }
    while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(v);
        g_variant_unref(v);
        v = inner;
    }
    bool light = false;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
        guint32 scheme = g_variant_get_uint32(v);
        light = scheme == 0 || scheme == 2;
    }
    g_variant_unref(v);
    return light;
}

std::optional<bool> setting_changed_light(GVariant* parameters) {
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
        return std::nullopt;
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
    std::optional<bool> light;
    if (g_strcmp0(space, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0)
        light = color_scheme_reply_is_light(value);
    g_variant_unref(value);
    return light;
}

namespace {

struct Watch {
    std::function<void(bool)> on_change;
    GDBusConnection* bus = nullptr;
    std::mutex mutex;
    std::condition_variable settled;
    std::optional<bool> subscribed;
};

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
    if (std::optional<bool> light = setting_changed_light(parameters))
        static_cast<Watch*>(data)->on_change(*light);
}

} // namespace

bool watch_portal_theme(GDBusConnection* bus, std::function<void(bool)> on_change) {
    if (!bus) return false;
    // Lives as long as the process: the loop never ends and its callback holds it.
    auto* watch = new Watch;
    watch->on_change = std::move(on_change);
    watch->bus = G_DBUS_CONNECTION(g_object_ref(bus));
    spawn_job_thread("twk-theme-sig", [watch] {
        // Signals are delivered in the main context that was the thread's default when they
        // were subscribed to: this thread's own, so no other loop of the process is involved.
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        guint id = g_dbus_connection_signal_subscribe(
            watch->bus, nullptr, "org.freedesktop.portal.Settings", "SettingChanged",
            "/org/freedesktop/portal/desktop", "org.freedesktop.appearance",
            G_DBUS_SIGNAL_FLAGS_NONE, &on_setting_changed, watch, nullptr);
        {
            std::lock_guard lock(watch->mutex);
            watch->subscribed = id != 0;
        }
        watch->settled.notify_all();
        if (id == 0) return;
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        g_main_loop_run(loop);
    });
    std::unique_lock lock(watch->mutex);
    watch->settled.wait(lock, [&] { return watch->subscribed.has_value(); });
    return *watch->subscribed;
}

bool read_portal_prefers_light() {
    GDBusConnection* bus = session_bus();
    if (!bus) return false;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.Settings", "Read",
        g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, portal_timeout_ms, nullptr, &error);
    g_object_unref(bus);
    g_clear_error(&error);
    bool light = color_scheme_reply_is_light(reply);
    if (reply) g_variant_unref(reply);
    return light;
}

struct ThemeReader::State {
    Read read;
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool wanted = false;
    bool busy = false;
    bool stop = false;
    bool light = false;
    bool answered = false; // a read has ended
};

ThemeReader::ThemeReader(Read read) : state_(std::make_shared<State>()) {
    state_->read = std::move(read);
}

ThemeReader::~ThemeReader() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
    }
    state_->changed.notify_all();
}

bool ThemeReader::ask() {
    std::lock_guard lock(state_->mutex);
    if (!state_->started) {
        state_->started = true;
        spawn_job_thread("twk-theme", [s = state_] {
            std::unique_lock lk(s->mutex);
            for (;;) {
                s->changed.wait(lk, [&] { return s->stop || s->wanted; });
                if (s->stop) return;
                s->wanted = false;
                s->busy = true;
                lk.unlock();
                bool light = false; // a read that throws counts as failed
                try {
                    light = s->read();
                } catch (...) {
                }
                lk.lock();
                s->light = light;
                s->answered = true;
                s->busy = false;
                s->changed.notify_all();
            }
        });
    }
    state_->wanted = true;
    state_->changed.notify_all();
    return state_->light;
}

void ThemeReader::set(bool light) {
    {
        std::lock_guard lock(state_->mutex);
        state_->light = light;
        state_->answered = true;
    }
    state_->changed.notify_all();
}

bool ThemeReader::wait_first_answer(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->answered; });
}

void ThemeReader::wait_idle() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !state_->wanted && !state_->busy; });
}

namespace {
// Never destroyed: its thread may still be inside a bus call when the process exits.
ThemeReader& system_reader() {
    static ThemeReader* reader = new ThemeReader(&read_portal_prefers_light);
    return *reader;
}
} // namespace

bool system_prefers_light() {
    return system_reader().ask();
}

namespace {
// True when change signals keep the answer current, so nothing needs to ask again.
std::atomic<bool> g_watched{false};
} // namespace

void start_system_theme_reader() {
    static bool started = [] {
        system_reader().ask();
        if (GDBusConnection* bus = session_bus()) {
            g_watched = watch_portal_theme(bus, [](bool light) {
                system_reader().set(light);
                wake_ui();
            });
            g_object_unref(bus);
        }
        return true;
    }();
    (void)started;
}

bool await_system_theme(int timeout_ms) {
    start_system_theme_reader();
    return system_reader().wait_first_answer(std::chrono::milliseconds(timeout_ms));
}

bool system_theme_needs_asking() {
    return session_bus_exists() && !g_watched.load();
}

} // namespace twk::platform
