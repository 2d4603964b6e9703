#!/usr/bin/env bash
# Smoke test of the real program under Xvfb with Mesa's software renderer, in two runs on a
# generated folder:
#   1. started with the folder: the window's title and class, a screenshot that is not blank
#      and shows the chart, then the window is closed and the exit status checked;
#   2. started on the home page with the folder in its recent list: a click on its RECENT row
#      scans it and the chart appears;
#   3. started with --compare on the folder and a changed copy: the comparison chart appears;
#   4. started on a folder that holds copies: a click on the top bar's Duplicates toggle opens
#      the Duplicates panel, which lists the copies with the one to keep marked.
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
# An empty shader cache of its own: every run meets Mesa's slow first frame, as a new machine does.
export MESA_SHADER_CACHE_DIR="$work/mesa-cache"
# An update check, should this build start one, meets a closed port on this machine.
export TARNWICK_UPDATE_URL="http://127.0.0.1:9"
# Mesa and the window system keep allocations to the end of the process; they are not ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

folder="$work/folder"
for d in alpha beta gamma delta; do
    mkdir -p "$folder/$d/inner"
    for i in 1 2 3; do head -c $((RANDOM * i + 1000)) /dev/urandom > "$folder/$d/f$i.bin"; done
    head -c 20000 /dev/urandom > "$folder/$d/inner/deep.bin"
done

limit=60 # seconds for each wait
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
    local end=$((SECONDS + limit))
    while (( SECONDS < end )); do
        wid=$(xdotool search --name '^Tarnwick ' 2>/dev/null | head -n1 || true)
        [[ -n "$wid" ]] && return 0
        kill -0 "$pid" 2>/dev/null || fail "the program ended before its window appeared"
        sleep 0.2
    done
    fail "no window appeared"
}

shot() { # shot FILE: the screen as it is now
    import -window root "$1"
}

colours_of() { # colours_of SHOT: distinct colours in the window's area
    convert "$1" -crop 1100x740+0+0 +repage -format %k info:
}

chart_colours() { # chart_colours SHOT: ring colours in the middle of the central panel
    # Counting only colours that cover 400 pixels or more leaves out the many shades that the
    # anti-aliasing of text gives; a progress screen or an empty panel has three or four.
    convert "$1" -crop 300x300+400+200 +repage -format %c histogram:info: |
        awk '$1 + 0 >= 400' | wc -l
}

# The first frame of a new process can take many seconds (Mesa compiles its shaders on first
# use, slowly under the sanitizers), so each check polls the screen up to a generous limit.
wait_for_paint() { # wait_for_paint SHOT
    local n=0 end=$((SECONDS + limit))
    while (( SECONDS < end )); do
        shot "$1"
        n=$(colours_of "$1")
        (( n >= 8 )) && { echo "screenshot: $n colours"; return 0; }
        sleep 0.5
    done
    fail "the window looks blank ($n colours after $limit s)"
}

wait_for_chart() { # wait_for_chart SHOT
    local n=0 end=$((SECONDS + limit))
    while (( SECONDS < end )); do
        shot "$1"
        n=$(chart_colours "$1")
        (( n >= 8 )) && { echo "chart region: $n colours of 400 pixels or more"; return 0; }
        sleep 0.5
    done
    fail "no chart in the middle of the window ($n colours after $limit s)"
}

# The comparison chart draws few colours, but its three kinds exactly: only in A, only in B and
# differs, each over 400 pixels or more.
wait_for_compare_chart() { # wait_for_compare_chart SHOT
    local n=0 end=$((SECONDS + limit))
    while (( SECONDS < end )); do
        shot "$1"
        n=$(convert "$1" -crop 500x500+450+100 +repage -format %c histogram:info: |
            awk '$1 + 0 >= 400' | grep -cE 'srgb\((74,136,222|86,188,122|222,86,86)\)' || true)
        (( n == 3 )) && { echo "comparison chart: all three kinds shown"; return 0; }
        sleep 0.5
    done
    fail "no comparison chart in the middle of the window ($n of 3 kinds after $limit s)"
}

click_at() { # click_at X Y: a move, a pause, a press and a release, as a hand does
    xdotool mousemove "$1" "$2"
    sleep 0.3
    xdotool mousedown 1
    sleep 0.15
    xdotool mouseup 1
}

