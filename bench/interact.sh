#!/usr/bin/env bash
# Interaction benchmark: bash bench/interact.sh [--rounds N] [--no-readme] [--slow-ms N]
# Builds the tools (and Kirimo, unless KIRIMO=path is given), starts a private Xvfb
# without a window manager, runs the rounds and rewrites the interaction results of
# bench/README.md. BENCH_LOAD="words" says how the machine was loaded. See bench/README.md.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
rounds=10 readme="$BENCH_DIR/README.md" slow_ms=50
while [ $# -gt 0 ]; do
    case $1 in
        --rounds) rounds=$2; shift 2 ;;
        --no-readme) readme=""; shift ;;
        --slow-ms) slow_ms=$2; shift 2 ;;
        *) echo "usage: bash bench/interact.sh [--rounds N] [--no-readme] [--slow-ms N]" >&2; exit 2 ;;
    esac
done
bench_setup
[ -n "$KIRIMO" ] || { bench_log "no kirimo executable: nothing to measure"; exit 1; }
bench_xvfb_start
bench_log "display $DISPLAY, Kirimo: $KIRIMO"
python3 "$BENCH_DIR/interact.py" --interactbench "$BUILD/interactbench" --slowsync "$BUILD/libslowsync.so" \
    --bare "$BUILD/bare_window" --kirimo "$KIRIMO" --rounds "$rounds" --slow-ms "$slow_ms" \
    --disk-dir "$BUILD/disk" --cache-dir "$BUILD/cache" --json "$BUILD/interact.json" \
    ${BENCH_LOAD:+--load "$BENCH_LOAD"} ${readme:+--readme "$readme"}
