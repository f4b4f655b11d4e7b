#!/usr/bin/env bash
# A private X session for the tests, the start command and the benchmark: a virtual X
# server (Xvfb) on a display number of its own choosing (-displayfd, so two sessions
# starting at once never race for one), a session bus of its own that activates nothing,
# and on request a window manager and the accessibility bus. The server does
# not reset when its last client goes (-noreset), so a program starting at that moment
# can still connect. Everything started here is stopped by its process id, together with
# whatever it started in turn; a process id is signalled only while it names the process
# that was started under it (its start time in /proc/PID/stat is the one recorded), never
# a later process that was given the same number.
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
#   --wm [NAME]     a window manager: openbox (the default), xfwm4, kwin_x11 or mutter
#                   (as an X11 window and compositing manager), waited for until it
#                   stands: it names itself on the root window (_NET_SUPPORTING_WM_CHECK)
#                   and has framed a window mapped after that (openbox: until it has
#                   taken in the windows already there, its --startup command run)
#   --a11y          the accessibility bus (at-spi2-core) and its registry
#   --screen WxHxD  the screen (default 1280x800x24)
#   --dpi N         the resolution the X server reports
#
# The functions work under `set -euo pipefail` as well as without it.
# The variables of the calling environment (HOME, XDG_RUNTIME_DIR...) pass to every
# process started, so a caller that wants them private sets them first.

# Sourcing the file again leaves a running session's bookkeeping alone.
[ -n "${XSESSION_PIDS+set}" ] || XSESSION_PIDS=()
[ -n "${XSESSION_STARTS+set}" ] || XSESSION_STARTS=()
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

# _xsession_start_time PID : the process's start time (field 22 of /proc/PID/stat, in
# clock ticks since boot); false when there is no such process.
_xsession_start_time() {
  local stat fields
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  # The command name in parentheses may hold spaces: the fields after it start at 3.
  read -r -a fields <<<"${stat##*) }"
  [ -n "${fields[19]:-}" ] || return 1
  echo "${fields[19]}"
}

# _xsession_record PID : PID joins what xsession_stop stops, with its start time.
_xsession_record() {
  XSESSION_PIDS+=("$1")
  XSESSION_STARTS+=("$(_xsession_start_time "$1" || echo gone)")
}

# _xsession_tree PID START : "PID START" for PID and every living descendant of it,
# children after parents; nothing when PID no longer started at START.
_xsession_tree() {
  local child
  [ "$(_xsession_start_time "$1")" = "$2" ] || return 0
  echo "$1 $2"
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    _xsession_tree "$child" "$(_xsession_start_time "$child")"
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

# _xsession_wm_named : the root window's _NET_SUPPORTING_WM_CHECK names a window that
# names itself the same way, as a running EWMH window manager keeps it.
_xsession_wm_named() {
  local check own
  check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) || return 1
  check=${check##*# }
  [ "${check:0:2}" = 0x ] || return 1
  own=$(xprop -id "$check" _NET_SUPPORTING_WM_CHECK 2>/dev/null) || return 1
  [ "${own##*# }" = "$check" ]
}

# _xsession_framed TITLE : a window of this title is in the window manager's client list
# and has the frame it put around it (_NET_FRAME_EXTENTS).
_xsession_framed() {
  local list id extents
  list=$(wmctrl -l 2>/dev/null) || return 1
  id=$(awk -v t="$1" '$4 == t && NF == 4 { print $1; exit }' <<<"$list")
  [ -n "$id" ] || return 1
  extents=$(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null) || return 1
  [[ $extents == *" = "* ]]
}

# _xsession_unlisted TITLE : no window of this title is in the window manager's client list.
# (wmctrl fails on a client list that is empty or gone.)
_xsession_unlisted() {
  local list
  list=$(wmctrl -l 2>/dev/null) || return 0
  awk -v t="$1" '$4 == t { found = 1 } END { exit found }' <<<"$list"
}

# _xsession_start_wm NAME : starts the window manager and waits until it stands.
_xsession_start_wm() {
  local name=$1 probe pid
  local log="$XSESSION_DIR/$name.log"
  case $name in
    openbox)
      # openbox sets _NET_SUPPORTING_WM_CHECK before it has taken in the windows already
      # there, and a window mapped in between stays unmanaged until some other event
      # comes; its --startup command runs once it manages them all. (The command line is
      # split by openbox as a shell would: the folder's name is quoted.)
      openbox --sm-disable --startup "touch '$XSESSION_DIR/wm-ready'" >"$log" 2>&1 &
      _xsession_record $!
      if ! _xsession_until 20 test -e "$XSESSION_DIR/wm-ready"; then
        _xsession_log "openbox did not start: $(cat "$log")"
        return 1
      fi
      ;;
    xfwm4)
      # Its settings come from xfconfd, which the private bus does not start: the
      # defaults apply, the compositor included.
      xfwm4 --sm-client-disable >"$log" 2>&1 &
      _xsession_record $!
      ;;
    kwin_x11)
      # The frame is drawn by a decoration plugin (kwin-style-breeze); without one kwin
      # draws none. Its settings are its defaults: no kwinrc of the user's is read.
      XDG_CONFIG_HOME="$XSESSION_DIR/kwin-config" kwin_x11 >"$log" 2>&1 &
      _xsession_record $!
      ;;
    mutter)
      # Settings in memory: nothing of the user's GNOME settings is read or written.
      GSETTINGS_BACKEND=memory mutter --x11 --sm-disable >"$log" 2>&1 &
      _xsession_record $!
      ;;
    *)
      _xsession_log "unknown window manager $name"
      return 2
      ;;
  esac
  if ! _xsession_until 30 _xsession_wm_named; then
    _xsession_log "$name did not start: $(tail -n 20 "$log")"
    return 1
  fi
  # Named is not yet managing: some set the check window before they take in new windows.
  # A window mapped now is framed once the window manager handles maps.
  probe="kirimo-xsession-probe-$$"
  xev -name "$probe" -geometry 40x40+0+0 -event structure >/dev/null 2>&1 &
  pid=$!
  if ! _xsession_until 30 _xsession_framed "$probe"; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    _xsession_log "$name did not frame a window: $(tail -n 20 "$log")"
    return 1
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if ! _xsession_until 10 _xsession_unlisted "$probe"; then
    _xsession_log "$name kept a window that went away: $(tail -n 20 "$log")"
    return 1
  fi
  return 0
}

