// Bench subcommands of the project page: its per-frame logic on a project.json, and generated
// project.json files of a chosen shape to run it on.
#pragma once

namespace twk::bench {

// project-page FILE: reads FILE as project.json, works out the page's model (relations, display
// order, lanes, parent links) as setting the page does, then draws 1,000 frames' logic from it
// (the chips and buttons of the 30 rows in view); prints "order=" (the display order), "lanes="
// (each row's node lane), "heads=" (ascending), then "versions=N frame_us=U" with the mean time
// of one frame. Standard error gets the model's time (once per page set) and the time of every
// row's chips and buttons, for scale.
int run_project_page(int argc, char** args);

// make-project-json FILE VERSIONS BRANCHES: a project of VERSIONS versions in BRANCHES lines:
// line 0 a chain from the first version, every other line a chain forking from that first
// version, the versions of all lines interleaved in time (so every line is open at once).
int make_project_json(int argc, char** args);

} // namespace twk::bench
