// The byte-for-byte check of a deletion, timed by itself (nothing is moved).
#include "bench_verify.hpp"

#include "dups/copy_check.hpp"
#include "platform/clock.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace twk::bench {

// Times the byte-for-byte comparison of two files or two folders, once or repeatedly in one
// process. Each run does the whole check again and adds one time to a list, from which the mean
// and deviation are worked out; the verdict printed and the exit status come from the last run.
int run_verify(int argc, char** args) {
    int repeat = 1;
    if (argc == 5 && std::strcmp(args[3], "--repeat") == 0) {
        repeat = std::atoi(args[4]);
        // With the option taken off, both forms pass the same three-argument test. A count that
        // isn't a number makes atoi give 0, which ends in the usage text.
        argc = 3;
    }
    const std::string_view kind = argc == 3 ? args[0] : "";
    if ((kind != "files" && kind != "folders") || repeat < 1) {
        std::fputs("usage: tarnwick_bench verify files|folders A B [--repeat N]\n", stderr);
        return 2;
    }
    CopyCheck check;
    std::vector<double> runs;
    for (int i = 0; i < repeat; ++i) {
        const double start = platform::monotonic_seconds();
        check = kind == "files" ? check_files(args[1], args[2]) : check_folders(args[1], args[2]);
        runs.push_back(platform::monotonic_seconds() - start);
    }
    double mean = 0, var = 0;
    for (double r : runs) mean += r / static_cast<double>(runs.size());
    // The variance divides by the number of runs, not one less: times of 1 s and 3 s give mean 2,
    // variance 1 and deviation 1.
    for (double r : runs) var += (r - mean) * (r - mean) / static_cast<double>(runs.size());
    const char* verdict = check.verdict == CopyVerdict::Identical  ? "identical"
                          : check.verdict == CopyVerdict::SameFile ? "same file"
                                                                   : "different";
    if (repeat == 1)
        fmt::print("{}  {:.3f} s\n", verdict, mean);
    else
        fmt::print("{}  {:.3f} s +- {:.3f} s over {} runs in this process\n", verdict, mean,
                   std::sqrt(var), repeat);
    return check.verdict == CopyVerdict::Identical ? 0 : 1;
}

} // namespace twk::bench
