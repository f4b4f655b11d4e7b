#!/bin/bash
# Japanese input through a real input method (fcitx5 with mozc) into a Qt 6
# QLineEdit, on a private Xvfb display with a private D-Bus session bus and a
# private home folder holding the fcitx5 profile.
#
#   run_ime_test.sh                  drive the small stand-in program (standin/)
#   run_ime_test.sh path/to/kirimo   drive the real program: add one entry
#                                    whose title is typed as "kaimono",
#                                    converted with Space and committed with
#                                    Enter, then check the title in todo.dat
#
# Exit status: 0 pass, 1 fail, 77 skip (this machine cannot run it).
#
# Environment:
#   IME_TEST_SCREENSHOT=FILE.png  save a screenshot of the converted text
#                                 (taken before it is committed)
#   IME_TEST_KEEP=1               keep the temp folder with all logs
#   IME_TEST_USER=NAME            user to run everything as when started as
#                                 root (default: nobody); mozc_server refuses
#                                 to run as root
# Functions called only through trap, poll and wait_for look unreachable to shellcheck.
# shellcheck disable=SC2317
set -u

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
APP=${1:-}
EXPECT_UTF8='買い物'
# "買い物" in code page 932, padded with spaces to the 32-byte Title field.
EXPECT_TITLE_HEX="94 83 82 a2 95 a8$(printf ' 20%.0s' $(seq 26))"
START_NS=$(date +%s%N)

say() { printf 'ime-test: [%5.1fs] %s\n' "$((($(date +%s%N) - START_NS) / 1000000))e-3" "$*"; }
skip() { say "SKIP: $*"; exit 77; }

# ---------------------------------------------------------------- packages
# shellcheck source=../../scripts/common.sh
source "$HERE/../../scripts/common.sh"
command -v dpkg-query >/dev/null || skip "not a Debian system; needs the packages of $HERE/packages.txt"
lists=("$HERE/packages.txt")
# imagemagick for the screenshot, the compiler and Qt for the stand-in
[[ -n ${IME_TEST_SCREENSHOT:-} ]] && lists+=("$ROOT/scripts/packages-headless.txt")
[[ -z $APP ]] && lists+=("$ROOT/scripts/packages-build.txt")
need_packages "${lists[@]}" || skip "missing Debian packages (see above)"

# ---------------------------------------------------------------- user
# mozc_server exits at once when its effective uid is 0, so as root every
# process of the scenario runs as an unprivileged user.
if ((EUID == 0)); then
    RUN_USER=${IME_TEST_USER:-nobody}
    RUN_UID=$(id -u "$RUN_USER" 2>/dev/null) || skip "no user '$RUN_USER' to run as"
    RUN_GID=$(id -g "$RUN_USER")
    command -v setpriv >/dev/null || skip "setpriv (util-linux) is missing"
else
    RUN_UID=$EUID
    RUN_GID=$(id -g)
fi

# ---------------------------------------------------------------- temp dir
T=$(mktemp -d /tmp/kirimo-ime.XXXXXX) || skip "mktemp failed"
chmod 755 "$T"
mkdir -p "$T/home/.config/fcitx5" "$T/home/.local/share" "$T/home/.cache" \
    "$T/run" "$T/data" "$T/log"
chmod 700 "$T/run"
((EUID == 0)) && chown -R "$RUN_UID:$RUN_GID" "$T/home" "$T/run" "$T/data" "$T/log"

# Every process of the scenario gets IME_TEST_RUN=$T in its environment, so
# the cleanup also finds the ones started on its behalf (mozc_server is
# started by fcitx5) and ends them by pid.
ENVV=(
    "HOME=$T/home"
    "XDG_CONFIG_HOME=$T/home/.config"
    "XDG_DATA_HOME=$T/home/.local/share"
    "XDG_CACHE_HOME=$T/home/.cache"
    "XDG_RUNTIME_DIR=$T/run"
    "PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"
    "LANG=C.UTF-8"
    "LC_ALL=C.UTF-8"
    "IME_TEST_RUN=$T"
)

as_user() {
    if ((EUID == 0)); then
        setpriv --reuid="$RUN_UID" --regid="$RUN_GID" --clear-groups -- env -i "${ENVV[@]}" "$@"
    else
        env -i "${ENVV[@]}" "$@"
    fi
}

PIDS=()
BG_STDIN=/dev/null
# bg_user LOGNAME COMMAND... : start in the background as the user, its standard
# input from BG_STDIN; the background pid is the command itself (setpriv and env
# exec into it).
bg_user() {
    local log="$T/log/$1.log"
    shift
    if ((EUID == 0)); then
        setpriv --reuid="$RUN_UID" --regid="$RUN_GID" --clear-groups -- env -i "${ENVV[@]}" "$@" <"$BG_STDIN" >"$log" 2>&1 &
    else
        env -i "${ENVV[@]}" "$@" <"$BG_STDIN" >"$log" 2>&1 &
    fi
    LAST_PID=$!
    PIDS+=("$LAST_PID")
}

