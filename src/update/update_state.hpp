// The update check's state, shared between its thread and the UI under one lock.
#pragma once

#include "base/channel.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <variant>

namespace twk {

namespace update {
struct Idle {
    bool operator==(const Idle&) const = default;
};
struct Checking {
    bool manual = false;
    bool operator==(const Checking&) const = default;
};
struct Downloading {
    std::string version;
    bool manual = false;
    bool operator==(const Downloading&) const = default;
};
struct UpToDate {
    double at = 0; // monotonic seconds (platform::monotonic_seconds) of the result
    bool manual = false;
    bool operator==(const UpToDate&) const = default;
};
struct Ready {
    std::string version;
    bool operator==(const Ready&) const = default;
};
struct Failed {
    std::string error;
    double at = 0;
    bool manual = false;
    bool operator==(const Failed&) const = default;
};
} // namespace update

using UpdateState = std::variant<update::Idle, update::Checking, update::Downloading,
                                 update::UpToDate, update::Ready, update::Failed>;

// Any thread; hold the lock only to copy or to write.
struct SharedUpdateState {
    std::mutex mutex;
    UpdateState state;

    UpdateState copy() {
        std::lock_guard lock(mutex);
        return state;
    }
    // Wakes a sleeping frame loop: an idle window draws only when asked, and a check's result
    // must show without waiting for the next input event.
    void set(UpdateState s) {
        {
            std::lock_guard lock(mutex);
            state = std::move(s);
        }
        wake_ui();
    }
    // The start of a check, as one step under the lock so that at most one check runs: false
    // (and nothing written) while a check runs or once a release is staged, else Checking.
    bool try_start_check(bool manual) {
        std::lock_guard lock(mutex);
        if (std::holds_alternative<update::Checking>(state) ||
            std::holds_alternative<update::Downloading>(state) ||
            std::holds_alternative<update::Ready>(state))
            return false;
        state = update::Checking{.manual = manual};
        return true;
    }
};

} // namespace twk
