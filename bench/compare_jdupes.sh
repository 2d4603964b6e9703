#!/usr/bin/env bash
# Compares the duplicate groups of `tarnwick_bench dups --min 0 --files-only` with those of `jdupes -r -q`
# (Debian's jdupes) over the same paths: each group as its sorted member paths, the groups
# sorted, then diffed. Exits 0 when both found exactly the same groups.
#   bench/compare_jdupes.sh BENCH_BINARY PATH...
set -euo pipefail
if [[ $# -lt 2 ]]; then
    echo "usage: $0 BENCH_BINARY PATH..." >&2
    exit 2
fi
bench=$1
shift
command -v jdupes >/dev/null || { echo "jdupes is not installed (apt-get install -y jdupes)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One line per group: its members sorted and joined by a tab; then the lines sorted.
normalize() {
    python3 -c '
import sys
groups, cur = [], []
def flush():
    global cur
    if cur:
        groups.append("\t".join(sorted(cur)))
    cur = []
for line in sys.stdin.read().split("\n"):
    if sys.argv[1] == "jdupes":
        if line == "":
            flush()
        else:
            cur.append(line)
    else:
        if line.startswith("KEEP ") or line.startswith("dup  "):
            cur.append(line[5:])
        else:
            flush()
flush()
for g in sorted(groups):
    print(g)
' "$1"
}

"$bench" dups --min 0 --files-only "$@" >"$work/twk.out"
jdupes -r -q "$@" >"$work/jdupes.out" || true
normalize twk <"$work/twk.out" >"$work/twk.groups"
normalize jdupes <"$work/jdupes.out" >"$work/jdupes.groups"
tail -n 1 "$work/twk.out"
echo "tarnwick groups: $(wc -l <"$work/twk.groups")  jdupes groups: $(wc -l <"$work/jdupes.groups")"
if diff -q "$work/twk.groups" "$work/jdupes.groups" >/dev/null; then
    echo "same groups"
else
    echo "groups differ:"
    diff "$work/twk.groups" "$work/jdupes.groups" | head -n 20
    exit 1
fi
