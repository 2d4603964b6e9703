// Bench subcommands of the versioned projects: reading and writing project.json, and the search
// for marked projects after a scan.
#pragma once

namespace twk::bench {

// projects-json FILE [OUT]: reads FILE as project.json and writes it back through the writer
// (to OUT when given, else into a temporary folder it removes); the last line is
// "read=ok|absent versions=N read_ms=R write_ms=W".
int run_projects_json(int argc, char** args);

// marked-projects PATH: scans PATH, then times the search for marked projects in its tree;
// prints "files=N scan_seconds=S find_seconds=F found=K".
int run_marked_projects(int argc, char** args);

} // namespace twk::bench
