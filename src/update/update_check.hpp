// The update check: the manifest from the server, the version comparison, the download with
// its length, digest and signature checks, and staging. Reports only through the shared state
// and the update log.
#pragma once

#include "base/types.hpp"
#include "update/update_config.hpp"
#include "update/update_state.hpp"

#include <memory>
#include <string>

namespace twk {

inline constexpr u64 manifest_cap = 65'536;

// The whole check on the calling thread; its outcome is the state's final value (UpToDate,
// Ready or Failed). It writes Downloading once a newer release of plausible size is found.
void check_for_update(const UpdateConfig& config, SharedUpdateState& state, bool manual);

// The body of a check thread: the check, then the thread's reference to the state is dropped.
void run_update_check(const UpdateConfig& config, std::shared_ptr<SharedUpdateState> state,
                      bool manual);

// Starts a check on its own thread unless one runs or a release is staged (true when started).
// An automatic check (not `manual`) in a build whose release key is unusable starts nothing:
// such a build can never install what it would download.
bool spawn_update_check(UpdateConfig config, std::shared_ptr<SharedUpdateState> state, bool manual);

// The "--check-update" run on the calling thread: logs "--check-update run", checks, and
// prints its one result line on standard error (and logs it). Returns the line and the exit
// status: 0 when the program is up to date or an update was staged, 1 when the check failed.
struct CheckUpdateOutcome {
    std::string line;
    int status = 1;
};
CheckUpdateOutcome check_update_command(const UpdateConfig& config);

} // namespace twk
