#!/usr/bin/env bash
# Smoke test of the real program: under Xvfb with Mesa's software renderer, start it on a
# generated folder, wait for its window, check the title and a screenshot, close the window and
# check the exit status.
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
export XDG_DATA_HOME="$work/data"
export LIBGL_ALWAYS_SOFTWARE=1
# Mesa and the window system keep allocations to the end of the process; they are not ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

folder="$work/folder"
for d in alpha beta gamma delta; do
    mkdir -p "$folder/$d/inner"
    for i in 1 2 3; do head -c $((RANDOM * i + 1000)) /dev/urandom > "$folder/$d/f$i.bin"; done
    head -c 20000 /dev/urandom > "$folder/$d/inner/deep.bin"
done

"$tarnwick" "$folder" > "$work/out.log" 2>&1 &
pid=$!

wid=""
for _ in $(seq 100); do
    wid=$(xdotool search --name '^Tarnwick ' 2>/dev/null | head -n1 || true)
    [[ -n "$wid" ]] && break
    kill -0 "$pid" 2>/dev/null || { echo "the program ended before its window appeared"; cat "$work/out.log"; exit 1; }
    sleep 0.2
done
[[ -n "$wid" ]] || { echo "no window appeared"; cat "$work/out.log"; kill "$pid"; exit 1; }

title=$(xdotool getwindowname "$wid")
want="Tarnwick 0.10, See where your disk space goes"
[[ "$title" == "$want" ]] || { echo "title is '$title', expected '$want'"; kill "$pid"; exit 1; }

sleep 2 # the scan of the small folder and a few frames
import -window root "$work/shot.png"
colours=$(convert "$work/shot.png" -crop 1100x740+0+0 +repage -format %k info:)
echo "screenshot: $colours colours"
if (( colours < 8 )); then
    echo "the window looks blank"
    kill "$pid"
    exit 1
fi
[[ -n "${TWK_SMOKE_SHOT:-}" ]] && cp "$work/shot.png" "$TWK_SMOKE_SHOT"

# The chart: the middle of the central panel shows the ring colours, each over a real area.
# Counting only colours that cover 400 pixels or more leaves out the many shades that the
# anti-aliasing of text gives; a progress screen or an empty panel has three or four.
chart=$(convert "$work/shot.png" -crop 300x300+400+200 +repage -format %c histogram:info: |
    awk '$1 + 0 >= 400' | wc -l)
echo "chart region: $chart colours of 400 pixels or more"
if (( chart < 8 )); then
    echo "no chart in the middle of the window"
    kill "$pid"
    exit 1
fi

"$xclose" "$wid"
status=0
for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
if kill -0 "$pid" 2>/dev/null; then
    echo "the window did not close"
    kill -9 "$pid"
    exit 1
fi
wait "$pid" || status=$?
[[ $status -eq 0 ]] || { echo "exit status $status"; cat "$work/out.log"; exit 1; }
echo "ok"
