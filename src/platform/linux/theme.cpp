// The light / dark setting from the xdg-desktop-portal Settings interface.
#include "platform/theme.hpp"
#include "platform/linux/theme_linux.hpp"

#include "base/thread.hpp"
#include "platform/linux/session_bus.hpp"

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
    // The extra reference makes `v` ours from the start, so each unwrapping step can drop the
    // layer it leaves, and the caller's `reply` keeps its own reference.
    GVariant* v = g_variant_ref(reply);
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_TUPLE) && g_variant_n_children(v) == 1) {
        GVariant* child = g_variant_get_child_value(v, 0);
        g_variant_unref(v);
        v = child;
    }
    // A loop, since the nesting depth varies: for "(v)" around a variant around uint32 2, the
    // tuple is already off, two passes reach the number, and 2 gives true.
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
    // A failed call leaves `reply` null, which decodes as dark, so errors need no branch of their
    // own.
    bool light = color_scheme_reply_is_light(reply);
    if (reply) g_variant_unref(reply);
    return light;
}

// Shared by the reader and its thread. `mutex` guards the flags; `read` is set before the thread
// exists and is called without the lock.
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

// Does not join, so it never waits for a slow read. The thread's own shared_ptr keeps the state
// alive until it sees `stop`.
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
                // Cleared before the read, not after: an ask arriving meanwhile sets it again and
                // gets a fresh read. Three such asks still make one.
                s->wanted = false;
                s->busy = true;
                // Unlocked during the read, or ask() would block for as long as the portal takes.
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
                // Waiters for the first answer or for idleness share this condition variable with
                // the thread, so all are woken and recheck their own condition.
                s->changed.notify_all();
            }
        });
    }
    state_->wanted = true;
    state_->changed.notify_all();
    // The answer from before this request: on a light desktop the first call still returns false,
    // and a call after the read ends returns true.
    return state_->light;
}

bool ThemeReader::wait_first_answer(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->answered; });
}

void ThemeReader::wait_idle() {
    std::unique_lock lock(state_->mutex);
    // Both flags are needed: `wanted` covers a request not yet picked up, `busy` one being read.
    // They change hands under the lock, so no gap shows.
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

void start_system_theme_reader() {
    // The static's initializer asks once per process; later calls queue no further read.
    static bool started = (system_reader().ask(), true);
    (void)started;
}

bool await_system_theme(int timeout_ms) {
    start_system_theme_reader();
    return system_reader().wait_first_answer(std::chrono::milliseconds(timeout_ms));
}

bool system_theme_can_change() {
    return session_bus_exists();
}

} // namespace twk::platform
