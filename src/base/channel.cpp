// The process-wide wake hook of the channels.
#include "base/channel.hpp"

#include <atomic>

namespace twk {

namespace {
std::atomic<WakeHook> g_wake_hook{nullptr};
}

void set_wake_hook(WakeHook hook) {
    g_wake_hook.store(hook);
}

void wake_ui() {
    if (WakeHook hook = g_wake_hook.load()) hook();
}

} // namespace twk
