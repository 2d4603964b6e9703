// Bench subcommands of the Trash as the window uses it, so a race or a crash can be tried from
// outside: each moves to the Trash under XDG_DATA_HOME (or the Trash of the item's own file
// system) and prints one line, "ok" or the message the window would show.
#pragma once

namespace twk::bench {

// trash ROOT PATH: the scan views' Trash of PATH, reached from the scanned folder ROOT one
// folder at a time. Exit 0 for "ok", 1 otherwise.
int run_trash(int argc, char** args);

// delete-copy ROOT COPY KEPT: the duplicate deletion of COPY with KEPT the copy that stays,
// searched folder ROOT: the byte-for-byte check, then the move. Exit 0 for "ok", 1 otherwise.
int run_delete_copy(int argc, char** args);

} // namespace twk::bench
