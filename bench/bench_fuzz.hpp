// Bench subcommand "fuzz-decoders": mutated stored files through every decoder.
#pragma once

#include "base/types.hpp"

namespace twk {

// Runs for `seconds`; the same seed gives the same inputs. 0 when every check held.
int run_fuzz_decoders(double seconds, u64 seed);

} // namespace twk
