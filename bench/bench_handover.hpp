// Bench subcommand of the scan view's shared tree: what handing the viewed tree to a job costs
// the UI thread.
#pragma once

namespace twk::bench {

// handover [NODES] [RUNS]: a synthetic tree of NODES nodes (1,000,000 by default); the UI
// thread's cost of handing it to a job as a copy of the tree and as the shared tree, and of a
// removal while a job holds it and while none does, each as mean and standard deviation over
// RUNS runs (10 by default). `args` follow the subcommand's name.
int run_handover(int argc, char** args);

} // namespace twk::bench
