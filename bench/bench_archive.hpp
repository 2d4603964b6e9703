// Bench subcommands of version archives: a folder into a zip and a zip into a folder, the way
// the Archive and Extract jobs do it, for timing against Info-ZIP's zip and unzip.
#pragma once

namespace twk::bench {

// archive DIR ZIP [--workers N]: every file below DIR into the new file ZIP, the archive
// finished and read back; prints "ok" or the job's message and the seconds taken.
int run_archive(int argc, char** args);

// extract ZIP DIR: every entry of ZIP into the new folder DIR; prints "ok" or the job's
// message and the seconds taken.
int run_extract(int argc, char** args);

} // namespace twk::bench
