// Bench subcommands of the duplicate finder (bench_dups.cpp).
#pragma once

namespace twk {

// dups [--quick] [--min BYTES] [--keep-cache] [--files-only] PATH...: the arguments after
// "dups". Prints the groups and pairs, then a summary line with each step's seconds.
int run_dups_bench(int argc, char** argv);
// make-tree DIR FILES --copies PERCENT [--projects COUNT]: distinct contents, PERCENT of the
// files copies of earlier ones under other names, and COUNT copied project folders.
int make_copies_tree(const char* dir, long files, long copy_percent, long projects);

} // namespace twk
