// A headless toolkit context for tests: no window, no ini file, the real font atlas (baked once
// per process and shared), a fixed display size, frames run by hand with scripted pointer and
// keys, and a record of every widget the program drew. One per test.
#pragma once

#include "app/app.hpp"
#include "ui/ui.hpp"
#include "views/frame.hpp"

#include <functional>
#include <string_view>

namespace twk::test {

class UiHarness {
public:
    explicit UiHarness(float width = 1100, float height = 740);
    ~UiHarness();
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    ImGuiContext* context() const { return ctx_; }

    // One frame: NewFrame, `draw`, Render. The record of the frame replaces the previous one.
    // Fails the test when a push/pop or begin/end pair is left open.
    void frame(const std::function<void()>& draw);
    // One frame of the App.
    void run(App& app) {
        frame([&] { update_frame(app); });
    }
    void run(App& app, int frames) {
        for (int i = 0; i < frames; ++i) run(app);
    }

    // Input for the next frame.
    void move_mouse(float x, float y);
    void mouse_down(int button, bool down);
    void key_down(int key, bool down);
    // Presses a key for one frame of the App and releases it in the next.
    void tap_key(App& app, int key);

    // Clicks the centre of the widget drawn last frame with this text: move, press, release,
    // one App frame each. False when no such widget was drawn.
    bool click(App& app, std::string_view text, int button = 0);
    // The same with an arbitrary drawing function instead of the App.
    bool click(const std::function<void()>& draw, std::string_view text);

    const std::vector<ui::Drawn>& drawn() const { return record_.items; }
    const ui::Drawn* find(std::string_view text) const;
    // The widget drawn last frame that shows the keyboard focus, or nothing.
    const ui::Drawn* focused() const;
    // Presses a key with the keyboard's Shift held or not for one frame of the App, then lets
    // go in the next.
    void tap_key(App& app, int key, bool shift);
    bool has_text(std::string_view text) const { return find(text) != nullptr; }
    // Texts of every drawn widget, in drawing order (handy in failure messages).
    std::string dump() const;

private:
    ImGuiContext* previous_ = nullptr;
    ImGuiContext* ctx_ = nullptr;
    ui::Recorder record_;
};

// A monotonic clock the test moves by hand.
struct FakeClock {
    static double now;
    static double read() { return now; }
};

// Services that never touch the operating system: scans and jobs come from the test.
AppServices test_services();

} // namespace twk::test
