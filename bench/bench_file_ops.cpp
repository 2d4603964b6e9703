/*
 * Tries the Trash move of a scanned item and the deletion of a duplicate copy from command-line
 * arguments. Both commands check the argument count first and return 2 with a usage line on
 * stderr, then read the item's state through platform::entry_status and hand the work to the
 * function that does it. The outcome comes back as an optional message, which report prints as it
 * is or as "ok" and turns into exit code 1 or 0.
 */
#include "bench_file_ops.hpp"

#include "core/file_ops.hpp"
#include "dups/delete_copy.hpp"
#include "platform/fs.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

namespace twk::bench {

namespace fs = std::filesystem;

namespace {

int report(const std::optional<std::string>& failure) {
    fmt::print("{}\n", failure ? *failure : std::string("ok"));
    std::fflush(stdout);
    return failure ? 1 : 0;
}

// PATH's names below ROOT, as the scan tree gives them; nothing when PATH is not below ROOT.
std::optional<std::vector<std::string>> names_below(const fs::path& root, const fs::path& path) {
    const fs::path rel = path.lexically_normal().lexically_relative(root.lexically_normal());
    // An empty result means no relative path exists, as between an absolute and a relative one.
    // For ROOT /a, the path /a/b/../c gives {"c"} and /a itself gives ".", so an empty list rather
    // than nothing.
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    std::vector<std::string> names;
    for (const fs::path& part : rel)
        if (part != ".") names.push_back(part.string());
    return names;
}

} // namespace

int run_trash(int argc, char** args) {
    if (argc != 2) {
        fmt::print(stderr, "usage: tarnwick_bench trash ROOT PATH\n");
        return 2;
    }
    const fs::path root = args[0];
    const fs::path path = args[1];
    std::optional<std::vector<std::string>> names = names_below(root, path);
    if (!names) return report(fmt::format("{} is not inside {}", path.string(), root.string()));
    // What the scan view shows of the item: its kind and size as they are at the start.
    std::optional<platform::EntryStatus> shown = platform::entry_status(path);
    if (!shown) return report(fmt::format("{} is missing", path.string()));
    const bool is_dir = shown->kind == platform::StrictKind::Folder;
    Result<void> r = trash_tree_item(ScannedItem{root, std::move(*names), false}, is_dir,
                                     is_dir ? 0 : shown->stamp.size);
    return report(r ? std::nullopt : std::optional<std::string>(r.error().text));
}

int run_delete_copy(int argc, char** args) {
    if (argc != 3) {
        fmt::print(stderr, "usage: tarnwick_bench delete-copy ROOT COPY KEPT\n");
        return 2;
    }
    DeleteCopyInput in;
    in.copy = args[1];
    in.kept = args[2];
    std::optional<platform::EntryStatus> shown = platform::entry_status(in.copy);
    // A missing COPY is not reported here: it counts as no folder and goes on to the call below.
    in.is_folder = shown && shown->kind == platform::StrictKind::Folder;
    in.scanned_roots = {fs::path(args[0])};
    // The argument's type brings in the overload from twk; the two-argument function here would
    // otherwise hide it.
    return report(run_delete_copy(in));
}

} // namespace twk::bench
