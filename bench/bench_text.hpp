// Bench subcommands of the line diff: diff two files into rows, and write the text pairs the
// line diff is measured on.
#pragma once

namespace twk::bench {

// linediff OLD NEW [--ignore-whitespace]: every row, then a summary line. `args` follow the
// subcommand's name.
int run_linediff(int argc, char** args);

// make-texts DIR: the three benchmark pairs, the same bytes on every run.
int make_texts(const char* dir);

} // namespace twk::bench
