// The pieces of the Linux theme reader: decoding the settings portal's reply, and the
// background reader with a replaceable read function.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>

namespace twk::platform {

// The portal's color-scheme as the light flag: 0 (no preference) and 2 (light) are light,
// 1 (dark) and anything else dark. Takes the reply of Settings.Read, "(v)" holding a variant
// that holds the uint32 (ReadOne and older portals nest one variant less; both are accepted).
// A null reply or any other type is dark.
bool color_scheme_reply_is_light(GVariant* reply);

// Settings.Read("org.freedesktop.appearance", "color-scheme") over the session bus with a short
// timeout; dark without a bus, without a portal and on any error. Blocks for the timeout at most.
bool read_portal_prefers_light();

// Runs `read` on a thread of its own and keeps its last answer. Any thread. The thread starts at
// the first ask and stops when the reader is destroyed (after a read in progress returns).
class ThemeReader {
public:
    using Read = std::function<bool()>;

    explicit ThemeReader(Read read);
    ~ThemeReader();
    ThemeReader(const ThemeReader&) = delete;
    ThemeReader& operator=(const ThemeReader&) = delete;

    // The last answer (false before the first); asks for a new read and never waits for it.
    // Asks made while a read runs are served by one further read.
    bool ask();

    // Waits at most `timeout` for the first read to end; true when it has (at once after that).
    bool wait_first_answer(std::chrono::milliseconds timeout);

    // Blocks until no read is running or wanted. Tests only.
    void wait_idle();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace twk::platform
