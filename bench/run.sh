#!/usr/bin/env bash
# Start-up and interaction benchmarks: bash bench/run.sh [--rounds N] [--no-readme]
# Builds the tools (and Kirimo, unless KIRIMO=path is given), starts a
# private Xvfb without a window manager, runs the start-up rounds and rewrites
# the results section of bench/README.md, then runs bench/interact.sh (the
# interaction rounds: --rounds N when given, its own default otherwise;
# --no-interact leaves them out). See bench/README.md.
# KIRIMO_COMPARE=path adds a second build of the program (empty folder and
# full table) to the rounds, to try a change against the same floor.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
rounds=15 readme="$BENCH_DIR/README.md" syscalls=1 interact=1 interact_rounds=()
while [ $# -gt 0 ]; do
    case $1 in
        --rounds) rounds=$2; interact_rounds=(--rounds "$2"); shift 2 ;;
        --no-readme) readme=""; shift ;;
        --no-syscalls) syscalls=0; shift ;;
        --no-interact) interact=0; shift ;;
        *) echo "usage: bash bench/run.sh [--rounds N] [--no-readme] [--no-syscalls] [--no-interact]" >&2; exit 2 ;;
    esac
done
bench_setup
bench_xvfb_start
bench_log "display $DISPLAY, Kirimo: ${KIRIMO:-(none)}"

extra="$BUILD/extra.md"
: > "$extra"
if [ -n "$KIRIMO" ] && [ "$syscalls" = 1 ]; then
    if bash "$BENCH_DIR/syscalls.sh" --markdown "$extra.sys"; then cat "$extra.sys" >> "$extra"
    else bench_log "syscall count failed"; fi
fi
if [ -x "$BUILD/store_bench" ]; then
    if "$BENCH_DIR/store_bench.sh" --markdown "$extra.store"; then { echo; cat "$extra.store"; } >> "$extra"
    else bench_log "store micro-benchmark failed"; fi
fi

status=0
python3 "$BENCH_DIR/bench.py" --startbench "$BUILD/startbench" --bare "$BUILD/bare_window" \
    --kirimo "$KIRIMO" ${KIRIMO_COMPARE:+--compare "$(readlink -f "$KIRIMO_COMPARE")"} --rounds "$rounds" --cache-dir "$BUILD/cache" --json "$BUILD/results.json" \
    --extra "$extra" ${readme:+--readme "$readme"} || status=$?
if [ "$interact" = 1 ] && [ -n "$KIRIMO" ]; then
    bench_cleanup
    interact_args=("${interact_rounds[@]}")
    [ -n "$readme" ] || interact_args+=(--no-readme)
    KIRIMO=$KIRIMO BENCH_BUILD_DIR=$BUILD bash "$BENCH_DIR/interact.sh" "${interact_args[@]}" || status=$?
fi
exit "$status"
