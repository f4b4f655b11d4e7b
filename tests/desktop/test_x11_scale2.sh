#!/usr/bin/env bash
# The real program ($1) on a dense screen: under Xvfb and openbox, at scale factor 2 set
# three ways (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS, and Xft.dpi 192 as a desktop
# sets it), the main window is twice its logical size and stays fixed, its frame offers
# no minimize or maximize, its icon carries pictures up to 128 pixels, and it closes
# normally, writing todo.dat. Positions in ini.dat are twips of the logical screen: a
# window kept at 1500, 1500 twips (100, 100 logical pixels) opens with its frame at 200,
# 200 device pixels and is saved at 1500, 1500 again. The first start shows three entries. With
# KIRIMO_SCREENSHOT=FILE it saves that window, frame included (docs/main-window-scale2.png).
set -euo pipefail
PROGRAM=$(readlink -f "$1")
# shellcheck source=../../scripts/xsession.sh
source "$(dirname "$0")/../../scripts/xsession.sh"

WORK=$(mktemp -d --tmpdir kirimo-x11-XXXXXX)
APP_PID=
cleanup() {
  if [ -n "$APP_PID" ]; then kill -9 "$APP_PID" 2>/dev/null || true; fi
  xsession_stop
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL [$VARIANT]: $*" >&2
  exit 1
}

VARIANT=session
xsession_start --wm --screen 1280x800x24 || fail "the private X session did not start"
export QT_QPA_PLATFORM=xcb
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR QT_FONT_DPI

# Logical client size: 3270 × 3675 twips.
WANT_W=$((2 * ((2 * 3270 + 15) / 30)))
WANT_H=$((2 * ((2 * 3675 + 15) / 30)))

# seed_entries FILE : an entry file with three entries, due in 2029, and 98 free slots
# (written by the tests' record builder, tests/e2e/records.py).
seed_entries() {
  PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$(dirname "$0")/../e2e" python3 - "$1" <<'PY'
import sys
from records import record, todo_file
titles = ['買い物', '歯医者の予約', '請求書を送る']
with open(sys.argv[1], 'wb') as f:
    f.write(todo_file(*(record(t, due=47119.0, priority=k + 1) for k, t in enumerate(titles))))
PY
}

