// Bench subcommand of the version comparison: a version folder against its reference folder,
// file by file, as the version-changes page gets it.
#pragma once

namespace twk::bench {

// versions A B: every changed file (kind letter, size A, size B, is_text, ignored, path;
// tab-separated, list order), then a line with the counts and the seconds. `args` follow the
// subcommand's name.
int run_versions(int argc, char** args);

// changes REF VERSION: the comparison, then its sorted change tree, one line per row
// ("depth marker name", a folder's marker "/", a file's "+", "-" or "~"), then a line with the
// file count, the seconds of the whole run and the milliseconds the tree took.
int run_changes(int argc, char** args);

} // namespace twk::bench
