// Bench subcommands of the duplicate finder (bench_dups.cpp).
#pragma once

namespace twk {

// dups [--quick] [--min BYTES] [--keep-cache] PATH...: the arguments after "dups".
int run_dups_bench(int argc, char** argv);
// make-tree DIR FILES --copies PERCENT: distinct contents, PERCENT of the files copies of
// earlier ones under other names.
int make_copies_tree(const char* dir, long files, long copy_percent);

} // namespace twk
