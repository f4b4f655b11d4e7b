#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb picks a free display) with the openbox
# window manager, then stops both by process id. Used by the tests of the real program.
set -uo pipefail
# A session bus of the test's own, which dbus-run-session stops when the test ends, so
# the program never has to start one of its own.
if [ -z "${KIRIMO_TEST_BUS:-}" ] && command -v dbus-run-session >/dev/null; then
  KIRIMO_TEST_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
if [ ! -s "$work/display" ]; then
  echo "with-xvfb: Xvfb did not start" >&2
  kill "$xvfb" 2>/dev/null
  rm -rf "$work"
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
for _ in $(seq 200); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.05; done
"$@"
rc=$?
kill "$wm" "$xvfb" 2>/dev/null
wait "$wm" "$xvfb" 2>/dev/null
rm -rf "$work"
exit $rc
