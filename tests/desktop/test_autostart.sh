#!/usr/bin/env bash
# Starting at login, on a temporary home: `kirimo-launch --autostart on` writes the
# session's autostart entry, which desktop-file-validate accepts and which, started as a
# session starts it (GLib's own reading of desktop entries), runs the launcher and so
# the program in the launcher's folder; `--autostart off` removes it. The launcher lies in
# a folder whose name needs quoting in an Exec key (no "%": GLib looks for the program
# before it reads "%%" as "%"). Usage: test_autostart.sh LAUNCHER
set -euo pipefail
LAUNCHER=$(readlink -f "$1")
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in desktop-file-validate python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

WORK=$(mktemp -d --tmpdir kirimo-autostart-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
BIN="$WORK/my \$apps \"and\" \\ more"
mkdir -p "$BIN" "$WORK/home"
cp "$LAUNCHER" "$BIN/kirimo-launch"
# The program the launcher starts, as a stand-in: it tells where it ran and with what.
cat >"$BIN/kirimo" <<'STUB'
#!/bin/sh
pwd >"$KIRIMO_TEST_RAN.tmp"
echo "$#" >>"$KIRIMO_TEST_RAN.tmp"
mv "$KIRIMO_TEST_RAN.tmp" "$KIRIMO_TEST_RAN"
STUB
chmod +x "$BIN/kirimo" "$BIN/kirimo-launch"

# start ENTRY : starts the entry as a session does, and waits for the stand-in to run.
start() {
  rm -f "$WORK/ran"
  KIRIMO_TEST_RAN="$WORK/ran" /usr/bin/python3 - "$1" <<'PY'
import sys
import gi
gi.require_version('Gio', '2.0')
from gi.repository import Gio
info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
assert info is not None, 'GLib does not read the entry'
assert info.get_boolean('X-GNOME-Autostart-enabled'), 'not enabled'
assert info.launch([], None), 'not started'
PY
  for _ in $(seq 100); do [ -e "$WORK/ran" ] && return 0; sleep 0.1; done
  fail "the autostart entry did not start the launcher"
}

for config in default "$WORK/config dir"; do
  if [ "$config" = default ]; then
    unset XDG_CONFIG_HOME
    entry="$WORK/home/.config/autostart/org.kirimo.kirimo.desktop"
  else
    export XDG_CONFIG_HOME=$config
    entry="$config/autostart/org.kirimo.kirimo.desktop"
  fi
  export HOME="$WORK/home"
  unset XDG_DATA_HOME

  [ ! -e "$entry" ] || fail "an autostart entry before the user chose it"
  "$BIN/kirimo-launch" --autostart on >/dev/null
  [ -f "$entry" ] || fail "no autostart entry at $entry"
  report=$(desktop-file-validate "$entry" 2>&1) || { echo "$report"; fail "desktop-file-validate"; }
  [ -z "$report" ] || { echo "$report"; fail "desktop-file-validate warns"; }
  [ -z "$(find "$(dirname "$entry")" -name '.*')" ] || fail "a temporary file was left beside the entry"
  start "$entry"
  [ "$(sed -n 1p "$WORK/ran")" = "$HOME/.local/share/kirimo" ] ||
    fail "the program ran in $(sed -n 1p "$WORK/ran"), not in the launcher's folder"
  [ "$(sed -n 2p "$WORK/ran")" = 0 ] || fail "the program was given arguments"

  # Turned on again it stays one entry; off removes it, and off again is no error.
  "$BIN/kirimo-launch" --autostart on >/dev/null
  [ "$(find "$(dirname "$entry")" -type f | wc -l)" = 1 ] || fail "more than one file in the autostart folder"
  "$BIN/kirimo-launch" --autostart off >/dev/null
  [ ! -e "$entry" ] || fail "the autostart entry is still there after off"
  "$BIN/kirimo-launch" --autostart off >/dev/null || fail "off without an entry failed"
  echo "autostart ($config): written, valid, starts the launcher, removed"
done

for bad in "--autostart" "--autostart maybe" "--autostart on extra"; do
  # shellcheck disable=SC2086 # the words are the arguments
  if "$BIN/kirimo-launch" $bad 2>/dev/null; then fail "kirimo-launch $bad was taken"; else
    [ $? = 2 ] || fail "kirimo-launch $bad: exit status not 2"
  fi
done
echo "1 passed, 0 failed"
