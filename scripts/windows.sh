#!/usr/bin/env bash
# Builds the Windows program: Qt for Windows once (cached outside the checkout), then
# kirimo.exe and its tests, and packs kirimo-<version>-win64.zip; prints the zip's path last.
#   bash scripts/windows.sh        build and pack
#   bash scripts/windows.sh test   then run the Windows tests under Wine (ctest label windows)
# KIRIMO_CACHE: where Qt for Windows is kept (default ~/.cache/kirimo).
set -euo pipefail
MODE=${1:-build}
source "$(dirname "$0")/common.sh"
need_packages "$ROOT/scripts/packages-build.txt" "$ROOT/scripts/packages-windows.txt"
source "$ROOT/scripts/windows/qt.sh"
qt_win_build
# Fonts for the offscreen platform the widget tests run on: it reads them from Qt's own
# lib/fonts, and the program's texts are Japanese.
mkdir -p "$QT_WIN/lib/fonts"
ln -sf /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf "$QT_WIN/lib/fonts/"

BUILD=${KIRIMO_WIN_BUILD:-$ROOT/build-windows}
# The MinGW runtime DLLs the program and Qt link against.
MINGW_DLL_DIRS=$(for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)"
done | sort -u | tr '\n' ':')
DLL_DIRS="$QT_WIN/bin:${MINGW_DLL_DIRS%:}"

# kirimo.exe and the tests; ctest runs the tests under Wine through wine-test.sh.
"$QT_WIN/bin/qt-cmake" -S "$ROOT" -B "$BUILD" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DKIRIMO_WERROR=ON \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=env;KIRIMO_WIN_QT=$QT_WIN;KIRIMO_WINEPREFIX=$BUILD/wineprefix;KIRIMO_WIN_DLLS=$DLL_DIRS;$ROOT/scripts/windows/wine-test.sh" \
  >/dev/null
cmake --build "$BUILD" --parallel "${KIRIMO_JOBS:-$(nproc)}"

# win_dlls FILE... : the DLLs the files load that come with Qt or MinGW (not the
# system's), and theirs in turn.
win_dlls() {
  local todo=("$@") seen=" " f name dir
  while [ ${#todo[@]} -gt 0 ]; do
    f=${todo[0]}
    todo=("${todo[@]:1}")
    for name in $(x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p'); do
      case "$seen" in *" $name "*) continue ;; esac
      seen="$seen$name "
      IFS=: read -ra dirs <<<"$DLL_DIRS"
      for dir in "${dirs[@]}"; do
        if [ -f "$dir/$name" ]; then
          echo "$dir/$name"
          todo+=("$dir/$name")
          break
        fi
      done
    done
  done
}

# The zip: kirimo.exe with every DLL and plugin it loads, and Qt's Japanese texts.
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
NAME=kirimo-$VERSION-win64
STAGE=$BUILD/zip/$NAME
rm -rf "$BUILD/zip"
mkdir -p "$STAGE/platforms" "$STAGE/styles" "$STAGE/translations"
cp "$BUILD/kirimo.exe" "$STAGE/"
x86_64-w64-mingw32-strip "$STAGE/kirimo.exe"
cp "$QT_WIN/plugins/platforms/qwindows.dll" "$STAGE/platforms/"
cp "$QT_WIN/plugins/styles/"*.dll "$STAGE/styles/"
win_dlls "$STAGE/kirimo.exe" "$STAGE/platforms/"*.dll "$STAGE/styles/"*.dll | sort -u | xargs -r cp -t "$STAGE/"
find "$STAGE" -name "*.dll" -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
cp /usr/share/qt6/translations/qtbase_ja.qm "$STAGE/translations/"
# Qt looks for its plugins and translations beside the program, not where it was built.
printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\nTranslations = translations\r\n' >"$STAGE/qt.conf"
rm -f "$BUILD/$NAME.zip"
(cd "$BUILD/zip" && zip -q -r -X "$BUILD/$NAME.zip" "$NAME")
echo "$BUILD/$NAME.zip"

[ "$MODE" = test ] || exit 0
# A fresh Wine prefix for each run, made once before the tests share it.
export KIRIMO_WIN_QT=$QT_WIN KIRIMO_WINEPREFIX=$BUILD/wineprefix
rm -rf "$KIRIMO_WINEPREFIX" "$BUILD/tests/windows/wine-e2e"
source "$ROOT/scripts/windows/wine-env.sh"
wine_prefix
status=0
(cd "$BUILD" && ctest -L windows --output-on-failure --timeout 900 --parallel "${KIRIMO_JOBS:-$(nproc)}") || status=$?
wineserver -k 2>/dev/null || true
exit $status
