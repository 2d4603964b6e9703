// The two clocks of the program: Unix seconds for stored times, a monotonic clock for job
// durations. Tests replace either one; the replacement applies to every thread.
#pragma once

#include "base/types.hpp"

namespace twk::platform {

// Whole seconds since 1970-01-01 UTC; 0 when the clock is earlier than that.
u64 unix_seconds();

// Seconds on a clock that never goes back, from an arbitrary origin.
double monotonic_seconds();

using UnixClockFn = u64 (*)();
using MonotonicClockFn = double (*)();

// Replaces the clocks; nullptr restores the system clock.
void set_unix_clock(UnixClockFn fn);
void set_monotonic_clock(MonotonicClockFn fn);

} // namespace twk::platform
