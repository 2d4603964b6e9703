// handover: the UI thread's part of giving the scan view's tree to a job, a copy of the tree
// against the shared tree, and the copy an edit makes while a job still holds it.
#include "bench_handover.hpp"

#include "platform/clock.hpp"
#include "scan/node.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace twk::bench {

namespace {

// Folders of 10 children, 4 of them folders, until `nodes` nodes exist: the shape of a
// home folder more than of a flat list.
Node handover_tree(std::size_t nodes) {
    Node root("/bench", 0, true, 0);
    std::vector<Node*> open{&root};
    std::size_t made = 1;
    for (std::size_t next = 0; made < nodes && next < open.size(); ++next) {
        Node* dir = open[next];
        dir->children.reserve(10);
        for (int i = 0; i < 10 && made < nodes; ++i, ++made) {
            const bool folder = i < 4;
            dir->children.emplace_back(fmt::format("entry-{:06}", made), folder ? 0 : 4096 + made,
                                       folder, 1'700'000'000);
        }
        for (int i = 0; i < 4 && i < static_cast<int>(dir->children.size()); ++i)
            open.push_back(&dir->children[static_cast<std::size_t>(i)]);
    }
    return root;
}

struct Figure {
    double mean = 0, sd = 0; // milliseconds
};

Figure measure(int runs, const std::function<double()>& run) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) ms.push_back(run() * 1000.0);
    Figure f;
    for (double v : ms) f.mean += v;
    f.mean /= static_cast<double>(ms.size());
    for (double v : ms) f.sd += (v - f.mean) * (v - f.mean);
    f.sd = ms.size() > 1 ? std::sqrt(f.sd / static_cast<double>(ms.size() - 1)) : 0;
    return f;
}

// Seconds `step` takes on this thread; what it leaves behind is dropped outside the timing.
template <class Step> double timed(Step&& step) {
    const double t0 = platform::monotonic_seconds();
    auto kept = step();
    const double t = platform::monotonic_seconds() - t0;
    (void)kept;
    return t;
}

} // namespace

int run_handover(int argc, char** args) {
    const std::size_t nodes = argc > 0 ? std::strtoull(args[0], nullptr, 10) : 1'000'000;
    const int runs = argc > 1 ? std::atoi(args[1]) : 10;
    if (nodes == 0 || runs <= 0) return 2;
    SharedTree view = share_tree(handover_tree(nodes));

    // What a job received when the view held its tree by value: a copy made on the UI thread.
    const Figure copy = measure(runs, [&] { return timed([&] { return Node(*view); }); });
    const Figure shared = measure(runs, [&] { return timed([&] { return SharedTree(view); }); });
    // A removal edits the tree: in place when no job holds it, on a copy when one does.
    const Figure edit_alone = measure(runs, [&] {
        return timed([&] {
            edit_tree(view).mtime += 1;
            return 0;
        });
    });
    const Figure edit_held = measure(runs, [&] {
        SharedTree job = view;
        const double t = timed([&] {
            edit_tree(view).mtime += 1;
            return 0;
        });
        return t;
    });
    fmt::print("nodes={} runs={}\n"
               "hand over a copy of the tree:   {:.3f} ms +- {:.3f}\n"
               "hand over the shared tree:      {:.6f} ms +- {:.6f}\n"
               "edit, no job holds the tree:    {:.6f} ms +- {:.6f}\n"
               "edit while a job holds it:      {:.3f} ms +- {:.3f}\n",
               nodes, runs, copy.mean, copy.sd, shared.mean, shared.sd, edit_alone.mean,
               edit_alone.sd, edit_held.mean, edit_held.sd);
    return 0;
}

} // namespace twk::bench
