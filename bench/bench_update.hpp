// Bench subcommands of the self-update: a loopback HTTPS server with a signed release, and the
// whole update check with staging against it.
#pragma once

namespace twk::bench {

// update-serve DIR (MIB | FILE) [--plain] [--seed HEX] [--version V] [--stall]: serves a
// signed release (MIB mebibytes of random bytes, or the bytes of FILE) as version V (9.0) over
// HTTPS (plain HTTP with --plain) on 127.0.0.1 until standard input closes, signed with a fresh
// key or the one of the 32-byte seed; --stall holds the manifest's body back until the server
// ends. DIR receives "base.txt" (the base address), "ca.pem" (the certificate to trust),
// "key.txt" (the release key) and "release.txt" (the release's address).
int run_update_serve(int argc, char** args);

// update-check BASE CA KEY EXE: the whole check as version 1.0 with CA trusted and KEY as the
// release key, staging over EXE; prints the outcome, status 0 when a release was staged.
int run_update_check(int argc, char** args);

} // namespace twk::bench