xsession_start() {
  local wm='' a11y=0 screen=1280x800x24 dpi=() number
  while [ $# -gt 0 ]; do
    case $1 in
      --wm)
        wm=openbox
        case ${2:-} in openbox | xfwm4 | kwin_x11 | mutter) wm=$2; shift ;; esac
        ;;
      --a11y) a11y=1 ;;
      --screen) screen=$2; shift ;;
      --dpi) dpi=(-dpi "$2"); shift ;;
      *) _xsession_log "unknown option $1"; return 2 ;;
    esac
    shift
  done
  XSESSION_DIR=$(mktemp -d --tmpdir kirimo-xsession-XXXXXX) || return 1
  case $XSESSION_DIR in *"'"*)
    _xsession_log "the session folder's name holds a quote: $XSESSION_DIR"
    return 1
    ;;
  esac

  Xvfb -displayfd 3 -screen 0 "$screen" "${dpi[@]}" -nolisten tcp -noreset \
    3>"$XSESSION_DIR/display" >"$XSESSION_DIR/xvfb.log" 2>&1 &
  _xsession_record $!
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
  _xsession_record $!
  if ! _xsession_until 20 grep -q '^unix:' "$XSESSION_DIR/bus"; then
    _xsession_log "the session bus did not start: $(cat "$XSESSION_DIR/bus.log")"
    return 1
  fi
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$XSESSION_DIR/bus")
  export DBUS_SESSION_BUS_ADDRESS

  if [ -n "$wm" ]; then
    _xsession_start_wm "$wm" || return 1
  fi

  if [ "$a11y" = 1 ]; then
    # Programs find the accessibility bus through the session bus, as on a desktop.
    /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 >"$XSESSION_DIR/a11y.log" 2>&1 &
    _xsession_record $!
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

# _xsession_same "PID START" : true while PID runs and is the process that started at START.
_xsession_same() {
  local pid=${1% *}
  _xsession_alive "$pid" && [ "$(_xsession_start_time "$pid")" = "${1#* }" ]
}

_xsession_all_ended() {
  local entry
  for entry in "$@"; do
    if _xsession_same "$entry"; then return 1; fi
  done
  return 0
}

xsession_stop() {
  local i entry entries=() ours=() sig
  for ((i = ${#XSESSION_PIDS[@]} - 1; i >= 0; i--)); do
    mapfile -t -O "${#entries[@]}" entries < <(_xsession_tree "${XSESSION_PIDS[i]}" "${XSESSION_STARTS[i]}")
    # Reaped already (only its status is left to collect), or still the one started.
    if ! _xsession_alive "${XSESSION_PIDS[i]}" || _xsession_same "${XSESSION_PIDS[i]} ${XSESSION_STARTS[i]}"; then
      ours+=("${XSESSION_PIDS[i]}")
    fi
  done
  for sig in TERM KILL; do
    _xsession_all_ended "${entries[@]}" && break
    for entry in "${entries[@]}"; do
      if _xsession_same "$entry"; then kill "-$sig" "${entry% *}" 2>/dev/null || true; fi
    done
    _xsession_until 3 _xsession_all_ended "${entries[@]}" || true
  done
  for entry in "${ours[@]}"; do wait "$entry" 2>/dev/null || true; done
  XSESSION_PIDS=()
  XSESSION_STARTS=()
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
  _xsession_record $!
  wait "$!"
  rc=$?
  exit "$rc"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  _xsession_main "$@"
fi
