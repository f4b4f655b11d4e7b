#!/usr/bin/env bash
# The Debian package as a fresh machine gets it. cpack builds it from the build folder
# given as $1; it is unpacked into a scratch root (dpkg -x) and checked: its file list,
# its control fields and dependencies, lintian, the copyright file and the changelog,
# the manual pages as man shows them, the desktop entry and the AppStream metadata, the
# theme icons, and one start of the unpacked program, directly and through the desktop
# entry's launcher. The documents' generator is tried on broken inputs too.
# With KIRIMO_TEST_APT_INSTALL=1, as root, it also installs the package with apt-get,
# starts the installed launcher once and removes the package again.
# `[ a ] && [ b ] || fail` is meant (fail exits); the sh -c scripts take $1 and $2 as
# their own arguments; tr maps both , and | to a newline.
# shellcheck disable=SC2015,SC2016,SC2020
set -euo pipefail
BUILD=$(cd "$1" && pwd)
SRC=$(cd "$(dirname "$0")/../.." && pwd)
command -v dpkg-deb >/dev/null || { echo "SKIP: not a Debian system"; exit 77; }
for tool in lintian appstreamcli man localedef dpkg-parsechangelog desktop-file-validate file; do
  command -v $tool >/dev/null || { echo "FAIL: no $tool here; scripts/packages-test.txt lists its package" >&2; exit 1; }
