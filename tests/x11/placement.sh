#!/usr/bin/env bash
# The main window on a real X server with a window manager (Xvfb and openbox): it opens
# with its outer frame where "ini.dat" says, comes back to the same place after a restart
# (no drift by the size of the frame), is moved onto the screen from a place off it, and
# _NET_WM_STATE_ABOVE follows a double-click on the strip around the list and survives a
# restart. Exit 77 (skipped) where the X tools are missing.
#   placement.sh PATH-TO-KIRIMO
set -euo pipefail
PROGRAM=$(realpath "$1")
# shellcheck source=../../scripts/xsession.sh
source "$(dirname "$0")/../../scripts/xsession.sh"

for tool in Xvfb openbox xprop xwininfo xdotool wmctrl od; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

WORK=$(mktemp -d)
APP_PID=
stop() {
  if [ -n "$APP_PID" ]; then
    kill "$APP_PID" 2>/dev/null || true
    wait "$APP_PID" 2>/dev/null || true
  fi
  xsession_stop
  rm -rf "$WORK"
}
trap stop EXIT
unset WAYLAND_DISPLAY
export XDG_RUNTIME_DIR=$WORK/runtime HOME=$WORK/home
mkdir -m 700 "$XDG_RUNTIME_DIR" "$HOME" "$WORK/run"

fail() { echo "FAIL: $*" >&2; exit 1; }
# until_true SECONDS COMMAND... : polls COMMAND every 50 ms; false when time runs out.
until_true() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.05
  done
}

# A private server on a 1280 × 800 screen with the window manager.
xsession_start --wm --screen 1280x800x24 || fail "the private X session did not start"

# ini_write BYTES : BYTES written with printf's escapes (\xNN), as printf's format.
# shellcheck disable=SC2059
ini_write() { printf "$1" >"$WORK/run/ini.dat"; }
ini_hex() { od -An -v -tx1 "$WORK/run/ini.dat" | tr -d ' \n'; }

WIN=
window_up() {
  WIN=$(xdotool search --onlyvisible --name '^KIRIMO$' 2>/dev/null | head -n 1)
  [ -n "$WIN" ] && xprop -id "$WIN" _NET_FRAME_EXTENTS | grep -q '='
}
start() {
  (cd "$WORK/run" && QT_QPA_PLATFORM=xcb exec "$PROGRAM") >"$WORK/app.log" 2>&1 &
  APP_PID=$!
  until_true 15 window_up || fail "the main window did not appear"
}
close() {
  wmctrl -i -c "$WIN"
  until_true 15 sh -c "! kill -0 $APP_PID 2>/dev/null" || fail "the program did not end"
  wait "$APP_PID" || fail "the program ended with $?"
  APP_PID=
}
# The outer frame's top-left: the client's place less the frame extents.
frame() {
  local x y extents left top
  x=$(xwininfo -id "$WIN" 2>/dev/null | awk '/Absolute upper-left X/{print $4}')
  y=$(xwininfo -id "$WIN" 2>/dev/null | awk '/Absolute upper-left Y/{print $4}')
  extents=$(xprop -id "$WIN" _NET_FRAME_EXTENTS 2>/dev/null | grep '=' | sed 's/.*= //; s/,//g')
  if [ -z "$x" ] || [ -z "$y" ] || [ -z "$extents" ]; then
    echo "unknown"
    return
  fi
  read -r left _ top _ <<<"$extents"
  echo "$((x - left)),$((y - top))"
}
frame_is() { [ "$(frame)" = "$1" ]; }
frame_window() { xwininfo -tree -id "$WIN" | awk '/Parent window id/{print $4}'; }
frame_size() {
  local f
  f=$(frame_window)
  echo "$(xwininfo -id "$f" | awk '/Width/{print $2}')x$(xwininfo -id "$f" | awk '/Height/{print $2}')"
}
above() { xprop -id "$WIN" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }
not_above() { ! above; }
expect_frame() {
  local at
  at=$(frame)
  [ "$at" = "$1" ] || fail "$2: frame at $at, expected $1"
  echo "ok   $2: frame at $at ($(xprop -id "$WIN" _NET_WM_STATE | sed 's/.*= *//; s/.*not found.*/no state/'))"
}
expect_ini() {
  [ "$(ini_hex)" = "$1" ] || fail "$2: ini.dat holds $(ini_hex), expected $1"
  echo "ok   $2: ini.dat $1"
}
# A double-click on the strip at the client's (3, 3); the window neither moves nor is
# re-framed (a frame window of its own would mean it was unmapped and mapped again).
toggle() {
  local at before
  at=$(frame)
  before=$(frame_window)
  xdotool mousemove --window "$WIN" 3 3 click --repeat 2 --delay 80 1
  until_true 5 "$1" || fail "after a double-click _NET_WM_STATE is $(xprop -id "$WIN" _NET_WM_STATE)"
  [ "$(frame)" = "$at" ] || fail "the toggle moved the window from $at to $(frame)"
  [ "$(frame_window)" = "$before" ] || fail "the toggle re-mapped the window"
  echo "ok   double-click: $(xprop -id "$WIN" _NET_WM_STATE)"
}

# First run in an empty folder: the top-left corner, frame included; all zero written.
start
expect_frame 0,0 "first run"
not_above || fail "first run: on top"
close
expect_ini 00000000000000000000 "first run"

# 58 02 F0 00 E0 01 00 00 FF FF, and bytes past offset 10: frame at 600, 480 twips (40, 32
# pixels), on top from the start.
ini_write '\x58\x02\xf0\x00\xe0\x01\x00\x00\xff\xfftail'
start
expect_frame 40,32 "saved place"
above || fail "OnTop -1 did not put the window on top at start"
echo "     frame size $(frame_size), $(xprop -id "$WIN" _NET_FRAME_EXTENTS)"
toggle not_above
toggle above
toggle not_above
# The user moves it to 300, 200 (the window manager moves the frame there).
wmctrl -i -r "$WIN" -e 0,300,200,-1,-1
until_true 5 frame_is 300,200 || fail "the window manager did not move the window"
expect_frame 300,200 "moved by the user"
close
# 4500 = 0x1194, 3000 = 0x0BB8; the entry dialog's 240, 0 come back as read.
expect_ini "9411f000b80b00000000$(printf tail | od -An -tx1 | tr -d ' \n')" "after moving and three toggles"

# Restart: the same place, no drift; toggled on, which the next start keeps.
start
expect_frame 300,200 "restart"
not_above || fail "restart: on top although OnTop is 0"
toggle above
close
expect_ini 9411f000b80b0000ffff7461696c "toggled on"
start
expect_frame 300,200 "second restart"
above || fail "second restart: on top was not kept"
close
expect_ini 9411f000b80b0000ffff7461696c "closed untouched"

# A place off every screen (a monitor since removed): 32767, 32767 twips is moved onto the
# 1280 × 800 screen, wholly.
ini_write '\xff\x7f\x00\x00\xff\x7f\x00\x00\x00\x00'
start
at=$(frame)
size=$(frame_size)
x=${at%,*} y=${at#*,} w=${size%x*} h=${size#*x}
if [ "$x" -lt 0 ] || [ "$y" -lt 0 ] || [ $((x + w)) -gt 1280 ] || [ $((y + h)) -gt 800 ]; then
  fail "off-screen place: frame $size at $at is not on the 1280 × 800 screen"
fi
echo "ok   off-screen place: frame $size at $at"
close
