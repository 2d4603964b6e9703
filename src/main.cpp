// Entry point: prepares the process (data-folder move, fatal-error handler, clean-up of cut-off
// saves and update leftovers, worker pool), reads the command line and runs the window's frame
// loop on the main thread.
#include "app/app.hpp"
#include "app/app_icon.hpp"
#include "app/appinfo.hpp"
#include "app/command_line.hpp"
#include "app/startup.hpp"
#include "app/update_setup.hpp"
#include "base/channel.hpp"
#include "base/worker_pool.hpp"
#include "core/paths.hpp"
#include "dups/dups_command.hpp"
#include "platform/dirs.hpp"
#include "platform/fs.hpp"
#include "platform/panic.hpp"
#include "platform/process.hpp"
#include "platform/stop_signals.hpp"
#include "platform/theme.hpp"
#include "ui/fonts.hpp"
#include "ui/style.hpp"
#include "ui/ui.hpp"
#include "update/staging.hpp"
#include "update/update_check.hpp"
#include "views/frame.hpp"

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <fmt/format.h>
#include <imgui.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

using namespace twk;

namespace {

// Set by every window event and every wake from a job or signal: the loop draws a frame only
// after one, or when a timer or the timed wake asks for it.
std::atomic<bool> g_event{true};

void wake_frame_loop() {
    g_event.store(true);
    glfwPostEmptyEvent();
}

// The toolkit's backend calls the callbacks installed before it, so these see its events too.
void note_event(GLFWwindow*) {
    g_event.store(true);
}
template <class... A> void note_event_with(GLFWwindow*, A...) {
    g_event.store(true);
}

void watch_window_events(GLFWwindow* w) {
    glfwSetWindowFocusCallback(w, &note_event_with<int>);
    glfwSetCursorEnterCallback(w, &note_event_with<int>);
    glfwSetMouseButtonCallback(w, &note_event_with<int, int, int>);
    glfwSetScrollCallback(w, &note_event_with<double, double>);
    glfwSetKeyCallback(w, &note_event_with<int, int, int, int>);
    glfwSetCharCallback(w, &note_event_with<unsigned>);
    glfwSetCursorPosCallback(w, &note_event_with<double, double>);
    glfwSetWindowSizeCallback(w, &note_event_with<int, int>);
    glfwSetFramebufferSizeCallback(w, &note_event_with<int, int>);
    glfwSetWindowRefreshCallback(w, &note_event);
    glfwSetWindowIconifyCallback(w, &note_event_with<int>);
    glfwSetWindowMaximizeCallback(w, &note_event_with<int>);
    glfwSetWindowContentScaleCallback(w, &note_event_with<float, float>);
    glfwSetWindowCloseCallback(w, &note_event);
    glfwSetDropCallback(w, &note_event_with<int, const char**>);
}

std::string gl_string(GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? reinterpret_cast<const char*>(s) : "";
}

RendererInfo renderer_info() {
    RendererInfo r;
    r.adapter = gl_string(GL_RENDERER);
    r.backend = "OpenGL";
    bool software = r.adapter.find("llvmpipe") != std::string::npos ||
                    r.adapter.find("softpipe") != std::string::npos ||
                    r.adapter.find("swrast") != std::string::npos;
    r.device_type = software ? "Cpu" : "Other";
    r.driver = gl_string(GL_VENDOR);
    r.driver_info = gl_string(GL_VERSION);
    return r;
}

// Framebuffer pixels per window coordinate: more than 1 where the system scales the window
// itself (Wayland, macOS-style), 1 on X11.
float framebuffer_per_window(GLFWwindow* w) {
    int ww = 0, wh = 0, fw = 0, fh = 0;
    glfwGetWindowSize(w, &ww, &wh);
    glfwGetFramebufferSize(w, &fw, &fh);
    return ww > 0 ? static_cast<float>(fw) / static_cast<float>(ww) : 1.0f;
}

// The scale the program draws at on top of that: the monitor's content scale (2 on a 2x
// display), which X11 leaves to the program. Where the system scales the window itself the
// content scale is already in the framebuffer.
float content_scale(GLFWwindow* w) {
    float x = 1, y = 1;
    glfwGetWindowContentScale(w, &x, &y);
    const float fb = framebuffer_per_window(w);
    const float extra = fb > 1.0f ? x / fb : x;
    return std::clamp(extra, 1.0f, 4.0f);
}

constexpr int min_window_width = 720, min_window_height = 520;

void set_size_limits(GLFWwindow* w, float scale) {
    glfwSetWindowSizeLimits(w, static_cast<int>(std::lround(min_window_width * scale)),
                            static_cast<int>(std::lround(min_window_height * scale)),
                            GLFW_DONT_CARE, GLFW_DONT_CARE);
}

// How long the first frame waits for the session's theme; a portal that answers later changes
// the look at the next re-check.
constexpr int theme_wait_ms = 250;

// SIGTERM and SIGINT close the window the way its close button does.
GLFWwindow* g_window = nullptr;

// While nothing happens the loop wakes this often to check the theme (when the session has a
// setting to follow) and the relative times, and draws only when one of them changed.
constexpr double theme_wake_seconds = 1.0;
constexpr double clock_wake_seconds = 60.0;

int run_window(StartupRequest request) {
    // The session's light / dark setting is read while the window is made.
    platform::start_system_theme_reader();
    glfwSetErrorCallback([](int, const char* text) { std::fprintf(stderr, "glfw: %s\n", text); });
    if (!glfwInit()) {
        std::fputs("Error: no display to open the window on\n", stderr);
        return 1;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_SAMPLES, 4);
    // The class a dock or task bar ties the window to its launcher by: the program's name, not
    // the title with its version.
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "tarnwick");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "tarnwick");
    std::string title = window_title();
    float monitor_scale = 1;
    WindowSize work_area{};
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
        int x = 0, y = 0;
        glfwGetMonitorWorkarea(monitor, &x, &y, &work_area.width, &work_area.height);
        float sy = 1;
        glfwGetMonitorContentScale(monitor, &monitor_scale, &sy);
        monitor_scale = std::clamp(monitor_scale, 1.0f, 4.0f);
    }
    // The window opens at its size in points on a scaled display too, as far as it fits.
    WindowSize size = opening_window_size({static_cast<int>(work_area.width / monitor_scale),
                                           static_cast<int>(work_area.height / monitor_scale)});
    size = {static_cast<int>(std::lround(size.width * monitor_scale)),
            static_cast<int>(std::lround(size.height * monitor_scale))};
    GLFWwindow* window = glfwCreateWindow(size.width, size.height, title.c_str(), nullptr, nullptr);
    if (!window) {
        std::fputs("Error: could not create the window\n", stderr);
        glfwTerminate();
        return 1;
    }
    g_window = window;
    float scale = content_scale(window);
    set_size_limits(window, scale);
    std::vector<u8> icon_pixels = app_icon();
    GLFWimage icon{app_icon_size, app_icon_size, icon_pixels.data()};
    glfwSetWindowIcon(window, 1, &icon);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr; // nothing of the toolkit is kept between runs
    io.LogFilename = nullptr;
    float pixels_per_point = framebuffer_per_window(window) * scale;
    build_fonts(pixels_per_point);
    watch_window_events(window);
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 330");
    ui::configure_input(io);

    set_wake_hook(&wake_frame_loop);
    platform::watch_stop_signals(&wake_frame_loop);

    platform::await_system_theme(theme_wait_ms);
    std::unique_ptr<App> app = App::create(ctx, std::move(request));
    // The chooser is a window of its own: when it closes, the keyboard comes back here rather
    // than to whatever the window manager picks.
    app->services.pick_folder = [pick = app->services.pick_folder, window] {
        std::optional<fs::path> chosen = pick();
        glfwFocusWindow(window);
        return chosen;
    };
    apply_theme(ctx, app->is_light);
    app->renderer = renderer_info();

    // An idle window sleeps in WaitEvents; a few frames follow every event so hover and press
    // states settle, and frames run back to back only while the App asks for them.
    int settle_frames = 3;
    double last_font_build = 0;
    bool pointer_inside = false;
    double repaint_at = -1; // the time a frame asked to be drawn at; negative: none
    // The theme's change signal wakes the loop itself (and without a settings service the theme
    // never changes): then only relative times on screen wake an idle window.
    const double timed_wake_seconds =
        platform::system_theme_needs_asking() ? theme_wake_seconds : clock_wake_seconds;
    double next_timed_wake = glfwGetTime() + timed_wake_seconds;
    while (!glfwWindowShouldClose(window) && !platform::stop_requested()) {
        if (settle_frames > 0) {
            glfwPollEvents();
        } else {
            double until = next_timed_wake;
            if (repaint_at >= 0) until = std::min(until, repaint_at);
            glfwWaitEventsTimeout(std::max(until - glfwGetTime(), 0.0));
        }
        const bool event = g_event.exchange(false);
        if (settle_frames == 0 && !event && !platform::stop_requested()) {
            // A timed wake: nothing on screen changed unless a timer is due, the theme changed
            // or the relative times are old.
            const double now = glfwGetTime();
            bool draw = repaint_at >= 0 && now >= repaint_at;
            if (now >= next_timed_wake) {
                next_timed_wake = now + timed_wake_seconds;
                draw = timed_wake_wants_frame(*app) || draw;
            }
            if (!draw) continue;
        }
        settle_frames = std::max(settle_frames - 1, 0);

        // A move to a monitor of another scale, or a changed scale setting: every size follows.
        const float scale_now = content_scale(window);
        const bool rescaled =
            scale_now != scale || framebuffer_per_window(window) * scale_now != pixels_per_point;
        if (rescaled) {
            scale = scale_now;
            pixels_per_point = framebuffer_per_window(window) * scale;
            set_size_limits(window, scale);
        }
        if (rescaled || (fonts_want_rebuild() && glfwGetTime() >= last_font_build + 1.0)) {
            last_font_build = glfwGetTime();
            build_fonts(pixels_per_point);
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        }

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        // The frames after the pointer left clear the hover box and the status bar's text.
        const bool inside = glfwGetWindowAttrib(window, GLFW_HOVERED) != 0;
        if (!inside) ui::pointer_left_window(io);
        if (inside != pointer_inside) settle_frames = std::max(settle_frames, 2);
        pointer_inside = inside;
        ui::apply_content_scale(io, scale);
        ui::prepare_input();
        ImGui::NewFrame();
        update_frame(*app);
        ImGui::Render();
        int fw = 0, fh = 0;
        glfwGetFramebufferSize(window, &fw, &fh);
        glViewport(0, 0, fw, fh);
        glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);

        if (app->frame_wants_repaint) settle_frames = std::max(settle_frames, 1);
        repaint_at = app->repaint_after >= 0 ? glfwGetTime() + app->repaint_after : -1;
        // A frame that drew glyphs the fonts lack asks for the frame that draws them, at once or
        // when the rebuilds' pace allows, not at the next input.
        if (fonts_want_rebuild()) {
            const double at = last_font_build + 1.0;
            if (glfwGetTime() >= at)
                settle_frames = std::max(settle_frames, 1);
            else
                repaint_at = repaint_at >= 0 ? std::min(repaint_at, at) : at;
        }
        // Pointer movement and held buttons need the following frames to settle hover and
        // press states; an idle pointer costs nothing.
        bool input = io.MouseDelta.x != 0 || io.MouseDelta.y != 0;
        for (bool down : io.MouseDown) input = input || down;
        if (input) settle_frames = std::max(settle_frames, 2);
        if (app->close_requested) glfwSetWindowShouldClose(window, GLFW_TRUE);
    }

    set_wake_hook(nullptr);
    if (app->settings_unsaved) Settings::save(app->settings); // closed during a drag
    app.reset();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(ctx);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    platform::fit_heap_to_address_limit();
    platform::prepare_heap_for_trees();
    if (std::optional<std::filesystem::path> home = platform::user_data_home())
        move_legacy_data_folder(*home);
    platform::install_panic_handler(app_data_dir());
    clean_data_folder();
    // Before any other thread: the crypto library's global set-up, and the executable's path
    // as it is now, which staging and relaunch keep using after an update has moved the running
    // file aside. The HTTP client sets itself up when it is first loaded.
    if (sodium_init() < 0) {
        // Without entropy only key generation suffers, which the program never does; the
        // hashing and verification work regardless.
    }
    remember_current_exe();
    clean_up_after_update();
    init_worker_pool(worker_pool_size(logical_processor_count()));
    platform::raise_open_file_limit();

    std::vector<std::string> args(argv + 1, argv + argc);
    CommandLine cl = parse_command_line(args);
    switch (cl.kind) {
    case CommandLine::Kind::CheckUpdate:
        return check_update_command(program_update_config()).status;
    case CommandLine::Kind::Dups:
        return dups_command(cl.rest);
    case CommandLine::Kind::Window:
        break;
    }
    return run_window(std::move(cl.request));
}