done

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
VERSION=$(field Version)
HOMEPAGE=$(field Homepage)
[[ "$HOMEPAGE" =~ ^https://[^/]+ ]] || fail "Homepage: $HOMEPAGE"

DEPENDS=$(field Depends)
echo "Depends: $DEPENDS"
DEP_NAMES=$(echo "$DEPENDS" | tr ',|' '\n\n' | sed -e 's/(.*)//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)
for pkg in $DEP_NAMES; do
  dpkg-query -W "$pkg" >/dev/null 2>&1 || fail "Depends names $pkg, which this machine does not know"
done
echo "$DEPENDS" | grep -Eq 'libqt6widgets6 \(>= 6' || fail "Depends has no versioned libqt6widgets6"
# The program loads Qt's translations for the user's language; the font is only advised.
echo "$DEP_NAMES" | grep -qx qt6-translations-l10n || fail "Depends does not name qt6-translations-l10n"
field Recommends | grep -q fonts-ipafont-gothic || fail "Recommends: $(field Recommends)"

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
APPID=org.kirimo.kirimo
expected=$(
  printf '%s\n' usr/bin/kirimo usr/bin/kirimo-launch \
    usr/share/applications/$APPID.desktop usr/share/metainfo/$APPID.metainfo.xml \
    usr/share/doc/kirimo/copyright usr/share/doc/kirimo/changelog.gz
  for lang in "" ja/; do
    for page in kirimo kirimo-launch; do echo "usr/share/man/${lang}man1/$page.1.gz"; done
  done
  for n in $SIZES; do echo "usr/share/icons/hicolor/${n}x${n}/apps/kirimo.png"; done
  # Shipped only while a lintian tag is overridden.
  if [ -e "$ROOT/usr/share/lintian/overrides/kirimo" ]; then echo usr/share/lintian/overrides/kirimo; fi
)
actual=$(cd "$ROOT" && find . ! -type d | sed 's|^\./||')
diff <(echo "$expected" | sort) <(echo "$actual" | sort) || fail "the package's file list differs (< expected, > packaged)"
[ -x "$ROOT/usr/bin/kirimo" ] && [ -x "$ROOT/usr/bin/kirimo-launch" ] || fail "the programs are not executable"
for n in $SIZES; do
  png=$ROOT/usr/share/icons/hicolor/${n}x${n}/apps/kirimo.png
  file -b "$png" | grep -q "^PNG image data, $n x $n," || fail "${n}x${n} icon is $(file -b "$png")"
done

# ---- lintian --------------------------------------------------------------------------
# No error and no warning; the informational and pedantic tags are shown. A tag is
# overridden only with a comment saying why, on the lines just above it.
OVERRIDES=$ROOT/usr/share/lintian/overrides/kirimo
if [ -e "$OVERRIDES" ]; then
  awk '/^[[:space:]]*$/ { reason = 0; next }
       /^#/ { reason = 1; next }
       !reason { print "override without a reason: " $0; bad = 1 }
       END { exit bad }' "$OVERRIDES" || fail "$OVERRIDES: every override needs a comment above it"
fi
lintian_out=$WORK/lintian.txt
status=0
lintian --fail-on error,warning --display-info --pedantic --show-overrides "$DEB" >"$lintian_out" 2>&1 || status=$?
grep -v '^running with root privileges' "$lintian_out" || true
[ "$status" -eq 0 ] || fail "lintian reports errors or warnings (status $status)"
if grep -Eq '^[EW]: ' "$lintian_out"; then fail "lintian reports errors or warnings"; fi
echo "lintian: no errors, no warnings"

# ---- copyright and changelog ----------------------------------------------------------
COPYRIGHT=$ROOT/usr/share/doc/kirimo/copyright
grep -q '^License: Expat$' "$COPYRIGHT" || fail "the copyright file names no Expat (MIT) licence"
for want in 'GNU Lesser General Public License version 3' '/usr/share/common-licenses/LGPL-3'; do
  grep -q "$want" "$COPYRIGHT" || fail "the copyright file does not name Qt's licence ($want)"
done
# The licence text is LICENSE's own, word for word.
diff <(sed -n '/^Copyright (c) /,$p' "$SRC/LICENSE" | sed 1d | sed '/./,$!d') \
  <(awk 'text { sub(/^ \.$/, ""); sub(/^ /, ""); print } /^License: Expat$/ && ++n == 2 { text = 1 }' "$COPYRIGHT") ||
  fail "the copyright file's licence text differs from LICENSE"
grep -q "^Copyright: $(sed -n 's/^Copyright (c) //p' "$SRC/LICENSE")$" "$COPYRIGHT" ||
  fail "the copyright file's notice differs from LICENSE's"
zcat "$ROOT/usr/share/doc/kirimo/changelog.gz" >"$WORK/changelog"
[ "$(dpkg-parsechangelog -l "$WORK/changelog" -S Version)" = "$VERSION" ] ||
  fail "the changelog's newest entry is not version $VERSION"
echo "copyright: Expat as in LICENSE, Qt's LGPL-3 named; changelog: newest entry $VERSION"

# ---- manual pages ---------------------------------------------------------------------
# As man shows them at 80 columns: no groff warning (a Japanese line it cannot break
# says "can't break line"), no line wider than the terminal, and every part the pages
# promise. Each is shown from a copy outside any ja/ folder, from which man would take
# the language: the page itself must say how to break Japanese lines.
columns() {  # the widest line of stdin, in terminal columns (East Asian wide = 2)
  /usr/bin/python3 -c '
import sys, unicodedata
print(max((sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line.rstrip("\n"))
           for line in sys.stdin), default=0))'
}
for lang in en ja; do
  if [ $lang = en ]; then dir=man1; else dir=ja/man1; fi
  for page in kirimo kirimo-launch; do
    file=$WORK/$page.1.gz
    cp "$ROOT/usr/share/man/$dir/$page.1.gz" "$file"
    MANWIDTH=80 man --warnings -E UTF-8 -l "$file" >"$WORK/man.txt" 2>"$WORK/man.err" ||
      { cat "$WORK/man.err"; fail "man could not show $dir/$page.1"; }
    [ ! -s "$WORK/man.err" ] || { cat "$WORK/man.err"; fail "man warns about $dir/$page.1"; }
    width=$(columns <"$WORK/man.txt")
    [ "$width" -le 80 ] || fail "$dir/$page.1 has a line of $width columns"
    if [ $lang = en ]; then
      sections="NAME SYNOPSIS DESCRIPTION FILES SECOND.START SIGNALS EXIT.STATUS ENVIRONMENT SEE.ALSO"
    else
      sections="名前 書式 説明 ファイル 二つ目の起動 シグナル 終了ステータス 環境変数 関連項目"
    fi
    for section in $sections; do
      grep -Eq "^$section\$" "$WORK/man.txt" || fail "$dir/$page.1 has no section $section"
    done
    for word in todo.dat ini.dat SIGTERM SIGHUP .local/share/kirimo; do
      grep -Fq "$word" "$WORK/man.txt" || fail "$dir/$page.1 does not mention $word"
    done
    head -n 1 "$WORK/man.txt" | grep -q "^$page(1) " || fail "$dir/$page.1 is headed $(head -n 1 "$WORK/man.txt")"
  done
done
# As a user reads them once installed: man picks the Japanese pages for a Japanese
# locale (a private one, made here, so the machine's own locales are left alone).
mkdir -p "$WORK/locale"
localedef -i ja_JP -f UTF-8 "$WORK/locale/ja_JP.UTF-8" || fail "localedef could not make ja_JP.UTF-8"
for case in "C.UTF-8 kirimo NAME" "ja_JP.UTF-8 kirimo 名前" "ja_JP.UTF-8 kirimo-launch 名前"; do
  read -r lang page heading <<<"$case"
  env -u LC_ALL -u LANGUAGE LOCPATH="$WORK/locale" LANG="$lang" MANPATH="$ROOT/usr/share/man" MANWIDTH=80 \
    man "$page" >"$WORK/man.txt" 2>"$WORK/man.err" || { cat "$WORK/man.err"; fail "LANG=$lang man $page"; }
  [ ! -s "$WORK/man.err" ] || { cat "$WORK/man.err"; fail "LANG=$lang man $page warns"; }
  sed -n 3p "$WORK/man.txt" | grep -qx "$heading" || fail "LANG=$lang man $page shows: $(sed -n 3p "$WORK/man.txt")"
done
echo "manual pages: kirimo(1) and kirimo-launch(1), English and Japanese, shown without warnings"

# ---- AppStream ------------------------------------------------------------------------
METAINFO=$ROOT/usr/share/metainfo/$APPID.metainfo.xml
# Nothing to say, not even pedantic hints; validate-tree also finds the desktop entry
# the launchable names.
for how in validate validate-tree; do
  what=$METAINFO
  [ $how = validate-tree ] && what=$ROOT
  report=$(appstreamcli $how --no-net --pedantic --explain "$what" 2>&1) || { echo "$report"; fail "appstreamcli $how"; }
  [ "$report" = "✔ Validation was successful." ] || { echo "$report"; fail "appstreamcli $how has something to say"; }
done
grep -q "<id>$APPID</id>" "$METAINFO" || fail "the metainfo's id is not $APPID"
grep -q "<launchable type=\"desktop-id\">$APPID.desktop</launchable>" "$METAINFO" ||
  fail "the metainfo's launchable is not $APPID.desktop"
grep -q "<url type=\"homepage\">$HOMEPAGE</url>" "$METAINFO" || fail "the metainfo's homepage is not $HOMEPAGE"
grep -q "<release version=\"$VERSION\"" "$METAINFO" || fail "the metainfo lists no release $VERSION"
for lang_tag in '<name xml:lang="ja">' '<summary xml:lang="ja">' '<content_rating type="oars-1.1"' \
  '<project_license>MIT</project_license>'; do
  grep -qF "$lang_tag" "$METAINFO" || fail "the metainfo has no $lang_tag"
done
# Every screenshot is one of the repository's docs/*.png, under the homepage.
shots=$(sed -n 's|.*<image>\(.*\)</image>.*|\1|p' "$METAINFO")
[ -n "$shots" ] || fail "the metainfo has no screenshot"
for url in $shots; do
  case "$url" in
    "$HOMEPAGE"/docs/*.png) [ -f "$SRC/docs/${url#"$HOMEPAGE"/docs/}" ] || fail "screenshot $url: no such file in docs/" ;;
    *) fail "screenshot $url is not under $HOMEPAGE/docs/" ;;
  esac
done
echo "AppStream: $APPID validates without a remark; $(echo "$shots" | wc -l) screenshots from docs/"

# ---- the documents' generator on broken inputs ----------------------------------------
# A changelog the package cannot be described by stops the build with the reason.
DOCS=$SRC/dist/package_docs.py
gen_changelog() {  # gen_changelog CHANGELOG.md VERSION : writes $WORK/gen/changelog.gz
  mkdir -p "$WORK/gen"
  /usr/bin/python3 "$DOCS" changelog --changelog "$1" --package kirimo --version "$2" \
    --maintainer "A <a@example.org>" --out "$WORK/gen/changelog.gz" 2>"$WORK/gen/err"
}
bad() {  # bad NAME EXPECTED-MESSAGE : the changelog on stdin must be refused
  cat >"$WORK/gen/$1.md"
  if gen_changelog "$WORK/gen/$1.md" 2.0.0; then fail "$1: the generator took it"; fi
  grep -q "$2" "$WORK/gen/err" || { cat "$WORK/gen/err"; fail "$1: not refused for the right reason"; }
  [ ! -e "$WORK/gen/changelog.gz" ] || fail "$1: a refused changelog left an output behind"
}
mkdir -p "$WORK/gen"
printf '## [1.9.0] - 2026-01-02\n### Added\n- Something.\n' | bad older-than-project "the newest release is 1.9.0"
printf '## [Unreleased]\n### Added\n- Later.\n' | bad only-unreleased "no released version"
printf '## [2.0.0]\n### Added\n- Something.\n' | bad no-date "has no date"
printf '## [2.0.0] - 2026-02-30\n### Added\n- Something.\n' | bad impossible-date "day is out of range"
printf '## [2.0.0] - 2026-01-02\n- Something.\n' | bad item-outside-group "outside a"
printf '## [2.0.0] - 2026-01-02\n### Added\n' | bad empty-release "lists no change"
# A good one: "Unreleased" stays out, continued items join, dates carry the weekday.
cat >"$WORK/gen/good.md" <<'MD'
# Changelog

## [Unreleased]

### Added

- Not yet.

## [2.0.0] - 2027-03-01

### Fixed

- A `todo.dat` item that goes on
  over two lines.

## [1.0.0] - 2026-12-20

### Added

- First.
MD
gen_changelog "$WORK/gen/good.md" 2.0.0 || { cat "$WORK/gen/err"; fail "the generator refused a good changelog"; }
zcat "$WORK/gen/changelog.gz" >"$WORK/gen/changelog"
versions=$(dpkg-parsechangelog -l "$WORK/gen/changelog" --format rfc822 --all | sed -n 's/^Version: //p' | tr '\n' ' ')
[ "$versions" = "2.0.0 1.0.0 " ] || fail "the changelog's versions are $versions"
dpkg-parsechangelog -l "$WORK/gen/changelog" -S Date | grep -qx 'Mon, 01 Mar 2027 00:00:00 +0000' ||
  fail "date: $(dpkg-parsechangelog -l "$WORK/gen/changelog" -S Date)"
grep -q 'A todo.dat item that goes on over two lines.' "$WORK/gen/changelog" || fail "the continued item is not one item"
if grep -q 'Not yet' "$WORK/gen/changelog"; then fail "an unreleased change is in the changelog"; fi
file -b "$WORK/gen/changelog.gz" | grep -q 'max compression' || fail "changelog.gz: $(file -b "$WORK/gen/changelog.gz")"
echo "the documents' generator refuses broken changelogs and reads a good one"

# ---- desktop entry ------------------------------------------------------------------
ENTRY=$ROOT/usr/share/applications/$APPID.desktop
report=$(desktop-file-validate "$ENTRY" 2>&1) || { echo "$report"; fail "desktop-file-validate"; }
if echo "$report" | grep -Eq 'error|warning'; then echo "$report"; fail "desktop-file-validate"; fi
[ -n "$report" ] && echo "desktop-file-validate: $report"
for want in '^Name=Kirimo$' '^Name\[ja\]=.' '^Comment=.' '^Comment\[ja\]=.' '^Icon=kirimo$' \
  '^Categories=(.*;)?Utility;' '^Type=Application$'; do
  grep -Eq "$want" "$ENTRY" || fail "the desktop entry has no line matching $want"
done
EXEC=$(sed -n '/^\[Desktop Entry\]/,/^\[/s/^Exec=//p' "$ENTRY")
EXEC_CMD=${EXEC%% *}
[ -x "$ROOT/usr/bin/$EXEC_CMD" ] || fail "Exec=$EXEC names no program of the package"
# The actions that turn starting at login on and off run the package's launcher.
[ "$(sed -n 's/^Actions=//p' "$ENTRY")" = "autostart-on;autostart-off;" ] || fail "the entry's actions"
for choice in on off; do
  action=$(sed -n "/^\[Desktop Action autostart-$choice\]/,/^\[/p" "$ENTRY")
  echo "$action" | grep -qx "Exec=kirimo-launch --autostart $choice" || fail "action autostart-$choice: $action"
done
[ -x "$ROOT/usr/bin/kirimo-launch" ] || fail "the actions' launcher is not in the package"
grep -qx 'Name\[ja\]=ログイン時に起動する' "$ENTRY" && grep -qx 'Name\[ja\]=ログイン時に起動しない' "$ENTRY" ||
  fail "the actions' Japanese names"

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
