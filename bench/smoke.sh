#!/usr/bin/env bash
# Smoke check of the benchmark tools: builds them and measures the bare window
# once on a private Xvfb. Exits 0 when the tool saw the window map, paint and
# exit after WM_DELETE_WINDOW. ctest runs a round of bench/run.sh instead when configured
# with -DKIRIMO_BENCH_SMOKE=ON (label bench); see bench/README.md.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BUILD=${BENCH_BUILD_DIR:-$ROOT/build-bench-smoke}
trap bench_cleanup EXIT
mkdir -p "$BUILD"
bench_build
bench_xvfb_start
work=$(mktemp -d)
trap 'bench_cleanup; rm -rf "$work"' EXIT
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" "$BUILD/startbench" --cwd "$work" --timeout-ms 30000 \
    -- "$BUILD/bare_window"
