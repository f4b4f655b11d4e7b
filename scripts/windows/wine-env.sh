# shellcheck shell=bash
# Sourced: the Wine set-up of the Windows tests. A prefix of its own under the build
# folder (KIRIMO_WINEPREFIX, made fresh by scripts/windows.sh for each run), Wine's own
# default locale with code page 1252 (not Japanese, as on many users' machines), no Mono
# or Gecko installers, and the Qt and MinGW runtime DLLs on the path.
: "${KIRIMO_WIN_QT:?}"
export WINEPREFIX=${KIRIMO_WINEPREFIX:?}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset LANGUAGE
WINE=/usr/lib/wine/wine64
[ -x "$WINE" ] || WINE=wine64
wine_prefix() {
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  mkdir -p "$WINEPREFIX"
  "$WINE" wineboot -i >/dev/null 2>&1
  wineserver -w
}
win_path() { "$WINE" winepath -w "$1" 2>/dev/null; }
