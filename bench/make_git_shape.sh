#!/usr/bin/env bash
# Makes a Git repository of the shape tarnwick_bench make-project-json gives a project, to time
# `git log --graph` beside the project page: VERSIONS commits in BRANCHES lines, commit i on line
# i % BRANCHES, each line's first commit forking from the very first one, commit times
# interleaved a minute apart.
#   bench/make_git_shape.sh DIR VERSIONS BRANCHES
set -euo pipefail
dir=$1 n=$2 b=$3
git init -q "$dir"
{
    for ((i = 0; i < n; i++)); do
        line=$((i % b))
        echo "commit refs/heads/line$line"
        echo "mark :$((i + 1))"
        echo "committer Bench <bench@example.invalid> $((1700000000 + i * 60)) +0000"
        echo "data 8"
        printf 'v%06d\n' "$i"
        if ((i >= b)); then
            echo "from :$((i - b + 1))"
        elif ((i > 0)); then
            echo "from :1"
        fi
        echo "M 644 inline f$line"
        echo "data 8"
        printf 'c%06d\n' "$i"
        echo
    done
} | git -C "$dir" fast-import --quiet
