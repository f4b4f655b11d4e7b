# shellcheck shell=bash
# Shared by the benchmark scripts (run.sh, interact.sh, smoke.sh, syscalls.sh, store_bench.sh); sourced, not run.
# Sets BENCH_DIR, ROOT, BUILD (build-bench/), and offers:
#   bench_install      install bench/packages.txt's missing Debian packages
#   bench_build        build the tools into build-bench/
#   bench_find_kirimo  set KIRIMO to the program (builds it when needed)
#   bench_xvfb_start   start a private X session (scripts/xsession.sh, no window
#                      manager): sets DISPLAY and DBUS_SESSION_BUS_ADDRESS
#   bench_cleanup      stop it
#   bench_setup        what a benchmark run starts with: bench_cleanup on exit, the
#                      packages, the tools, KIRIMO
BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$BENCH_DIR/.." && pwd)
BUILD=${BENCH_BUILD_DIR:-$ROOT/build-bench}
# shellcheck source=../scripts/common.sh
source "$ROOT/scripts/common.sh"
# shellcheck source=../scripts/xsession.sh
source "$ROOT/scripts/xsession.sh"

bench_log() { printf '%s\n' "bench: $*" >&2; }

bench_install() {
    need_packages "$BENCH_DIR/packages.txt"
}

bench_build() {
    cmake -S "$BENCH_DIR" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$BUILD" -j"$(nproc)" >/dev/null
}

# KIRIMO may name the executable; otherwise the product is configured with
# the default generator into build-bench/product (Release, like the floor)
# and its target `kirimo` built there, leaving a developer's build/ alone.
bench_find_kirimo() {
    if [ -n "${KIRIMO:-}" ]; then
        KIRIMO=$(readlink -f "$KIRIMO"); return 0
    fi
    KIRIMO=""
    [ -f "$ROOT/CMakeLists.txt" ] || { bench_log "no CMakeLists.txt at the top: Kirimo not measured"; return 0; }
    local pb="$BUILD/product"
    if ! cmake -S "$ROOT" -B "$pb" -DCMAKE_BUILD_TYPE=Release >"$BUILD/product-configure.log" 2>&1; then
        bench_log "configuring Kirimo failed (see $BUILD/product-configure.log): not measured"; return 0
    fi
    if ! cmake --build "$pb" --target kirimo -j"$(nproc)" >"$BUILD/product-build.log" 2>&1; then
        bench_log "building Kirimo failed (see $BUILD/product-build.log): not measured"; return 0
    fi
    if [ -x "$pb/app/kirimo" ]; then KIRIMO="$pb/app/kirimo"
    else KIRIMO=$(find "$pb" -name kirimo -type f -perm -u+x | head -n1); fi
    [ -n "$KIRIMO" ] || bench_log "target kirimo built but no executable found"
}

bench_cleanup() {
    xsession_stop
}

bench_xvfb_start() {
    xsession_start --screen 1280x1024x24
}

bench_setup() {
    trap bench_cleanup EXIT
    bench_install
    bench_build
    bench_find_kirimo
}
