// Bench subcommand of the verified deletion: the byte-for-byte check alone, for timing against
// cmp and diff.
#pragma once

namespace twk::bench {

// verify files A B | verify folders A B: prints "identical", "different" or "same file" with
// the seconds taken; exits 0 only for identical. `args` follow the subcommand.
int run_verify(int argc, char** args);

} // namespace twk::bench
