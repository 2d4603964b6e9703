// Frame times of the duplicate finder's views, headless: the Duplicates panel with a large
// finished report (at the top of its list and scrolled to the middle), the whole frame around
// it, and the frame in which a search starts on a large scan view.
#include "bench_dup_views.hpp"

#include "app/app.hpp"
#include "app/theme.hpp"
#include "platform/clock.hpp"
#include "platform/dirs.hpp"
#include "ui/fonts.hpp"
#include "ui/ui.hpp"
#include "views/dup_panel_view.hpp"
#include "views/frame.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace twk {

namespace {

// Measures how long the duplicate finder's views take per frame, with Dear ImGui running without a
// window or renderer. Three benches run in turn: the panel alone, the whole application frame
// around it, and the frame that starts a search. Each makes its own context, builds artificial
// data, draws five unmeasured frames, then times repeated ones and prints mean, spread, minimum
// and maximum. run_dup_views_bench first points the data folder at a temporary one, which must
// happen before an App exists.
struct Figures {
    double mean = 0, sd = 0, min = 0, max = 0; // milliseconds
};

// Needs at least one value, as it divides by the count and reads the extremes. The deviation is
// that of the whole set, divided by n: 1 and 3 give mean 2 and sd 1.
Figures stats_of(const std::vector<double>& ms) {
    Figures f;
    for (double m : ms) f.mean += m;
    f.mean /= static_cast<double>(ms.size());
    for (double m : ms) f.sd += (m - f.mean) * (m - f.mean);
    f.sd = std::sqrt(f.sd / static_cast<double>(ms.size()));
    f.min = *std::min_element(ms.begin(), ms.end());
    f.max = *std::max_element(ms.begin(), ms.end());
    return f;
}

// Times each run on its own so that the spread and the extremes can be reported; runs must be at
// least 1.
Figures measure(int runs, const std::function<void()>& body) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const double t0 = platform::monotonic_seconds();
        body();
        ms.push_back((platform::monotonic_seconds() - t0) * 1000.0);
    }
    return stats_of(ms);
}

void print(const char* what, const Figures& f) {
    fmt::print("{:<44} {:8.3f} ms ± {:6.3f}   min {:8.3f}   max {:8.3f}\n", what, f.mean, f.sd,
               f.min, f.max);
}

ImGuiContext* headless_context() {
    // ImGui makes a new context current only when there is none, so each bench has to destroy its
    // context before the next one calls this.
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from loading or saving window settings, which would carry over between runs.
    io.IniFilename = nullptr;
    // With no platform backend, the display size and time step have to be set by hand before
    // NewFrame.
    io.DisplaySize = ImVec2(1100, 740);
    io.DeltaTime = 1.0f / 60.0f;
    build_fonts(1.0f);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the font atlas, which a renderer would otherwise do; the pixels
    // themselves are not used. The fonts must be added before this.
    io.Fonts->GetTexDataAsAlpha8(&px, &w, &h);
    return ctx;
}

DupReport big_report(std::size_t groups) {
    DupReport r;
    r.file_groups.reserve(groups);
    for (std::size_t i = 0; i < groups; ++i) {
        // Adding i gives each group a size of its own, from 1 MiB up.
        DupFileGroup g{.size = 1'048'576 + i, .reclaimable = 1'048'576 + i};
        const std::size_t copies = 2 + i % 3;
        for (std::size_t c = 0; c < copies; ++c)
            g.members.push_back(
                {.path = fmt::format("/home/user/archive/set_{}/copy_{}/file_{}.bin", i, c, i),
                 .size = g.size,
                 .keep = c == 0});
        // All copies but the kept one count: group 1 has 3 copies of 1,048,577 bytes, so 2,097,154
        // can be reclaimed.
        g.reclaimable = g.size * (copies - 1);
        r.files_reclaimable += g.reclaimable;
        r.file_groups.push_back(std::move(g));
    }
    // Groups have 2, 3 and 4 members in turn, so 3 is the average.
    r.files_scanned = groups * 3;
    return r;
}

