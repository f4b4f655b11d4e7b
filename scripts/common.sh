# shellcheck shell=bash
# Shared by the start and test commands: package installation and the build.
# Source it; it sets ROOT to the repository's top folder.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# need_packages LIST... : installs the Debian packages named in the lists (one a line,
# `#` starts a comment) that are missing; as root through apt-get, otherwise it prints
# the command to run. Returns 0 when every package is there, 1 when some are missing
# and this is not root, 2 when apt-get failed. Every script that needs packages calls
# it: the start and test commands, the benchmark and the input-method test.
need_packages() {
  local p missing=()
  for p in $(sed -e 's/#.*//' "$@" | tr -s ' \t' '\n' | sort -u); do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "These Debian packages are missing. Install them, then run this command again:" >&2
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    return 1
  fi
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  if [ -z "${KIRIMO_APT_UPDATED:-}" ]; then
    apt-get update -qq >&2 || return 2
    export KIRIMO_APT_UPDATED=1
  fi
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2 || return 2
}

# build DIR [cmake options...] : configures and builds the program in DIR.
build() {
  local dir=$1
  shift
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${KIRIMO_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
  cmake --build "$dir" --parallel "$(nproc)"
}