close_and_check() {
    "$xclose" "$wid"
    local end=$((SECONDS + limit))
    while (( SECONDS < end )); do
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
# The class a dock ties the window to its launcher by is the program's name, not the title.
class=$(xprop -id "$wid" WM_CLASS 2>/dev/null || true)
[[ "$class" == 'WM_CLASS(STRING) = "tarnwick", "tarnwick"' ]] ||
    fail "window class is '$class', expected tarnwick"
wait_for_paint "$work/shot.png"
wait_for_chart "$work/shot.png"
[[ -n "${TWK_SMOKE_SHOT:-}" ]] && cp "$work/shot.png" "$TWK_SMOKE_SHOT"
close_and_check

# 2. The home page, and a click on the folder's RECENT row. The row is 300 points wide and
# centred in the central panel, at a height fixed by the 740-point window. The central panel
# starts right of the drive list, which is there only when the machine lists a drive (in a
# minimal chroot it lists none): the drive list's place then shows the central panel's colour.
export XDG_DATA_HOME="$work/data2"
mkdir -p "$XDG_DATA_HOME/Tarnwick"
printf '%s' "$folder" > "$XDG_DATA_HOME/Tarnwick/recent.txt"
start
wait_for_paint "$work/home.png"
(( $(chart_colours "$work/home.png") < 8 )) || fail "a chart on the home page"
pixel() { convert "$work/home.png" -format "%[pixel:p{$1,$2}]" info:; }
if [[ $(pixel 127 600) == "$(pixel 1050 600)" ]]; then
    centre=550 # no drive list: the central panel spans the window
else
    centre=677 # beside the drive list, 254 points wide
fi
echo "home page: the central column is centred at x=$centre"
# Left of the row's middle: its right end holds the button that forgets the entry.
click_at $((centre - 100)) 528
wait_for_chart "$work/after.png"
close_and_check

# 3. A comparison of the folder with a copy in which files were removed, grown and added.
other="$work/other"
cp -r "$folder" "$other"
rm -r "$other/alpha"
head -c 50000 /dev/urandom >> "$other/beta/f2.bin"
head -c 200000 /dev/urandom > "$other/gamma/added.bin"
export XDG_DATA_HOME="$work/data3"
start --compare "$folder" "$other"
wait_for_paint "$work/compare.png"
wait_for_compare_chart "$work/compare.png"
[[ -n "${TWK_SMOKE_COMPARE_SHOT:-}" ]] && cp "$work/compare.png" "$TWK_SMOKE_COMPARE_SHOT"
close_and_check

# 4. A folder with two sets of copies. The Duplicates toggle is the rightmost one of the top bar
# (the projects toggle is off by default); the panel then takes the window's right 430 points,
# in the side panels' colour, and lists the groups, each with its copy to keep marked "keep" in
# green (anti-aliased: the pixels of a strong green are counted).
copies="$work/copies"
cp -r "$folder" "$copies"
head -c 1500000 /dev/urandom > "$copies/alpha/big.bin"
cp "$copies/alpha/big.bin" "$copies/beta/big.bin"
cp "$copies/alpha/big.bin" "$copies/gamma/big.bin"
head -c 1200000 /dev/urandom > "$copies/alpha/inner/movie.bin"
cp "$copies/alpha/inner/movie.bin" "$copies/delta/movie.bin"
keep_pixels() { # keep_pixels SHOT: pixels of the keep mark's green in the panel's list
    convert "$1" -crop 420x520+672+180 +repage -format %c histogram:info: |
        awk -F'[(,)]' '{ r = $2 + 0; g = $3 + 0; b = $4 + 0
                         if (g >= 150 && g - r >= 70 && g - b >= 45) n += $1 }
                       END { print n + 0 }'
}
panel_open() { # panel_open SHOT: the window's right edge has the side panels' colour
    [[ $(convert "$1" -format "%[pixel:p{1080,650}]" info:) == \
       $(convert "$1" -format "%[pixel:p{100,650}]" info:) ]]
}
export XDG_DATA_HOME="$work/data4"
start "$copies"
wait_for_paint "$work/copies.png"
wait_for_chart "$work/copies.png"
panel_open "$work/copies.png" && fail "a side panel on the right before the click"
click_at 1056 26
n=0
end=$((SECONDS + limit))
while (( SECONDS < end )); do
    shot "$work/dups.png"
    n=0
    panel_open "$work/dups.png" && n=$(keep_pixels "$work/dups.png")
    (( n >= 8 )) && break
    sleep 0.5
done
(( n >= 8 )) || fail "no duplicate groups in the panel ($n pixels of the keep mark after $limit s)"
echo "duplicates panel: its keep marks cover $n pixels"
[[ -n "${TWK_SMOKE_DUPS_SHOT:-}" ]] && cp "$work/dups.png" "$TWK_SMOKE_DUPS_SHOT"
close_and_check
echo "ok"
