#!/usr/bin/env bash
# Builds the Windows program: Qt for Windows once (cached outside the checkout), then
# kirimo.exe and its tests, and packs kirimo-<version>-win64.zip; prints the zip's path last.
set -euo pipefail
source "$(dirname "$0")/common.sh"
need_packages "$ROOT/scripts/packages-build.txt" "$ROOT/scripts/packages-windows.txt"
source "$ROOT/scripts/windows/qt.sh"
qt_win_build
