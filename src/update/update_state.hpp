// The update check's state, shared between its thread and the UI under one lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <variant>

namespace twk {

namespace update {
struct Idle {};
struct Checking {
    bool manual = false;
};
struct Downloading {
    std::string version;
    bool manual = false;
};
struct UpToDate {
    double at = 0; // monotonic seconds of the result
    bool manual = false;
};
struct Ready {
    std::string version;
};
struct Failed {
    std::string error;
    double at = 0;
    bool manual = false;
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
    void set(UpdateState s) {
        std::lock_guard lock(mutex);
        state = std::move(s);
    }
};

} // namespace twk
