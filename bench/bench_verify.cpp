// The byte-for-byte check of a deletion, timed by itself (nothing is moved).
#include "bench_verify.hpp"

#include "dups/copy_check.hpp"
#include "platform/clock.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <string_view>

namespace twk::bench {

int run_verify(int argc, char** args) {
    if (argc != 3) {
        std::fputs("usage: tarnwick_bench verify files|folders A B\n", stderr);
        return 2;
    }
    const std::string_view kind = args[0];
    if (kind != "files" && kind != "folders") return run_verify(0, args);
    const double start = platform::monotonic_seconds();
    const CopyCheck check =
        kind == "files" ? check_files(args[1], args[2]) : check_folders(args[1], args[2]);
    const double seconds = platform::monotonic_seconds() - start;
    const char* verdict = check.verdict == CopyVerdict::Identical  ? "identical"
                          : check.verdict == CopyVerdict::SameFile ? "same file"
                                                                   : "different";
    fmt::print("{}  {:.3f} s\n", verdict, seconds);
    return check.verdict == CopyVerdict::Identical ? 0 : 1;
}

} // namespace twk::bench
