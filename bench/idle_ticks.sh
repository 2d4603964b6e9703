#!/usr/bin/env bash
# What an idle window costs: the clock ticks (utime + stime of all threads, from /proc/PID/stat)
# the program spends over SECONDS with nothing happening, under Xvfb with Mesa's software
# renderer, on the home page and on a finished scan view of a small generated folder.
#   idle_ticks.sh TARNWICK [SECONDS]
set -euo pipefail
tarnwick=$1
seconds=${2:-10}

if [[ -z "${TWK_IDLE_INNER:-}" ]]; then
    export TWK_IDLE_INNER=1
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LIBGL_ALWAYS_SOFTWARE=1
export XDG_DATA_HOME="$work/data"
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
folder="$work/folder"
for d in alpha beta gamma; do
    mkdir -p "$folder/$d"
    for i in 1 2 3; do head -c $((i * 40000)) /dev/urandom > "$folder/$d/f$i.bin"; done
done

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

measure() { # measure LABEL ARGS...
    local label=$1
    shift
    "$tarnwick" "$@" > "$work/out.log" 2>&1 &
    local pid=$!
    # The window, its first frames and a scan of the folder are over well within this.
    local wid="" end=$((SECONDS + 60))
    while [[ -z "$wid" ]] && (( SECONDS < end )); do
        wid=$(xdotool search --name '^Tarnwick ' 2>/dev/null | head -n1 || true)
        sleep 0.2
    done
    sleep 8
    local before after
    before=$(ticks "$pid")
    sleep "$seconds"
    after=$(ticks "$pid")
    echo "$label: $((after - before)) clock ticks over ${seconds} s (all threads, $(getconf CLK_TCK) per second)"
    kill "$pid"
    wait "$pid" || true
}

measure "home page" 
measure "finished scan view" "$folder"
