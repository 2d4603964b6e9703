// Bench subcommands of the versioned projects: reading and writing project.json, the search for
// marked projects after a scan, and the versions scan.
#pragma once

namespace twk::bench {

// projects-json FILE [OUT]: reads FILE as project.json and writes it back through the writer
// (to OUT when given, else into a temporary folder it removes); the last line is
// "read=ok|absent versions=N read_ms=R write_ms=W".
int run_projects_json(int argc, char** args);

// marked-projects PATH: scans PATH, then times the search for marked projects in its tree;
// prints "files=N scan_seconds=S find_seconds=F found=K".
int run_marked_projects(int argc, char** args);

// scan-versions PROJECT: the versions scan of PROJECT (the previous project from its
// project.json, else an empty one), which writes project.json; the last line is
// "versions=N files=N bytes=N seconds=S infer_ms=M" (files and bytes as the walks counted them)
// or "error=" and the scan's text.
int run_scan_versions(int argc, char** args);

} // namespace twk::bench
