#!/usr/bin/env bash
# Builds the program and starts it in the current folder, where it keeps its files.
# Without a display it starts it under a private X server and saves a screenshot.
set -euo pipefail
source "$(dirname "$0")/common.sh"
need_packages "$ROOT/scripts/packages-build.txt"
build "$ROOT/build" -DKIRIMO_TESTS=OFF
PROGRAM="$ROOT/build/app/kirimo"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$PROGRAM"
fi

need_packages "$ROOT/scripts/packages-headless.txt"
# shellcheck source=xsession.sh
source "$ROOT/scripts/xsession.sh"
trap xsession_stop EXIT
xsession_start --wm
QT_QPA_PLATFORM=xcb "$PROGRAM" &
APP_PID=$!
# The window is on the screen once the window manager has framed it (_NET_FRAME_EXTENTS),
# and painted once two screenshots in a row agree.
framed() {
  local win
  win=$(wmctrl -l 2>/dev/null | awk '$NF == "KIRIMO" { print $1; exit }')
  [ -n "$win" ] && xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='
}
for _ in $(seq 100); do
  framed && break
  sleep 0.1
done
SHOT=${KIRIMO_SCREENSHOT:-$(mktemp --tmpdir kirimo-XXXXXX.png)}
import -window root "$SHOT"
for _ in $(seq 20); do
  import -window root "$SHOT.new.png"
  if cmp -s "$SHOT" "$SHOT.new.png"; then break; fi
  mv "$SHOT.new.png" "$SHOT"
done
rm -f "$SHOT.new.png"
echo "No display here: the program ran on a virtual X server. Screenshot: $SHOT"
wmctrl -c KIRIMO || kill "$APP_PID"
wait "$APP_PID" || true