our_pids() {
    local d
    for d in /proc/[0-9]*; do
        grep -qzx "IME_TEST_RUN=$T" "$d/environ" 2>/dev/null && echo "${d#/proc/}"
    done
}

cleanup() {
    local rc=$? p i left
    trap - EXIT
    for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
        kill -TERM "${PIDS[i]}" 2>/dev/null
    done
    for p in $(our_pids); do kill -TERM "$p" 2>/dev/null; done
    for ((i = 0; i < 50; i++)); do
        left=$(our_pids)
        [[ -z $left ]] && break
        sleep 0.1
    done
    for p in $left; do kill -KILL "$p" 2>/dev/null; done
    for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null; done
    if [[ -n ${IME_TEST_KEEP:-} ]]; then
        say "kept $T"
    else
        rm -rf "$T"
    fi
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

show_logs() {
    local f
    for f in "$T"/log/*.log; do
        [[ -s $f && $f != */build.log ]] || continue
        echo "----- ${f##*/} (last lines)"
        tail -n 15 "$f"
    done
}

fail() {
    say "FAIL: $*"
    [[ -n ${DISPLAY_NUM:-} ]] && screenshot "$T/log/failure.png" && say "screen at failure: $T/log/failure.png (set IME_TEST_KEEP=1 to keep it)"
    if [[ -n ${FCITX_PID:-} ]]; then
        echo "----- fcitx5 state: $(as_user fcitx5-remote 2>&1), input method: $(as_user fcitx5-remote -n 2>&1)"
        as_user dbus-send --session --print-reply --dest=org.fcitx.Fcitx5 /controller \
            org.fcitx.Fcitx.Controller1.DebugInfo 2>&1 | sed 1d
    fi
    show_logs
    exit 1
}

# poll SECONDS COMMAND... : run COMMAND every 0.1 s until it succeeds;
# false after SECONDS.
poll() {
    local end=$(($(date +%s%N) + $1 * 1000000000))
    shift
    until "$@" >/dev/null 2>&1; do
        (($(date +%s%N) < end)) || return 1
        sleep 0.1
    done
}
# wait_for SECONDS WHAT COMMAND... : poll, and fail after SECONDS.
wait_for() {
    local limit=$1 what=$2
    shift 2
    poll "$limit" "$@" || fail "timed out after ${limit}s waiting for $what"
}

alive() { kill -0 "$1" 2>/dev/null; }

screenshot() {
    command -v import >/dev/null || return 1
    as_user import -window root "$T/log/shot.png" >/dev/null 2>&1 || return 1
    cp "$T/log/shot.png" "$1"
}

# ---------------------------------------------------------------- the program
if [[ -z $APP ]]; then
    MODE=standin
    say "building the stand-in program"
    if ! cmake -S "$HERE/standin" -B "$T/standin-build" -DCMAKE_BUILD_TYPE=Release >"$T/log/build.log" 2>&1 ||
        ! cmake --build "$T/standin-build" >>"$T/log/build.log" 2>&1; then
        tail -20 "$T/log/build.log"
        fail "the stand-in does not build"
    fi
    APP=$T/standin-build/ime_standin