# check VARIANT ENV... : one start of the program with the given environment.
check() {
  VARIANT=$1
  shift
  local dir=$WORK/$VARIANT win='' geo hints mwm
  mkdir -p "$dir"
  [ "$VARIANT" = QT_SCALE_FACTOR ] && seed_entries "$dir/todo.dat"
  # MainLeft 1500, EntryLeft 0, MainTop 1500, EntryTop 0, OnTop 0
  printf '\xdc\x05\x00\x00\xdc\x05\x00\x00\x00\x00' >"$dir/ini.dat"
  (cd "$dir" && exec env "$@" "$PROGRAM") >"$WORK/app.log" 2>&1 &
  APP_PID=$!
  for _ in $(seq 100); do
    win=$(xdotool search --onlyvisible --name '^KIRIMO$' 2>/dev/null | head -n 1) || true
    [ -n "$win" ] && break
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$win" ] || { cat "$WORK/app.log"; fail "no window KIRIMO appeared"; }
  # The window manager has framed it once _NET_FRAME_EXTENTS is set.
  for _ in $(seq 100); do
    xprop -id "$win" _NET_FRAME_EXTENTS | grep -q '= ' && break
    sleep 0.1
  done
  xprop -id "$win" _NET_FRAME_EXTENTS | grep -q '= ' || fail "the window manager did not frame the window"

  geo=$(xwininfo -id "$win")
  local w h
  w=$(echo "$geo" | sed -n 's/^ *Width: //p')
  h=$(echo "$geo" | sed -n 's/^ *Height: //p')
  [ "$w×$h" = "$WANT_W×$WANT_H" ] || fail "window is $w×$h device pixels, want $WANT_W×$WANT_H"

  hints=$(xprop -id "$win" WM_NORMAL_HINTS)
  if ! echo "$hints" | grep -q "minimum size: $WANT_W by $WANT_H" ||
    ! echo "$hints" | grep -q "maximum size: $WANT_W by $WANT_H"; then
    echo "$hints"
    fail "window is not fixed in size"
  fi

  # _MOTIF_WM_HINTS = flags, functions, decorations, ...: functions 8 minimize, 16
  # maximize, 32 close; decorations 32 minimize, 64 maximize.
  mwm=$(xprop -id "$win" _MOTIF_WM_HINTS | sed -n 's/.*= //p' | tr -d ' ')
  [ -n "$mwm" ] || fail "no _MOTIF_WM_HINTS"
  local flags funcs decor
  IFS=, read -r flags funcs decor _ <<<"$mwm"
  ((flags & 1)) && ((funcs & 0x18)) && fail "_MOTIF_WM_HINTS allows minimize or maximize: $mwm"
  ((flags & 1)) && ! ((funcs & 0x20)) && fail "_MOTIF_WM_HINTS does not allow close: $mwm"
  ((flags & 2)) && ((decor & 0x60)) && fail "_MOTIF_WM_HINTS asks for minimize or maximize buttons: $mwm"
  if xprop -id "$win" _NET_WM_ALLOWED_ACTIONS | grep -Eq 'MAXIMIZE|RESIZE'; then
    fail "the window manager lets the window be maximized or resized"
  fi

  local icons
  icons=$(xprop -id "$win" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' ')
  for n in 32 64 96 128; do
    echo "$icons" | grep -q "Icon ($n x $n)" || fail "_NET_WM_ICON has no ${n}×${n} picture: $icons"
  done

  # The frame's top-left corner, in device pixels.
  local ax ay ext fl fr ft fb
  ax=$(echo "$geo" | sed -n 's/^ *Absolute upper-left X: *//p')
  ay=$(echo "$geo" | sed -n 's/^ *Absolute upper-left Y: *//p')
  ext=$(xprop -id "$win" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ' ')
  IFS=, read -r fl fr ft fb <<<"$ext"
  [ "$((ax - fl)),$((ay - ft))" = "200,200" ] ||
    fail "frame placed at $((ax - fl)),$((ay - ft)) device pixels for 1500, 1500 twips, want 200,200"

  if [ "$VARIANT" = QT_SCALE_FACTOR ] && [ -n "${KIRIMO_SCREENSHOT:-}" ]; then
    import -window root -crop "$((w + fl + fr))x$((h + ft + fb))+$((ax - fl))+$((ay - ft))" \
      +repage "$KIRIMO_SCREENSHOT"
    echo "screenshot: $KIRIMO_SCREENSHOT"
  fi

  wmctrl -i -c "$win"
  for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$APP_PID" 2>/dev/null && fail "the program did not end when its window was closed"
  wait "$APP_PID" || fail "the program ended with status $?"
  APP_PID=
  [ "$(stat -c %s "$dir/todo.dat")" -eq 30300 ] || fail "todo.dat was not written on close"

  local left top
  left=$(od -An -t d2 -j 0 -N 2 "$dir/ini.dat" | tr -d ' ')
  top=$(od -An -t d2 -j 4 -N 2 "$dir/ini.dat" | tr -d ' ')
  [ "$left,$top" = "1500,1500" ] || fail "ini.dat holds $left, $top twips after the close, want 1500, 1500"
  echo "[$VARIANT] window $w×$h at 200,200 for 1500, 1500 twips, saved as $left, $top; _MOTIF_WM_HINTS $mwm; icons: $icons"
}

check QT_SCALE_FACTOR QT_SCALE_FACTOR=2
check QT_SCREEN_SCALE_FACTORS QT_SCREEN_SCALE_FACTORS=2
echo 'Xft.dpi: 192' | xrdb -merge
check Xft.dpi
echo "x11 scale-2 checks passed"
