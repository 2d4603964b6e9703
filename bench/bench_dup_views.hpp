// Bench subcommand of the duplicate finder's views (bench_dup_views.cpp).
#pragma once

namespace twk {

// dup-views [GROUPS] [NODES]: headless frame times of the Duplicates panel over a report of
// GROUPS file groups (50,000 by default), and of the frame that starts a search in a scan view
// of NODES nodes (1,000,000 by default).
int run_dup_views_bench(int argc, char** argv);

} // namespace twk