else
    MODE=kirimo
    [[ $APP == /* ]] || APP=$PWD/$APP
fi
[[ -f $APP && -x $APP ]] || fail "$APP is not an executable file"
if ! as_user test -x "$APP"; then
    # A build tree in a folder the test user cannot enter: run a copy (the
    # program links only system libraries).
    { mkdir -p "$T/bin" && cp "$APP" "$T/bin/" && chmod 755 "$T/bin/${APP##*/}"; } ||
        fail "cannot copy $APP for uid $RUN_UID"
    APP=$T/bin/${APP##*/}
fi

# ---------------------------------------------------------------- X, WM, bus
# The private X session with openbox and a session bus (scripts/xsession.sh), run as
# the user. It prints its variables and holds the session until its standard input
# ends: a pipe this script keeps open, so the session stops with the cleanup.
[[ -d /tmp/.X11-unix ]] || { mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix; }
{ mkdir -p "$T/bin" && cp "$ROOT/scripts/xsession.sh" "$T/bin/" && chmod 755 "$T/bin" "$T/bin/xsession.sh"; } ||
    fail "cannot copy xsession.sh for uid $RUN_UID"
mkfifo "$T/session.in" || fail "mkfifo failed"
exec 5<>"$T/session.in"
BG_STDIN=$T/session.in
bg_user xsession env TMPDIR="$T/run" bash "$T/bin/xsession.sh" --wm --screen 1024x768x24
BG_STDIN=/dev/null
session_up() { grep -qx '' "$T/log/xsession.log"; }
wait_for 60 "the private X session" session_up
DISPLAY_NUM=$(sed -n 's/^DISPLAY=://p' "$T/log/xsession.log")
ENVV+=("DISPLAY=:$DISPLAY_NUM"
    "DBUS_SESSION_BUS_ADDRESS=$(sed -n 's/^DBUS_SESSION_BUS_ADDRESS=//p' "$T/log/xsession.log")")

# ---------------------------------------------------------------- fcitx5
# One group: the US keyboard first, mozc second, so turning the input
# method on (the trigger key Ctrl+Space) switches to mozc.
cat >"$T/home/.config/fcitx5/profile" <<'EOF'
[Groups/0]
Name=Default
Default Layout=us
DefaultIM=mozc

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=mozc
Layout=

[GroupOrder]
0=Default
EOF
cat >"$T/home/.config/fcitx5/config" <<'EOF'
[Hotkey]
EnumerateWithTriggerKeys=True

[Hotkey/TriggerKeys]
0=Control+space

[Behavior]
ShareInputState=No
ShowInputMethodInformation=False
ShowFirstInputMethodInformation=False
EOF
((EUID == 0)) && chown -R "$RUN_UID:$RUN_GID" "$T/home"

bg_user fcitx5 fcitx5 --disable=wayland,waylandim,kimpanel,notificationitem
FCITX_PID=$LAST_PID
wait_for 30 "fcitx5 to answer on the bus" as_user fcitx5-remote
alive "$FCITX_PID" || fail "fcitx5 exited"

im_state() { as_user fcitx5-remote 2>/dev/null; }   # 0 none, 1 off, 2 on
state_is() { [[ $(im_state) == "$1" ]]; }
im_name_is() { [[ $(as_user fcitx5-remote -n 2>/dev/null) == "$1" ]]; }
mozc_running() {
    local p
    for p in $(our_pids); do
        [[ $(cat "/proc/$p/comm" 2>/dev/null) == mozc_server ]] && return 0
    done
    return 1
}
xdo() { as_user xdotool "$@"; }

# ic_list: "ID CAPABILITY FOCUS" for each input context fcitx5 knows (each
# Qt window has its own; CAPABILITY is hexadecimal, FOCUS 1 or 0).
ic_list() {
    as_user dbus-send --session --print-reply --dest=org.fcitx.Fcitx5 /controller \
        org.fcitx.Fcitx.Controller1.DebugInfo 2>/dev/null |
        sed -n 's/^ *IC \[\([0-9a-f]*\)\].* cap:\([0-9a-f]*\) focus:\([01]\)$/\1 \2 \3/p'
}
# edit_ic: "ID FOCUS" of the input context of a window whose focused widget
# takes text: the program has set its capabilities (so the Qt side is ready)
# without the Disable bit (1 << 40), which a list or button in focus sets.
edit_ic() {
    local id cap focus
    while read -r id cap focus; do
        [[ $cap != 0 ]] && (((16#$cap & 16#10000000000) == 0)) && { echo "$id $focus"; return 0; }
    done < <(ic_list)
    return 1
}
EDIT_IC=
ime_ready() {
    [[ $(edit_ic) == "$EDIT_IC 1" ]] && state_is 2 && im_name_is mozc
}

# ime_on: once the line edit's input context is set up, press the trigger
# key (Ctrl+Space) as a person would, and wait until that input context has
# the focus, the input method is on and mozc is the active one, and its
# server runs. The key, not fcitx5-remote -o, because fcitx5-qt sometimes
# misses telling fcitx5 that a new window's input context has the focus
# (seen under heavy CPU load); a key event for it gives it the focus.
ime_on() {
    local try
    if ! poll 5 edit_ic; then
        # Seen under heavy load: the input context keeps the Disable bit
        # fcitx5-qt gave it at its creation. Moving the focus away and back
        # (Tab, Shift+Tab) makes fcitx5-qt look at the line edit again.
        say "the line edit's input context is not ready; Tab and Shift+Tab"
        xdo key Tab shift+Tab
    fi
    wait_for 25 "the line edit's input context in fcitx5" edit_ic
    EDIT_IC=$(edit_ic | cut -d' ' -f1)
    say "input context $EDIT_IC of the line edit is ready; pressing Ctrl+Space"
    for try in 1 2; do
        xdo key ctrl+space
        poll 10 ime_ready && { say "mozc is the active input method"; break; }
        ((try == 1)) || fail "the trigger key did not turn mozc on in the line edit"
        say "the trigger key did not turn mozc on; pressing it again"
    done
    wait_for 30 "mozc_server to run" mozc_running
    say "mozc_server runs"
}

# Type kaimono, convert it, screenshot if asked, commit it.
type_kaimono() {
    xdo type --delay 40 kaimono
    xdo key space
    if [[ -n ${IME_TEST_SCREENSHOT:-} ]]; then
        sleep 1 # let the converted text be drawn; only for the picture
        if screenshot "$IME_TEST_SCREENSHOT"; then
            say "screenshot of the converted text: $IME_TEST_SCREENSHOT"
        else
            say "could not take a screenshot"
        fi
    fi
    xdo key Return
}

# wait_exit PID SECONDS WHAT
wait_exit() {
    wait_for "$2" "$3 to exit" eval "! kill -0 $1"
}

APP_ENV=(QT_IM_MODULE=fcitx XMODIFIERS=@im=fcitx QT_QPA_PLATFORM=xcb)

# ---------------------------------------------------------------- scenario
if [[ $MODE == standin ]]; then
    OUT=$T/data/out.txt
    bg_user app env -C "$T/data" "${APP_ENV[@]}" "$APP" "$OUT"
    APP_PID=$LAST_PID
    WIN=$(as_user timeout 30 xdotool search --sync --all --onlyvisible --pid "$APP_PID" --name 'IME stand-in 入力テスト' | head -n 1)
    [[ -n $WIN ]] || fail "the stand-in window did not appear"
    xdo windowactivate --sync "$WIN" || fail "could not activate the stand-in window"
    ime_on
    type_kaimono
    committed() { [[ $(cat "$OUT" 2>/dev/null) == "$EXPECT_UTF8" ]]; }
    poll 20 committed || fail "line edit holds '$(cat "$OUT" 2>/dev/null)', expected '$EXPECT_UTF8'"
    say "line edit holds '$EXPECT_UTF8'"
    # Alt+A reaches the button with the input method still on.
    xdo key alt+a
    wait_exit "$APP_PID" 20 "the stand-in (after Alt+A)"
    # The Enter that commits the conversion belongs to the input method.
    ! grep -q '^returnPressed' "$T/log/app.log" ||
        fail "the Enter that committed the conversion also reached the line edit"
    grep -qx "registered: $EXPECT_UTF8" "$T/log/app.log" ||
        fail "the button did not see '$EXPECT_UTF8': $(cat "$T/log/app.log")"
else
    bg_user app env -C "$T/data" "${APP_ENV[@]}" "$APP"
    APP_PID=$LAST_PID
    MAIN=$(as_user timeout 30 xdotool search --sync --all --onlyvisible --pid "$APP_PID" --name '^KIRIMO$' | head -n 1)
    [[ -n $MAIN ]] || fail "the main window 'KIRIMO' did not appear"
    say "main window up"
    xdo windowactivate --sync "$MAIN" || fail "could not activate the main window"
    # The last row of the list is the new-entry row: End makes it the current
    # row, Space selects it (at start the current row is not selected) and
    # Enter opens the dialog on it.
    xdo key End space Return
    DLG=$(as_user timeout 30 xdotool search --sync --all --onlyvisible --pid "$APP_PID" --name '登録・確認画面' | head -n 1)
    [[ -n $DLG ]] || fail "the entry dialog did not open"
    say "entry dialog open"
    xdo windowactivate --sync "$DLG" 2>/dev/null
    ime_on
    type_kaimono
    xdo key alt+a
    # The dialog closes after registering; wait for it, then close the main window.
    wait_for 20 "the entry dialog to close" eval "! as_user xdotool search --all --onlyvisible --pid $APP_PID --name '登録・確認画面'"
    xdo windowactivate --sync "$MAIN" 2>/dev/null
    xdo key alt+F4
    say "registered; closing the main window"
    wait_exit "$APP_PID" 20 "kirimo"
    [[ -f $T/data/todo.dat ]] || fail "no todo.dat was written in $T/data"
    got=$(head -c 32 "$T/data/todo.dat" | od -An -tx1 | tr -s ' \n' ' ' | sed 's/^ //;s/ $//')
    [[ $got == "$EXPECT_TITLE_HEX" ]] ||
        fail "todo.dat starts with [$got] ('$(head -c 32 "$T/data/todo.dat" | iconv -f CP932 -t UTF-8 2>/dev/null)'), expected [$EXPECT_TITLE_HEX] ('$EXPECT_UTF8')"
    say "todo.dat holds the title '$EXPECT_UTF8' in code page 932"
fi

say "PASS ($MODE)"
exit 0
