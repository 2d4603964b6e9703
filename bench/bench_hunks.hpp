// Bench subcommands of the line hunks: make and apply the hunks of two files, and write the
// text pairs they are measured on.
#pragma once

namespace twk::bench {

// hunks OLD NEW [OUT]: the time of make + apply and the peak memory; OUT receives the hunk
// list's JSON. `args` follow the subcommand's name. 1 when the list does not give NEW back.
int run_hunks(int argc, char** args);

// make-hunk-texts DIR: a text of about 60-byte lines and copies of it with 1% and 10% of its
// lines changed, and two texts of lines shuffled from five short ones; each just under 4 MiB,
// the same bytes on every run.
int make_hunk_texts(const char* dir);

} // namespace twk::bench
