#!/usr/bin/env bash
# Smoke test of the real program under Xvfb with Mesa's software renderer, in two runs on a
# generated folder:
#   1. started with the folder: the window's title, a screenshot that is not blank and shows the
#      chart, then the window is closed and the exit status checked;
#   2. started on the home page with the folder in its recent list: a click on its RECENT row
#      scans it and the chart appears.
#   smoke_test.sh TARNWICK TWK_XCLOSE
set -euo pipefail
tarnwick=$1
xclose=$2

if [[ -z "${TWK_SMOKE_INNER:-}" ]]; then
    export TWK_SMOKE_INNER=1
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LIBGL_ALWAYS_SOFTWARE=1
# Mesa and the window system keep allocations to the end of the process; they are not ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

folder="$work/folder"
for d in alpha beta gamma delta; do
    mkdir -p "$folder/$d/inner"
    for i in 1 2 3; do head -c $((RANDOM * i + 1000)) /dev/urandom > "$folder/$d/f$i.bin"; done
    head -c 20000 /dev/urandom > "$folder/$d/inner/deep.bin"
done

pid=""
wid=""
fail() {
    echo "$1"
    [[ -f "$work/out.log" ]] && cat "$work/out.log"
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null
    exit 1
}

start() { # start ARGS...: runs the program with a fresh data folder and waits for its window
    "$tarnwick" "$@" > "$work/out.log" 2>&1 &
    pid=$!
    wid=""
    for _ in $(seq 100); do
        wid=$(xdotool search --name '^Tarnwick ' 2>/dev/null | head -n1 || true)
        [[ -n "$wid" ]] && return 0
        kill -0 "$pid" 2>/dev/null || fail "the program ended before its window appeared"
        sleep 0.2
    done
    fail "no window appeared"
}

check_chart() { # check_chart SHOT: the chart's ring colours in the middle of the central panel
    # Counting only colours that cover 400 pixels or more leaves out the many shades that the
    # anti-aliasing of text gives; a progress screen or an empty panel has three or four.
    local chart
    chart=$(convert "$1" -crop 300x300+400+200 +repage -format %c histogram:info: |
        awk '$1 + 0 >= 400' | wc -l)
    echo "chart region: $chart colours of 400 pixels or more"
    (( chart >= 8 )) || fail "no chart in the middle of the window"
}

close_and_check() {
    "$xclose" "$wid"
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    kill -0 "$pid" 2>/dev/null && { kill -9 "$pid"; fail "the window did not close"; }
    local status=0
    wait "$pid" || status=$?
    pid=""
    [[ $status -eq 0 ]] || fail "exit status $status"
}

# 1. Started on the folder.
export XDG_DATA_HOME="$work/data1"
start "$folder"
title=$(xdotool getwindowname "$wid")
want="Tarnwick 0.10, See where your disk space goes"
[[ "$title" == "$want" ]] || fail "title is '$title', expected '$want'"
sleep 2 # the scan of the small folder and a few frames
import -window root "$work/shot.png"
colours=$(convert "$work/shot.png" -crop 1100x740+0+0 +repage -format %k info:)
echo "screenshot: $colours colours"
(( colours >= 8 )) || fail "the window looks blank"
check_chart "$work/shot.png"
[[ -n "${TWK_SMOKE_SHOT:-}" ]] && cp "$work/shot.png" "$TWK_SMOKE_SHOT"
close_and_check

# 2. The home page, and a click on the folder's RECENT row. The row's place is fixed by the
# layout: the central column of a 1100 x 740 window beside the drive list.
export XDG_DATA_HOME="$work/data2"
mkdir -p "$XDG_DATA_HOME/Tarnwick"
printf '%s' "$folder" > "$XDG_DATA_HOME/Tarnwick/recent.txt"
start
sleep 1.5
import -window root "$work/home.png"
convert "$work/home.png" -crop 300x300+400+200 +repage -format %c histogram:info: |
    awk '$1 + 0 >= 400' | wc -l | { read -r n; (( n < 8 )) || fail "a chart on the home page"; }
xdotool mousemove 677 528 click 1
sleep 2
import -window root "$work/after.png"
check_chart "$work/after.png"
close_and_check
echo "ok"