// Folders of 10 files and 3 sub-folders, breadth first, sizes summed as a scan leaves them.
Node big_tree(std::size_t count) {
    // Starts at 1 for the root, so count includes it.
    std::size_t made = 1;
    Node root("/bench/root", 0, true, 0);
    std::vector<Node*> frontier{&root};
    while (made < count && !frontier.empty()) {
        std::vector<Node*> next;
        for (Node* f : frontier) {
            // Sizes run from 1 to 100,000 and follow from the number alone: file 1 gets 38 bytes.
            for (int i = 0; i < 10 && made < count; ++i, ++made)
                f->children.emplace_back(fmt::format("file_{:06}.dat", made),
                                         made * 37 % 100000 + 1, false, 1'600'000'000);
            for (int i = 0; i < 3 && made < count; ++i, ++made)
                f->children.emplace_back(fmt::format("folder_{}", made), 0, true, 0);
            // Pointers are taken only once this folder has all its children, because a growing
            // vector may move its elements.
            for (Node& c : f->children)
                if (c.is_dir) next.push_back(&c);
        }
        frontier = std::move(next);
    }
    // Lists each folder before everything below it, which the backward pass relies on.
    std::vector<Node*> order{&root};
    for (std::size_t i = 0; i < order.size(); ++i)
        for (Node& c : order[i]->children) order.push_back(&c);
    // Going backward reaches the children first, so their sizes are final when the parent adds
    // them up.
    for (std::size_t i = order.size(); i-- > 0;) {
        Node& n = *order[i];
        if (!n.is_dir) continue;
        n.size = 0;
        for (const Node& c : n.children) n.size += c.size;
        // Sorting moves nodes, so pointers in order may now name a different sibling. Everything
        // below n has been visited by then, and those pointers are not used again.
        std::sort(n.children.begin(), n.children.end(),
                  [](const Node& a, const Node& b) { return a.size > b.size; });
    }
    return root;
}

// Draws the panel without an App, so the palette and the layout calls that surround it are made
// here. The report stays constant and pending is never acted on, so each frame gets the same
// input.
void panel_bench(std::size_t groups) {
    ImGuiContext* ctx = headless_context();
    set_palette(palette_for(false));
    const DupState state = DupsDone{"/home/user/archive", big_report(groups)};
    const DupPanelInputs in{.min_bytes = 1'048'576, .near_threshold = 0.7f};
    PendingAction pending;
    auto frame = [&] {
        ImGui::NewFrame();
        ui::begin_layout();
        ui::begin_panel(duplicates_panel_spec());
        duplicates_panel(in, state, pending);
        ui::end_panel();
        ImGui::Render();
    };
    // The first frames do one-time work, such as creating and sizing windows, and are left out of
    // the figures.
    for (int i = 0; i < 5; ++i) frame();
    fmt::print("report: {} file groups\n", groups);
    print("panel frame, list at the top", measure(200, frame));
    ImGui::DestroyContext(ctx);
}

void app_frame_bench(std::size_t groups) {
    ImGuiContext* ctx = headless_context();
    AppServices services = default_services();
    // Fixed answers replace the system queries, so the figures do not depend on the desktop's
    // theme or the mounted drives.
    services.system_prefers_light = [] { return false; };
    services.list_drives = [] { return std::vector<fs::path>{}; };
    std::unique_ptr<App> app = App::create(ctx, {}, std::move(services));
    // The finished report is put straight into the state; no search runs in this bench.
    app->dups = DupsDone{"/home/user/archive", big_report(groups)};
    app->show_duplicates = true;
    auto frame = [&] {
        ImGui::NewFrame();
        update_frame(*app);
        ImGui::Render();
    };
    for (int i = 0; i < 5; ++i) frame();
    print("whole frame with the panel (home page)", measure(200, frame));
    // Scrolled to the middle of the list: the rows skipped above are only summed.
    ImGuiWindow* list = nullptr;
    // ImGui builds a child window's full name from its parent's name and its own label, so the
    // label is searched for inside the name. The window exists only because frames were drawn
    // before.
    for (ImGuiWindow* w : ctx->Windows)
        if (std::string_view(w->Name).find("##dup_results") != std::string_view::npos) list = w;
    if (list) {
        list->Scroll.y = list->ScrollMax.y * 0.5f;
        // ImGui applies the target at the window's next Begin; the single frame after this takes
        // in the new position before timing starts.
        list->ScrollTarget.y = list->ScrollMax.y * 0.5f;
        frame();
        print("whole frame, list scrolled to the middle", measure(200, frame));
    }
    // The App was created with this context, so it is destroyed first.
    app.reset();
    ImGui::DestroyContext(ctx);
}

void start_search_bench(std::size_t nodes) {
    ImGuiContext* ctx = headless_context();
    AppServices services = default_services();
    services.system_prefers_light = [] { return false; };
    services.list_drives = [] { return std::vector<fs::path>{}; };
    // The finder itself runs as in the program; only its start lies in the measured frame.
    std::unique_ptr<App> app = App::create(ctx, {}, std::move(services));
    page::ScanView view;
    view.path = "/bench/root";
    view.tree = share_tree(big_tree(nodes));
    app->page = std::move(view);
    auto frame = [&] {
        ImGui::NewFrame();
        update_frame(*app);
        ImGui::Render();
    };
    for (int i = 0; i < 5; ++i) frame();
    fmt::print("scan view: {} nodes\n", nodes);
    // The plain frame, as a baseline for the frame that also starts a search.
    print("scan-view frame", measure(20, frame));
    // Both are measured from the same t0, so the handler's time is contained in the frame's time,
    // not added to it.
    std::vector<double> ms, handler_ms;
    for (int i = 0; i < 10; ++i) {
        const double t0 = platform::monotonic_seconds();
        app->handle_action(act::FindDuplicatesInView{});
        handler_ms.push_back((platform::monotonic_seconds() - t0) * 1000.0);
        ImGui::NewFrame();
        update_frame(*app);
        ImGui::Render();
        ms.push_back((platform::monotonic_seconds() - t0) * 1000.0);
        // Each search runs to its end before the next starts, outside the measured time.
        if (auto* running = std::get_if<DupsRunning>(&app->dups)) running->rx.recv();
        app->handle_action(act::CancelDuplicateFinder{});
    }
    print("FindDuplicatesInView and its frame", stats_of(ms));
    print("of which the handler", stats_of(handler_ms));
    app->handle_action(act::CancelDuplicateFinder{});
    app.reset();
    ImGui::DestroyContext(ctx);
}

} // namespace

int run_dup_views_bench(int argc, char** argv) {
    const std::size_t groups = argc > 0 ? std::strtoull(argv[0], nullptr, 10) : 50'000;
    const std::size_t nodes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    // The finder reads and writes its hash cache in the data folder: a private one.
    std::string data = (platform::temp_dir() / "twk-bench-dupviews-XXXXXX").string();
    // Leaves before a bench runs, so the user's own data folder is not used instead.
    if (!mkdtemp(data.data())) return 1;
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    panel_bench(groups);
    app_frame_bench(groups);
    start_search_bench(nodes);
    std::error_code ec;
    // Each App is gone by now. The error_code overload reports a failed removal through ec, which
    // leaves the result at 0.
    std::filesystem::remove_all(data, ec);
    return 0;
}

} // namespace twk
