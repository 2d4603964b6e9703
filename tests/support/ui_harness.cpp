// The headless harness on the toolkit's null-backend model.
#include "support/ui_harness.hpp"

#include "ui/fonts.hpp"
#include "ui/keys.hpp"
#include "ui/style.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace twk::test {

double FakeClock::now = 1000.0;

UiHarness::UiHarness(float width, float height) {
    previous_ = ImGui::GetCurrentContext();
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    io.KeyMap[ImGuiKey_Escape] = key_escape;
    io.KeyMap[ImGuiKey_Enter] = key_enter;
    build_fonts(1.0f);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    apply_theme(ctx_, false);
    ui::set_recorder(&record_);
}

UiHarness::~UiHarness() {
    ui::set_recorder(nullptr);
    ImGui::DestroyContext(ctx_);
    ImGui::SetCurrentContext(previous_);
}

void UiHarness::frame(const std::function<void()>& draw) {
    ImGui::SetCurrentContext(ctx_);
    record_.items.clear();
    ImGui::NewFrame();
    ImGuiContext& g = *GImGui;
    int colors = g.ColorStack.Size, vars = g.StyleVarStack.Size, fonts = g.FontStack.Size;
    int windows = g.CurrentWindowStack.Size;
    draw();
    EXPECT_EQ(g.ColorStack.Size, colors) << "colour pushes left open";
    EXPECT_EQ(g.StyleVarStack.Size, vars) << "style pushes left open";
    EXPECT_EQ(g.FontStack.Size, fonts) << "font pushes left open";
    EXPECT_EQ(g.CurrentWindowStack.Size, windows) << "a window or panel left open";
    ImGui::Render();
}

void UiHarness::move_mouse(float x, float y) {
    ImGui::GetIO().MousePos = ImVec2(x, y);
}

void UiHarness::mouse_down(int button, bool down) {
    ImGui::GetIO().MouseDown[button] = down;
}

void UiHarness::key_down(int key, bool down) {
    ImGui::GetIO().KeysDown[key] = down;
}

void UiHarness::tap_key(App& app, int key) {
    key_down(key, true);
    run(app);
    key_down(key, false);
    run(app); // the release must be seen before the key can be pressed again
}

const ui::Drawn* UiHarness::find(std::string_view text) const {
    for (const ui::Drawn& d : record_.items)
        if (d.text == text) return &d;
    return nullptr;
}

std::string UiHarness::dump() const {
    std::string out;
    for (const ui::Drawn& d : record_.items) {
        out += d.text;
        out += " | ";
    }
    return out;
}

bool UiHarness::click(const std::function<void()>& draw, std::string_view text) {
    const ui::Drawn* d = find(text);
    if (!d) return false;
    float x = (d->min.x + d->max.x) * 0.5f, y = (d->min.y + d->max.y) * 0.5f;
    move_mouse(x, y);
    frame(draw);
    mouse_down(0, true);
    frame(draw);
    mouse_down(0, false);
    frame(draw);
    return true;
}

bool UiHarness::click(App& app, std::string_view text, int button) {
    const ui::Drawn* d = find(text);
    if (!d) return false;
    float x = (d->min.x + d->max.x) * 0.5f, y = (d->min.y + d->max.y) * 0.5f;
    move_mouse(x, y);
    run(app);
    mouse_down(button, true);
    run(app);
    mouse_down(button, false);
    run(app);
    return true;
}

AppServices test_services() {
    AppServices s = default_services();
    s.spawn_scan = [](fs::path) {
        // A scan that never finishes unless the test replaces this.
        auto [tx, rx] = make_channel<ScanMsg>();
        static std::vector<Sender<ScanMsg>> keep_open;
        keep_open.push_back(std::move(tx));
        return ScanJob{std::make_shared<JobProgress>(), std::move(rx)};
    };
    s.spawn_compare = [](fs::path, fs::path) {
        auto [tx, rx] = make_channel<CompareScanMsg>();
        static std::vector<Sender<CompareScanMsg>> keep_open;
        keep_open.push_back(std::move(tx));
        return CompareScanJob{std::move(rx), std::make_shared<JobProgress>(),
                              std::make_shared<JobProgress>()};
    };
    s.spawn_version_compare = [](fs::path, fs::path) {
        auto [tx, rx] = make_channel<CompareMsg>();
        static std::vector<Sender<CompareMsg>> keep_open;
        keep_open.push_back(std::move(tx));
        return VersionCompareJob{std::move(rx), std::make_shared<JobProgress>(),
                                 std::make_shared<JobProgress>()};
    };
    // The snapshot jobs run at once on the calling thread, so their answer is in the channel
    // before the frame's next poll.
    s.spawn_post_scan = [](fs::path root, Node tree, bool track, float seconds) {
        auto [tx, rx] = make_channel<PostScanMsg>();
        tx.send(run_post_scan_job(post_scan_input(root, std::move(tree), track)));
        return PostScanJob{std::move(rx), std::move(root), seconds};
    };
    s.spawn_snapshot_load = [](fs::path root, u64 at) {
        auto [tx, rx] = make_channel<SnapshotLoadMsg>();
        tx.send(run_snapshot_load(root, at));
        return std::move(rx);
    };
    s.spawn_git = [](fs::path root, std::shared_ptr<const Node>) {
        // Git never runs in the App's tests: the analysis never arrives unless the test
        // replaces this.
        auto [tx, rx] = make_channel<GitAnalysis>();
        static std::vector<Sender<GitAnalysis>> keep_open;
        keep_open.push_back(std::move(tx));
        return GitRunning{
            .rx = std::move(rx), .folder = std::move(root), .started = FakeClock::now};
    };
    s.probe_drive = [](const fs::path&) { return DriveReading{}; };
    s.list_drives = [] { return std::vector<fs::path>{}; };
    s.is_drive_root = [](const fs::path&) { return false; };
    s.pick_folder = [] { return std::optional<fs::path>(); };
    s.cached_disk_space = [](const fs::path&) { return std::optional<DiskSpace>(); };
    s.system_prefers_light = [] { return false; };
    s.reveal = [](const fs::path&, bool) {};
    s.move_to_trash = [](const fs::path&) -> Result<void> { return Error{"trash: not in tests"}; };
    s.open_url = [](const std::string&) {};
    s.now = &FakeClock::read;
    return s;
}

} // namespace twk::test
