#!/usr/bin/env bash
# Builds the Windows program: Qt for Windows once (cached outside the checkout), then
# kirimo.exe and its tests, and packs the installer kirimo-<version>-setup.exe and the
# portable kirimo-<version>-win64.zip; prints the installer's path, then the zip's.
#   bash scripts/windows.sh        build and pack
#   bash scripts/windows.sh test   then run the Windows tests under Wine (ctest label windows)
# KIRIMO_CACHE: where Qt for Windows is kept (default ~/.cache/kirimo).
# KIRIMO_SIGN_CERT, KIRIMO_SIGN_KEY: a code-signing certificate and its key; when both
# are set the programs, DLLs and the installer are signed (scripts/windows/sign.sh).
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

# The installer and the zip (scripts/windows/package.sh), signed when KIRIMO_SIGN_CERT
# and KIRIMO_SIGN_KEY name a certificate and its key; the zip's path is printed last.
KIRIMO_WIN_QT=$QT_WIN KIRIMO_WIN_DLLS=$DLL_DIRS bash "$ROOT/scripts/windows/package.sh" "$BUILD" "$BUILD"

[ "$MODE" = test ] || exit 0
# A fresh Wine prefix for each run, made once before the tests share it.
export KIRIMO_WIN_QT=$QT_WIN KIRIMO_WINEPREFIX=$BUILD/wineprefix KIRIMO_WIN_DLLS=$DLL_DIRS
rm -rf "$KIRIMO_WINEPREFIX" "$BUILD/tests/windows/wine-e2e"
source "$ROOT/scripts/windows/wine-env.sh"
wine_prefix
status=0
(cd "$BUILD" && ctest -L windows --output-on-failure --timeout 900 --parallel "${KIRIMO_JOBS:-$(nproc)}") || status=$?
wineserver -k 2>/dev/null || true
exit $status
