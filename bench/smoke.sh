#!/usr/bin/env bash
# Smoke check of the benchmark tools: builds them, measures the bare window's
# start once on a private Xvfb, and drives the bare program through the
# interaction script of an empty list once. Exits 0 when the tools saw the
# window map, paint, open and close its dialog, save, and exit after
# WM_DELETE_WINDOW. ctest runs a round of bench/run.sh instead when configured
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
python3 "$BENCH_DIR/make_todo.py" "$work/todo.outside" --count 1 --pad
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" LD_PRELOAD="$BUILD/libslowsync.so" SLOWSYNC_MS=5 \
    "$BUILD/interactbench" --cwd "$work" --main-caption KIRIMO --timeout-ms 30000 \
    --script "open-first type:x register open-first erase outside:todo.outside" -- "$BUILD/bare_window" --interact
