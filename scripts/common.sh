# Shared by the start and test commands: package installation and the build.
# Source it; it sets ROOT to the repository's top folder.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# need_packages LIST... : installs the Debian packages named in the lists that are
# missing; as root through apt-get, otherwise prints the command and stops.
need_packages() {
  local want missing=()
  want=$(cat "$@" | sed -e 's/#.*//' | tr -s ' \t' '\n' | grep -v '^$' | sort -u)
  for p in $want; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "These Debian packages are missing. Install them, then run this command again:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if [ -z "${KIRIMO_APT_UPDATED:-}" ]; then
    apt-get update -qq
    export KIRIMO_APT_UPDATED=1
  fi
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# build DIR [cmake options...] : configures and builds the program in DIR.
build() {
  local dir=$1
  shift
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=${KIRIMO_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
  cmake --build "$dir" --parallel "$(nproc)"
}

# start_xvfb : starts a private X server with a window manager; sets DISPLAY and the
# pids to stop with stop_xvfb.
start_xvfb() {
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  openbox >/dev/null 2>&1 &
  WM_PID=$!
  sleep 0.5
}

stop_xvfb() {
  [ -n "${WM_PID:-}" ] && kill "$WM_PID" 2>/dev/null
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
  return 0
}
