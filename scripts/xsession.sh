#!/usr/bin/env bash
# A private X session for the tests, the start command and the benchmark: a virtual X
# server (Xvfb) on a display number of its own choosing (-displayfd, so two sessions
# starting at once never race for one), a session bus of its own that activates nothing,
# and on request the openbox window manager and the accessibility bus. The server does
# not reset when its last client goes (-noreset), so a program starting at that moment
# can still connect. Everything started here is stopped by its process id, together with
# whatever it started in turn.
#
# As a command:
#   xsession.sh [OPTIONS] -- COMMAND [ARGS...]
#       runs COMMAND in the session, then stops the session; exits with COMMAND's status.
#   xsession.sh [OPTIONS]
#       prints the session's variables (DISPLAY=..., DBUS_SESSION_BUS_ADDRESS=...), one
#       a line, then an empty line, and holds the session until its standard input ends
#       or it gets SIGTERM. tests/e2e/desktop.py drives it this way.
# Sourced:
#   source scripts/xsession.sh
#   xsession_start [OPTIONS]   exports DISPLAY and DBUS_SESSION_BUS_ADDRESS; false
#                              (with a message) when something did not start
#   xsession_stop              stops everything xsession_start started; safe to repeat
#
# OPTIONS:
#   --wm            the openbox window manager, waited for until it manages the screen
#   --a11y          the accessibility bus (at-spi2-core) and its registry
#   --screen WxHxD  the screen (default 1280x800x24)
#   --dpi N         the resolution the X server reports
#
# The functions work under `set -euo pipefail` as well as without it.
# The variables of the calling environment (HOME, XDG_RUNTIME_DIR...) pass to every
# process started, so a caller that wants them private sets them first.

# Sourcing the file again leaves a running session's bookkeeping alone.
[ -n "${XSESSION_PIDS+set}" ] || XSESSION_PIDS=()
XSESSION_DIR=${XSESSION_DIR:-}

_xsession_log() { printf 'xsession: %s\n' "$*" >&2; }

# _xsession_until SECONDS COMMAND... : polls COMMAND every 50 ms; false when time runs out.
_xsession_until() {
  local end=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.05
  done
}

# _xsession_tree PID : PID and every living descendant of it, children after parents.
_xsession_tree() {
  local child
  echo "$1"
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    _xsession_tree "$child"
  done
}

_xsession_bus_config() {
  cat <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
}

_xsession_wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }

_xsession_a11y_ready() {
  local address
  address=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress) || return 1
  address=${address//[[:space:]]/}
  [ -n "$address" ] || return 1
  dbus-send --bus="$address" --print-reply --dest=org.a11y.atspi.Registry \
    /org/a11y/atspi/accessible/root org.freedesktop.DBus.Properties.Get \
    string:org.a11y.atspi.Accessible string:ChildCount
}

xsession_start() {
  local wm=0 a11y=0 screen=1280x800x24 dpi=() number
  while [ $# -gt 0 ]; do
    case $1 in
      --wm) wm=1 ;;
      --a11y) a11y=1 ;;
      --screen) screen=$2; shift ;;
      --dpi) dpi=(-dpi "$2"); shift ;;
      *) _xsession_log "unknown option $1"; return 2 ;;
    esac
    shift
  done
  XSESSION_DIR=$(mktemp -d --tmpdir kirimo-xsession-XXXXXX) || return 1

  Xvfb -displayfd 3 -screen 0 "$screen" "${dpi[@]}" -nolisten tcp -noreset \
    3>"$XSESSION_DIR/display" >"$XSESSION_DIR/xvfb.log" 2>&1 &
  XSESSION_PIDS+=($!)
  if ! _xsession_until 20 grep -q '^[0-9]' "$XSESSION_DIR/display"; then
    _xsession_log "Xvfb did not start: $(cat "$XSESSION_DIR/xvfb.log")"
    return 1
  fi
  number=$(head -n 1 "$XSESSION_DIR/display")
  export DISPLAY=":$number"
  unset WAYLAND_DISPLAY

  # Without a session bus libdbus would start one per display through dbus-launch, a
  # process that outlives the session.
  _xsession_bus_config "$XSESSION_DIR" >"$XSESSION_DIR/bus.conf"
  dbus-daemon --config-file="$XSESSION_DIR/bus.conf" --nofork --nopidfile --print-address=4 \
    4>"$XSESSION_DIR/bus" >/dev/null 2>"$XSESSION_DIR/bus.log" &
  XSESSION_PIDS+=($!)
  if ! _xsession_until 20 grep -q '^unix:' "$XSESSION_DIR/bus"; then
    _xsession_log "the session bus did not start: $(cat "$XSESSION_DIR/bus.log")"
    return 1
  fi
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$XSESSION_DIR/bus")
  export DBUS_SESSION_BUS_ADDRESS

  if [ "$wm" = 1 ]; then
    openbox --sm-disable >"$XSESSION_DIR/openbox.log" 2>&1 &
    XSESSION_PIDS+=($!)
    if ! _xsession_until 20 _xsession_wm_ready; then
      _xsession_log "openbox did not start: $(cat "$XSESSION_DIR/openbox.log")"
      return 1
    fi
  fi

  if [ "$a11y" = 1 ]; then
    # Programs find the accessibility bus through the session bus, as on a desktop.
    /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 >"$XSESSION_DIR/a11y.log" 2>&1 &
    XSESSION_PIDS+=($!)
    if ! _xsession_until 30 _xsession_a11y_ready; then
      _xsession_log "the accessibility bus did not start: $(cat "$XSESSION_DIR/a11y.log")"
      return 1
    fi
  fi
  return 0
}

# _xsession_alive PID : true while PID runs (a process that ended but was not yet reaped
# counts as ended).
_xsession_alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat:0:1}" != Z ]
}

_xsession_all_ended() {
  local pid
  for pid in "$@"; do
    if _xsession_alive "$pid"; then return 1; fi
  done
  return 0
}

xsession_stop() {
  local i pid pids=() sig
  for ((i = ${#XSESSION_PIDS[@]} - 1; i >= 0; i--)); do
    mapfile -t -O "${#pids[@]}" pids < <(_xsession_tree "${XSESSION_PIDS[i]}")
  done
  for sig in TERM KILL; do
    _xsession_all_ended "${pids[@]}" && break
    for pid in "${pids[@]}"; do kill "-$sig" "$pid" 2>/dev/null || true; done
    _xsession_until 3 _xsession_all_ended "${pids[@]}" || true
  done
  for pid in "${XSESSION_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  XSESSION_PIDS=()
  if [ -n "$XSESSION_DIR" ]; then rm -rf "$XSESSION_DIR"; fi
  XSESSION_DIR=
  return 0
}

_xsession_main() {
  local options=() rc
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    options+=("$1")
    shift
  done
  [ $# -gt 0 ] && shift
  trap xsession_stop EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
  xsession_start "${options[@]}" || exit 1
  if [ $# -eq 0 ]; then
    printf 'DISPLAY=%s\nDBUS_SESSION_BUS_ADDRESS=%s\n\n' "$DISPLAY" "$DBUS_SESSION_BUS_ADDRESS"
    cat >/dev/null 0<&0 &
  else
    "$@" 0<&0 &
  fi
  # Waiting on a child in the background lets a signal's trap run at once.
  XSESSION_PIDS+=($!)
  wait "$!"
  rc=$?
  exit "$rc"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  _xsession_main "$@"
fi
