// Bench subcommands of saving, branching and renaming versions.
#pragma once

namespace twk::bench {

// copy SRC DST: SRC copied to DST (which must not exist) with the skip list of the engine found
// in SRC; the last line is "files=N bytes=N seconds=S", or "error={}" with the text.
int run_copy(int argc, char** args);

// save PROJECT DIR_NAME, branch PROJECT DIR_NAME: the job on that version of the project in the
// frame of a window's job (the project's lock held, project.json checked against the file read
// at the start), project.json written; "seconds=S" or "error={}" (the project busy, or changed
// by another process since it was read).
int run_save(int argc, char** args);
int run_branch(int argc, char** args);

// naming PROJECT: the project's folders renamed to its naming convention, in the same frame;
// "seconds=S" or "error={}".
int run_naming(int argc, char** args);

} // namespace twk::bench
