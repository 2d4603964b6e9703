// Entry point: prepares the process and reads the command line. Until the window exists, a
// path argument is scanned and summarised on standard output.
#include "base/worker_pool.hpp"
#include "platform/fs.hpp"
#include "scan/scan.hpp"
#include "scan/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

using namespace twk;

int main(int argc, char** argv) {
    init_worker_pool(worker_pool_size(logical_processor_count()));

    if (argc < 2 || !platform::path_exists(argv[1])) {
        std::fputs("usage: tarnwick PATH\n", stderr);
        return 0;
    }
    JobProgress progress;
    std::filesystem::path root(argv[1]);
    Node tree = scan_folder(root, path_text(root), progress);
    fmt::print("{}  {}  {} files\n", tree.name, size_text(tree.size),
               format_thousands(progress.files.load()));
    std::size_t shown = std::min<std::size_t>(tree.children.size(), 20);
    for (std::size_t i = 0; i < shown; ++i) {
        const Node& c = tree.children[i];
        fmt::print("{:>12}  {}{}\n", size_text(c.size), c.name, c.is_dir ? "/" : "");
    }
    return 0;
}
