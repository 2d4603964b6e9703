// Bench subcommand of the project-wide lineage work: what the naming preview, an edit's save and
// a save's record steps cost on a large project.
#pragma once

namespace twk::bench {

// lineage FILE: reads FILE as project.json (as make-project-json writes it) and times, each as
// the median of 5 runs in a new empty project folder it removes again: the Enforce naming
// preview with the folder's entries ("naming_preview_ms="), the save of an edit that makes a
// middle version current, project.json written ("edit_save_ms="), and the save job's steps
// around the copy for the newest version, the saved copy's scan taken as given and project.json
// written ("save_plan_ms="). Prints "versions=N naming_preview_ms=A edit_save_ms=B
// save_plan_ms=C"; standard error gets the Edit window's opening ("edit_open_ms=").
int run_lineage(int argc, char** args);

} // namespace twk::bench
