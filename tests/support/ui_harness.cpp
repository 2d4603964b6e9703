// The headless harness on the toolkit's null-backend model.
#include "support/ui_harness.hpp"

#include "ui/fonts.hpp"
#include "ui/keys.hpp"
#include "ui/style.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace twk::test {

double FakeClock::now = 1000.0;

namespace {

// One atlas for every harness of the process: baking the fonts is most of what a context costs
// (a test that draws each of several states in a fresh harness baked them once per state). It
// is baked again only when glyphs were noted that a system font could add, which is all a
// rebuild for a new harness could change.
ImFontAtlas* shared_atlas() {
    static ImFontAtlas* atlas = new ImFontAtlas; // never freed: harnesses come until the end
    return atlas;
}

} // namespace

UiHarness::UiHarness(float width, float height) {
    previous_ = ImGui::GetCurrentContext();
    ctx_ = ImGui::CreateContext(shared_atlas());
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    ui::configure_input(io);
    if (!io.Fonts->IsBuilt() || fonts_want_rebuild()) {
        build_fonts(1.0f);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    }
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
    ui::prepare_input();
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

void UiHarness::tap_key(App& app, int key, bool shift) {
    ImGui::GetIO().KeyShift = shift;
    tap_key(app, key);
    ImGui::GetIO().KeyShift = false;
}

const ui::Drawn* UiHarness::focused() const {
    const ImGuiContext& g = *ctx_;
    if (!g.NavWindow || g.NavId == 0 || g.NavDisableHighlight) return nullptr;
    const ImRect r = ImGui::WindowRectRelToAbs(g.NavWindow, g.NavWindow->NavRectRel[g.NavLayer]);
    using K = ui::Kind;
    for (const ui::Drawn& d : record_.items) {
        const bool takes_focus = d.kind == K::Button || d.kind == K::Toggle ||
                                 d.kind == K::Selectable || d.kind == K::Checkbox ||
                                 d.kind == K::MenuItem || d.kind == K::Menu ||
                                 d.kind == K::TextField || d.kind == K::Link || d.kind == K::Custom;
        if (takes_focus && r.Contains(ImVec2((d.min.x + d.max.x) / 2, (d.min.y + d.max.y) / 2)))
            return &d;
    }
    return nullptr;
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
    // Tests name sides that need not exist; the check itself is tested on real folders.
    s.compare_side_problem = [](const fs::path&) { return std::optional<std::string>(); };
    s.spawn_version_compare = [](fs::path, fs::path) {
        auto [tx, rx] = make_channel<CompareMsg>();
        static std::vector<Sender<CompareMsg>> keep_open;
        keep_open.push_back(std::move(tx));
        return VersionCompareJob{std::move(rx), std::make_shared<JobProgress>(),
                                 std::make_shared<JobProgress>()};
    };
    s.spawn_archive_compare = [](fs::path, fs::path) {
        auto [tx, rx] = make_channel<CompareMsg>();
        static std::vector<Sender<CompareMsg>> keep_open;
        keep_open.push_back(std::move(tx));
        return ArchiveCompareJob{std::move(rx), std::make_shared<JobProgress>()};
    };
    // The count before archiving or patching runs at once on the calling thread, on whatever
    // the test put on disk (nothing: its failure, which lets the job start as it would).
    s.spawn_stored_form_check = [](fs::path folder, Project project, std::size_t index,
                                   StoredForm form) {
        auto progress = std::make_shared<JobProgress>();
        auto [tx, rx] = make_channel<Result<StoredFormLosses>>();
        tx.send(count_stored_form_losses(folder, project, index, form, *progress));
        progress->done.store(true);
        return StoredFormCheck{std::move(rx), std::move(progress)};
    };
    s.spawn_project_job = [](ProjectJobStart start) {
        // A project job that never ends unless the test replaces this.
        auto [tx, rx] = make_channel<ProjectJobMsg>();
        static std::vector<Sender<ProjectJobMsg>> keep_open;
        keep_open.push_back(std::move(tx));
        return ProjectJob{.label = std::string(project_job_label(start.kind)),
                          .rx = std::move(rx),
                          .progress = std::make_shared<JobProgress>(),
                          .folder = std::move(start.folder),
                          .return_home = start.new_project};
    };
    // The snapshot jobs run at once on the calling thread, so their answer is in the channel
    // before the frame's next poll.
    s.spawn_post_scan = [](fs::path root, Node tree, bool track, float seconds,
                           std::optional<KnownSnapshot> known) {
        auto [tx, rx] = make_channel<PostScanMsg>();
        tx.send(run_post_scan_job(post_scan_input(root, std::move(tree), track, std::move(known))));
        return PostScanJob{std::move(rx), std::move(root), seconds};
    };
    s.spawn_snapshot_load = [](fs::path root, u64 at) {
        auto [tx, rx] = make_channel<SnapshotLoadMsg>();
        tx.send(run_snapshot_load(root, at));
        return std::move(rx);
    };
    // Trees of the App's tests are mostly not on disk: an item is where its names lead.
    s.locate_item = [](const ScannedItem& item) -> Result<fs::path> {
        fs::path p = item.root;
        for (const std::string& n : item.names) p /= n;
        return p;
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
    s.start_location_scan = [](std::vector<fs::path> locations) {
        // Scans that never finish unless the test replaces this.
        static std::vector<Sender<ScanMsg>> keep_open;
        std::vector<LocationScanHandle> handles;
        for (std::size_t i = 0; i < locations.size(); ++i) {
            auto [tx, rx] = make_channel<ScanMsg>();
            keep_open.push_back(std::move(tx));
            handles.push_back({std::move(rx), std::nullopt, std::make_shared<JobProgress>()});
        }
        return handles;
    };
    s.spawn_duplicate_finder = [](std::vector<DupRoot>, DupFinderSettings) {
        auto [tx, rx] = make_channel<DupReport>();
        static std::vector<Sender<DupReport>> keep_open;
        keep_open.push_back(std::move(tx));
        return DupFinderJob{std::make_shared<DupProgress>(), std::move(rx)};
    };
    s.probe_drive = [](const fs::path&) { return DriveReading{}; };
    s.list_drives = [] { return std::vector<fs::path>{}; };
    s.is_drive_root = [](const fs::path&) { return false; };
    s.pick_folder = [] { return std::optional<fs::path>(); };
    s.cached_disk_space = [](const fs::path&) { return std::optional<DiskSpace>(); };
    s.system_prefers_light = [] { return false; };
    s.reveal = [](const fs::path&, bool) {};
    s.trash_held = [](const HeldItem&, const platform::FileIdentity&) -> Result<void> {
        return Error{"trash: not in tests"};
    };
    s.open_url = [](const std::string&) {};
    s.now = &FakeClock::read;
    // No App test reaches the network or starts a program: a check from the menu stays
    // Checking until the test writes its result, the one at start does nothing (as in a build
    // without a release key), and a restart fails.
    s.spawn_update_check = [](std::shared_ptr<SharedUpdateState> state, bool manual) {
        if (manual) (void)state->try_start_check(manual);
    };
    s.relaunch_app = [](const std::vector<std::string>&) -> Result<void> {
        return Error{"could not launch the new version: not in tests"};
    };
    // Settings offers the check at start-up as a release build does.
    s.checks_at_startup = true;
    return s;
}

} // namespace twk::test
