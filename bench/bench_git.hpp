// Bench subcommand and benchmarks of the Git changes view: the analysis beside Git alone, and
// the frame with the Git panel open on a large scan.
#pragma once

namespace twk::bench {

// git FOLDER [--list] [--runs N]: scans FOLDER, then runs the whole analysis and each of the
// three Git command lines alone (with the analysis' environment) N times in turn (default 10)
// and prints each one's mean and standard deviation in milliseconds; with --list also
// `uncommitted` and one line "kind size path" per listed change. --analysis-only: the scan and
// one analysis alone, for timing whole processes beside Git.
int run_git_bench(int argc, char** args);

} // namespace twk::bench
