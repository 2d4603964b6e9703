// Bench subcommands of the folder comparison: compare two folders as the program does, and make
// a changed copy of a tree to compare against.
#pragma once

namespace twk::bench {

// compare A B [--entries]: both scans and the frame's work (diff, list, ignore marks, chart
// tree) with each step's seconds and the six totals; with --entries every kept entry (kind
// letter, size A, size B, path; tab-separated, list order). `args` follow the subcommand. A side
// that is not a folder that opens fails the command (status 1) with the reason on standard error.
int run_compare(int argc, char** args);

// make-tree DIR --copy-of SRC PERCENT [--in-place]: DIR becomes a copy of SRC in which PERCENT
// of the files are changed, in turn removed, grown by a byte, or joined by a new file beside
// them. With --in-place every other change instead overwrites one byte of a file at a spread
// offset, so its size stays (an empty file is grown instead).
int make_changed_copy(const char* dir, const char* src, double percent, bool in_place = false);

} // namespace twk::bench
