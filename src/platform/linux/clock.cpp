// System clocks with test overrides.
#include "platform/clock.hpp"

#include <atomic>
#include <chrono>

namespace twk::platform {

namespace {
// Null selects the real clock. Each reader loads the pointer once and calls that copy, so a reset
// to null on another thread cannot come between the test and the call.
std::atomic<UnixClockFn> g_unix{nullptr};
std::atomic<MonotonicClockFn> g_monotonic{nullptr};
} // namespace

u64 unix_seconds() {
    if (UnixClockFn fn = g_unix.load()) return fn();
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    // A system clock set before 1970 gives a negative count, which the cast would turn into a huge
    // number.
    return secs > 0 ? static_cast<u64>(secs) : 0;
}

double monotonic_seconds() {
    if (MonotonicClockFn fn = g_monotonic.load()) return fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void set_unix_clock(UnixClockFn fn) {
    g_unix.store(fn);
}
void set_monotonic_clock(MonotonicClockFn fn) {
    g_monotonic.store(fn);
}

} // namespace twk::platform
