// The shared worker pool every parallel job runs on: a oneTBB arena sized at start-up.
// Any thread may use it; the duplicate finder builds its own arena instead.
#pragma once

#include <oneapi/tbb/task_arena.h>

#include <optional>

namespace twk {

// Four threads per logical processor (the work mostly waits on the disk), at least 8 and at
// most 32; 16 when the processor count is unknown (nullopt or 0).
unsigned worker_pool_size(std::optional<unsigned> logical_processors);

// The number of logical processors, when the system reports it.
std::optional<unsigned> logical_processor_count();

// Builds the shared pool with `threads` threads. Start-up calls it once before any job runs;
// later calls do nothing. A pool that cannot be built keeps the library's defaults.
void init_worker_pool(unsigned threads);

// The shared pool; built with worker_pool_size(logical_processor_count()) on first use when
// start-up did not build it (tests, the bench program).
tbb::task_arena& worker_pool();

} // namespace twk
