// Bench subcommands that run a version's archive and patch jobs as the window starts them, on a
// project folder from outside, so a crash, a Cancel or a race can be tried against the real job.
#pragma once

namespace twk::bench {

// archive-version|extract-version|patch-version|restore-version PROJECT DIR_NAME
// [--cancel-after SECONDS]: the job on version DIR_NAME of the project in PROJECT, its records
// read from and saved to PROJECT, the folder it replaces moved to the Trash under XDG_DATA_HOME.
// Prints one line, "ok" or the job's message. Exit 0 for "ok", 1 otherwise, 2 for bad arguments.
int run_version_job(const char* command, int argc, char** args);

} // namespace twk::bench
