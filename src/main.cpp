// Entry point: prepares the process (data-folder move, fatal-error handler, clean-up of cut-off
// saves, worker pool), reads the command line and runs the window's frame loop on the main thread.
#include "app/app.hpp"
#include "app/app_icon.hpp"
#include "app/appinfo.hpp"
#include "app/command_line.hpp"
#include "app/startup.hpp"
#include "base/channel.hpp"
#include "base/worker_pool.hpp"
#include "dups/dups_command.hpp"
#include "platform/dirs.hpp"
#include "platform/fs.hpp"
#include "platform/panic.hpp"
#include "scan/paths.hpp"
#include "ui/fonts.hpp"
#include "ui/style.hpp"
#include "views/frame.hpp"

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

using namespace twk;

namespace {

void wake_frame_loop() {
    glfwPostEmptyEvent();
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

float pixels_per_point(GLFWwindow* w) {
    int ww = 0, wh = 0, fw = 0, fh = 0;
    glfwGetWindowSize(w, &ww, &wh);
    glfwGetFramebufferSize(w, &fw, &fh);
    return ww > 0 ? static_cast<float>(fw) / static_cast<float>(ww) : 1.0f;
}

// SIGTERM and SIGINT close the window the way its close button does.
GLFWwindow* g_window = nullptr;
volatile std::sig_atomic_t g_stop = 0;
void on_stop_signal(int) {
    g_stop = 1;
    glfwPostEmptyEvent();
}

int run_window(StartupRequest request) {
    glfwSetErrorCallback([](int, const char* text) { std::fprintf(stderr, "glfw: %s\n", text); });
    if (!glfwInit()) {
        std::fputs("Error: no display to open the window on\n", stderr);
        return 1;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_SAMPLES, 4);
    std::string title = window_title();
    GLFWwindow* window = glfwCreateWindow(1100, 740, title.c_str(), nullptr, nullptr);
    if (!window) {
        std::fputs("Error: could not create the window\n", stderr);
        glfwTerminate();
        return 1;
    }
    g_window = window;
    glfwSetWindowSizeLimits(window, 720, 520, GLFW_DONT_CARE, GLFW_DONT_CARE);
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
    float scale = pixels_per_point(window);
    build_fonts(scale);
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 330");

    set_wake_hook(&wake_frame_loop);
    std::signal(SIGTERM, &on_stop_signal);
    std::signal(SIGINT, &on_stop_signal);

    std::unique_ptr<App> app = App::create(ctx, std::move(request));
    apply_theme(ctx, app->is_light);
    app->renderer = renderer_info();

    // An idle window sleeps in WaitEvents; a few frames follow every event so hover and press
    // states settle, and frames run back to back only while the App asks for them.
    int settle_frames = 3;
    double last_font_build = 0;
    while (!glfwWindowShouldClose(window) && !g_stop) {
        if (settle_frames > 0) {
            glfwPollEvents();
        } else if (app->repaint_after >= 0) {
            glfwWaitEventsTimeout(std::min(app->repaint_after, 1.0));
        } else {
            // The one-second timeout keeps the theme following the system.
            glfwWaitEventsTimeout(1.0);
        }
        settle_frames = std::max(settle_frames - 1, 0);

        if (fonts_want_rebuild() && glfwGetTime() - last_font_build > 1.0) {
            last_font_build = glfwGetTime();
            build_fonts(scale);
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        }

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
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
        // Pointer movement and held buttons need the following frames to settle hover and
        // press states; an idle pointer costs nothing.
        bool input = io.MouseDelta.x != 0 || io.MouseDelta.y != 0;
        for (bool down : io.MouseDown) input = input || down;
        if (input) settle_frames = std::max(settle_frames, 2);
        if (app->close_requested) glfwSetWindowShouldClose(window, GLFW_TRUE);
    }

    set_wake_hook(nullptr);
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
    if (std::optional<std::filesystem::path> home = platform::user_data_home())
        move_legacy_data_folder(*home);
    platform::install_panic_handler(app_data_dir());
    clean_data_folder();
    init_worker_pool(worker_pool_size(logical_processor_count()));
    platform::raise_open_file_limit();

    std::vector<std::string> args(argv + 1, argv + argc);
    CommandLine cl = parse_command_line(args);
    switch (cl.kind) {
    case CommandLine::Kind::CheckUpdate:
        std::fputs("the update check did not finish\n", stderr);
        return 0;
    case CommandLine::Kind::Dups:
        dups_command(cl.rest);
        return 0;
    case CommandLine::Kind::Window:
        break;
    }
    return run_window(std::move(cl.request));
}
