// Bench subcommands of version archives and patches: a folder into a zip and a zip into a
// folder, the way the Archive and Extract jobs do it, for timing against Info-ZIP's zip and
// unzip; a patch of one folder against another and its restore, the way the Patch and Restore
// jobs do it, for timing against diff and patch.
#pragma once

namespace twk::bench {

// archive DIR ZIP [--workers N]: every file below DIR into the new file ZIP, the archive
// finished and read back; prints "ok" or the job's message and the seconds taken.
int run_archive(int argc, char** args);

// extract ZIP DIR: every entry of ZIP into the new folder DIR; prints "ok" or the job's
// message and the seconds taken.
int run_extract(int argc, char** args);

// patch REF VER ZIP: the patch that turns REF into VER written to the new file ZIP, as the
// Patch job writes it (no project file, no Trash); prints "ok" or the job's message.
int run_patch(int argc, char** args);

// restore ZIP REF DIR: REF copied into the new folder DIR and the patch ZIP applied to it, as
// the Restore job does it (no project file, no Trash); prints "ok" or the job's message.
int run_restore(int argc, char** args);

// make-patch-pair DIR FILES MIB TEXT_PERCENT BINARY_PERCENT: DIR/ref, about MIB MiB in FILES
// files (texts and incompressible binaries), and DIR/ver, a copy with TEXT_PERCENT of the
// texts edited by lines and BINARY_PERCENT of the binaries changed by a byte. Seeded.
int make_patch_pair(int argc, char** args);

} // namespace twk::bench
