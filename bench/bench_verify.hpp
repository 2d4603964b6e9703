// Bench subcommand of the verified deletion: the byte-for-byte check alone, for timing against
// cmp and diff.
#pragma once

namespace twk::bench {

// verify files|folders A B [--repeat N]: prints "identical", "different" or "same file" with
// the seconds taken (their mean and deviation over N runs in one process, which leaves out the
// program's start-up); exits 0 only for identical. `args` follow the subcommand.
int run_verify(int argc, char** args);

} // namespace twk::bench
