#!/usr/bin/env bash
# The Debian package as a fresh machine gets it. cpack builds it from the build folder
# given as $1; it is unpacked into a scratch root (dpkg -x) and checked: its file list,
# its control fields and dependencies, the desktop entry, the theme icons, and one start
# of the unpacked program, directly and through the desktop entry's launcher.
# With KIRIMO_TEST_APT_INSTALL=1, as root, it also installs the package with apt-get,
# starts the installed launcher once and removes the package again.
# `[ a ] && [ b ] || fail` is meant (fail exits); the sh -c scripts take $1 and $2 as
# their own arguments; tr maps both , and | to a newline.
# shellcheck disable=SC2015,SC2016,SC2020
set -euo pipefail
BUILD=$(cd "$1" && pwd)
command -v dpkg-deb >/dev/null || { echo "SKIP: not a Debian system"; exit 77; }

WORK=$(mktemp -d --tmpdir kirimo-package-XXXXXX)
ROOT=$WORK/root
APP_PID=
cleanup() {
  if [ -n "$APP_PID" ]; then kill -9 "$APP_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# ---- the package --------------------------------------------------------------------
cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1 ||
  { cat "$WORK/cpack.log"; fail "cpack could not build the package"; }
debs=("$WORK"/out/kirimo_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one kirimo_<version>_<arch>.deb, got: ${debs[*]}"
DEB=${debs[0]}
echo "built $(basename "$DEB"), $(stat -c %s "$DEB") bytes"
dpkg-deb -x "$DEB" "$ROOT"

# ---- control fields -----------------------------------------------------------------
field() { dpkg-deb -f "$DEB" "$1"; }
[ "$(field Package)" = kirimo ] || fail "Package: $(field Package)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
field Maintainer | grep -Eq '^[^<>]+ <[^<>@ ]+@[^<> ]+>$' || fail "Maintainer: $(field Maintainer)"
[ -n "$(field Description)" ] || fail "no Description"

DEPENDS=$(field Depends)
echo "Depends: $DEPENDS"
DEP_NAMES=$(echo "$DEPENDS" | tr ',|' '\n\n' | sed -e 's/(.*)//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)
for pkg in $DEP_NAMES; do
  dpkg-query -W "$pkg" >/dev/null 2>&1 || fail "Depends names $pkg, which this machine does not know"
done
echo "$DEPENDS" | grep -Eq 'libqt6widgets6 \(>= 6' || fail "Depends has no versioned libqt6widgets6"

# Every library the program links is provided by a package that Depends names.
BIN=$ROOT/usr/bin/kirimo
LDD=$(ldd "$BIN")
while read -r lib; do
  path=$(echo "$LDD" | awk -v l="$lib" '$1 == l { print $3 }')
  [ -n "$path" ] && [ "$path" != "not" ] || fail "$lib, which the program links, is not found"
  owner=
  for p in "$path" "$(readlink -f "$path")" "/usr$path" "${path#/usr}"; do
    owner=$(dpkg -S "$p" 2>/dev/null | head -n 1 | cut -d: -f1) && [ -n "$owner" ] && break
  done
  [ -n "$owner" ] || fail "no package owns $path"
  echo "$DEP_NAMES" | grep -qx "$owner" || fail "$lib comes from $owner, which Depends does not name"
done < <(readelf -d "$BIN" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if readelf -d "$BIN" | grep -Eq 'RPATH|RUNPATH'; then fail "the packaged program keeps a library path"; fi

# ---- files --------------------------------------------------------------------------
SIZES="16 32 48 64 96 128"
expected=$(
  printf '%s\n' usr/bin/kirimo usr/bin/kirimo-launch usr/share/applications/kirimo.desktop
  for n in $SIZES; do echo "usr/share/icons/hicolor/${n}x${n}/apps/kirimo.png"; done
)
actual=$(cd "$ROOT" && find . ! -type d | sed 's|^\./||')
diff <(echo "$expected" | sort) <(echo "$actual" | sort) || fail "the package's file list differs (< expected, > packaged)"
[ -x "$ROOT/usr/bin/kirimo" ] && [ -x "$ROOT/usr/bin/kirimo-launch" ] || fail "the programs are not executable"
for n in $SIZES; do
  png=$ROOT/usr/share/icons/hicolor/${n}x${n}/apps/kirimo.png
  file -b "$png" | grep -q "^PNG image data, $n x $n," || fail "${n}x${n} icon is $(file -b "$png")"
done

# ---- desktop entry ------------------------------------------------------------------
ENTRY=$ROOT/usr/share/applications/kirimo.desktop
report=$(desktop-file-validate "$ENTRY" 2>&1) || { echo "$report"; fail "desktop-file-validate"; }
if echo "$report" | grep -Eq 'error|warning'; then echo "$report"; fail "desktop-file-validate"; fi
[ -n "$report" ] && echo "desktop-file-validate: $report"
for want in '^Name=Kirimo$' '^Name\[ja\]=.' '^Comment=.' '^Comment\[ja\]=.' '^Icon=kirimo$' \
  '^Categories=(.*;)?Utility;' '^Type=Application$'; do
  grep -Eq "$want" "$ENTRY" || fail "the desktop entry has no line matching $want"
done
EXEC=$(sed -n 's/^Exec=//p' "$ENTRY")
EXEC_CMD=${EXEC%% *}
[ -x "$ROOT/usr/bin/$EXEC_CMD" ] || fail "Exec=$EXEC names no program of the package"

# ---- one start ----------------------------------------------------------------------
# start_once FILE COMMAND... : runs the command, waits (bounded) for the program to
# create FILE, then ends it with SIGTERM; it must still have been running.
start_once() {
  local expect=$1 status=0
  shift
  "$@" >"$WORK/app.log" 2>&1 &
  APP_PID=$!
  for _ in $(seq 150); do
    [ -f "$expect" ] && break
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.1
  done
  [ -f "$expect" ] || { cat "$WORK/app.log"; fail "$* did not create $expect"; }
  kill -0 "$APP_PID" 2>/dev/null || { cat "$WORK/app.log"; fail "$* ended before it was stopped"; }
  kill -TERM "$APP_PID" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" || status=$?
  APP_PID=
  # SIGTERM runs the program's normal shutdown, which ends with status 0.
  [ "$status" -eq 0 ] || { cat "$WORK/app.log"; fail "$* ended with status $status after SIGTERM"; }
}

mkdir -p "$WORK/home" "$WORK/run" "$WORK/cwd"
RUN_ENV=(env -u XDG_DATA_HOME HOME="$WORK/home" PATH="$ROOT/usr/bin:/usr/bin:/bin" QT_QPA_PLATFORM=offscreen)

# The program itself works in its current folder.
start_once "$WORK/run/todo.dat" "${RUN_ENV[@]}" sh -c 'cd "$1" && exec kirimo' sh "$WORK/run"
echo "started usr/bin/kirimo in a folder of its own: todo.dat created there"

# The desktop entry's command starts it in ~/.local/share/kirimo, made if missing ...
start_once "$WORK/home/.local/share/kirimo/todo.dat" \
  "${RUN_ENV[@]}" sh -c 'cd "$1" && exec $2' sh "$WORK/cwd" "$EXEC"
[ -z "$(ls -A "$WORK/cwd")" ] || fail "the launcher wrote into the folder it was started from"
echo "started Exec=$EXEC: todo.dat created in ~/.local/share/kirimo"

# ... or in $XDG_DATA_HOME/kirimo when that is set.
start_once "$WORK/xdg/kirimo/todo.dat" \
  "${RUN_ENV[@]}" XDG_DATA_HOME="$WORK/xdg" sh -c 'cd "$1" && exec $2' sh "$WORK/cwd" "$EXEC"
echo "started Exec=$EXEC with XDG_DATA_HOME set: todo.dat created in \$XDG_DATA_HOME/kirimo"

# ---- optionally, a real installation ------------------------------------------------
if [ "${KIRIMO_TEST_APT_INSTALL:-}" = 1 ] && [ "$(id -u)" -eq 0 ]; then
  if dpkg-query -W -f='${Status}' kirimo 2>/dev/null | grep -q 'install ok installed'; then
    echo "kirimo is installed on this machine already; apt-get installation not tried"
  else
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$DEB" >"$WORK/apt.log" 2>&1 ||
      { cat "$WORK/apt.log"; fail "apt-get install $DEB"; }
    HOME2=$WORK/home2
    mkdir -p "$HOME2"
    start_once "$HOME2/.local/share/kirimo/todo.dat" \
      env -u XDG_DATA_HOME HOME="$HOME2" QT_QPA_PLATFORM=offscreen sh -c "exec $EXEC"
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq kirimo >/dev/null
    echo "apt-get installed the package, its launcher started the program, and it was removed again"
  fi
fi
echo "package checks passed"
