#!/usr/bin/env python3
"""Runs `tarnwick_bench trash` or `delete-copy` 200 times while a thread exchanges a folder on
the way with a link to an outside folder holding the same file (renameat2 RENAME_EXCHANGE).
Prints how many tries moved the searched file, how many ended with a message, and how many
touched the outside folder or said "ok" without moving (must be 0).

usage: bench/swap_race.py BUILD/tarnwick_bench trash|delete-copy [TRIES]"""
import ctypes, os, random, shutil, subprocess, sys, tempfile, threading, time

libc = ctypes.CDLL(None, use_errno=True)
AT_FDCWD, RENAME_EXCHANGE, SYS_renameat2 = -100, 2, 316


def exchange(a, b):
    return libc.syscall(SYS_renameat2, AT_FDCWD, a.encode(), AT_FDCWD, b.encode(),
                        RENAME_EXCHANGE) == 0


def main():
    bench, mode = sys.argv[1], sys.argv[2]
    tries = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    base = tempfile.mkdtemp(prefix="twk-swap-race-")
    counts = {"moved": 0, "message": 0, "wrong": 0}
    for _ in range(tries):
        for name in os.listdir(base):
            p = os.path.join(base, name)
            shutil.rmtree(p) if os.path.isdir(p) and not os.path.islink(p) else os.remove(p)
        for d in ("root/a/b", "root/keep", "out/b", "data"):
            os.makedirs(os.path.join(base, d))
        for f in ("root/a/b/f.txt", "root/keep/f.txt", "out/b/f.txt"):
            with open(os.path.join(base, f), "w") as out:
                out.write("same bytes\n" * 100)
        os.symlink(os.path.join(base, "out"), os.path.join(base, "link"))
        stop, swaps = [False], [0]

        def swap():
            while not stop[0]:
                if exchange(os.path.join(base, "root/a"), os.path.join(base, "link")):
                    swaps[0] += 1
                time.sleep(random.random() * 0.0002)

        t = threading.Thread(target=swap)
        t.start()
        root, item = os.path.join(base, "root"), os.path.join(base, "root/a/b/f.txt")
        cmd = [bench, "trash", root, item] if mode == "trash" else \
            [bench, "delete-copy", root, item, os.path.join(base, "root/keep/f.txt")]
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(base, "data"))
        said = subprocess.run(cmd, env=env, capture_output=True, text=True).stdout.strip()
        stop[0] = True
        t.join()
        if swaps[0] % 2:
            exchange(os.path.join(base, "root/a"), os.path.join(base, "link"))
        outside_kept = os.path.exists(os.path.join(base, "out/b/f.txt")) and \
            os.path.islink(os.path.join(base, "link"))
        if not outside_kept or (said == "ok") == os.path.exists(item):
            counts["wrong"] += 1
        elif said == "ok":
            counts["moved"] += 1
        else:
            counts["message"] += 1
    shutil.rmtree(base)
    print(mode, counts)
    return 1 if counts["wrong"] else 0


if __name__ == "__main__":
    sys.exit(main())
