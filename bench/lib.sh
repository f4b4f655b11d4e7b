# Shared by bench/run.sh and bench/syscalls.sh; sourced, not run.
# Sets BENCH_DIR, ROOT, BUILD (build-bench/), and offers:
#   bench_install      install bench/packages.txt's missing Debian packages
#   bench_build        build the tools into build-bench/
#   bench_find_kirimo  set KIRIMO to the program (builds it when needed)
#   bench_xvfb_start   start a private Xvfb (no window manager), set DISPLAY,
#                      and a private session bus, set DBUS_SESSION_BUS_ADDRESS
BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$BENCH_DIR/.." && pwd)
BUILD=${BENCH_BUILD_DIR:-$ROOT/build-bench}
BENCH_PIDS=()

bench_log() { printf '%s\n' "bench: $*" >&2; }

bench_install() {
    local missing=() p
    while read -r p; do
        p=${p%%#*}; p=${p// /}
        [ -n "$p" ] || continue
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done < "$BENCH_DIR/packages.txt"
    command -v python3 >/dev/null || missing+=(python3)
    [ ${#missing[@]} -eq 0 ] && return 0
    bench_log "installing ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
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
    local pid
    for pid in "${BENCH_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    done
    BENCH_PIDS=()
}

bench_xvfb_start() {
    local fdfile; fdfile=$(mktemp)
    # -displayfd picks a free display number and reports it.
    Xvfb -displayfd 7 -screen 0 1280x1024x24 -nolisten tcp -noreset 7>"$fdfile" >"$BUILD/xvfb.log" 2>&1 &
    BENCH_PIDS+=($!)
    for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.05; done
    local n; n=$(tr -dc '0-9' < "$fdfile"); rm -f "$fdfile"
    [ -n "$n" ] || { bench_log "Xvfb did not start (see $BUILD/xvfb.log)"; return 1; }
    export DISPLAY=":$n"
    unset WAYLAND_DISPLAY
    # A session bus of our own, as a desktop has one. Without any, libdbus
    # would autolaunch one per display through dbus-launch, a process that
    # outlives the program (and keeps strace -f waiting).
    local out
    if out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null); then
        export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$out")
        BENCH_PIDS+=($(sed -n 2p <<<"$out"))
    else
        export DBUS_SESSION_BUS_ADDRESS="unix:path=$BUILD/no-session-bus"
    fi
}
