# shellcheck shell=bash
# Sourced by scripts/windows.sh: Qt for 64-bit Windows, cross-built once from Debian's
# own qt6-base source (the version of the host's moc, rcc and uic) and kept in a cache
# folder outside the checkout.  Sets QT_WIN to its install prefix.

QT_VERSION_DEB=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
QT_VERSION=${QT_VERSION_DEB%%+*}
KIRIMO_CACHE=${KIRIMO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kirimo}
QT_WIN=$KIRIMO_CACHE/qt-$QT_VERSION-mingw64
# Written last, so an interrupted build is done again from the start.
QT_WIN_STAMP=$QT_WIN/.kirimo-complete
QT_WIN_JOBS=${KIRIMO_QT_JOBS:-8}

# deb_src_lines : prints a one-line deb-src entry for every Debian 12 "main" archive the
# machine's own apt sources name, so the source comes from the same mirror.
deb_src_lines() {
  python3 - /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources <<'PY'
import re, sys
seen = set()
def emit(uri, suite, comps, signed):
    if "main" not in comps or not re.fullmatch(r"bookworm(-updates|-security)?", suite):
        return
    key = (uri, suite)
    if key in seen:
        return
    seen.add(key)
    opt = f"[signed-by={signed}] " if signed else ""
    print(f"deb-src {opt}{uri} {suite} main")
for path in sys.argv[1:]:
    try:
        text = open(path, encoding="utf-8").read()
    except OSError:
        continue
    if path.endswith(".sources"):
        for stanza in re.split(r"\n\s*\n", text):
            fields, last = {}, None
            for line in stanza.splitlines():
                if line.startswith("#") or not line.strip():
                    continue
                if line[0] in " \t" and last:
                    fields[last] += " " + line.strip()
                    continue
                k, _, v = line.partition(":")
                last = k.strip().lower()
                fields[last] = v.strip()
            if fields.get("enabled", "yes").lower() == "no" or "deb" not in fields.get("types", "").split():
                continue
            for uri in fields.get("uris", "").split():
                for suite in fields.get("suites", "").split():
                    emit(uri, suite, fields.get("components", "").split(), fields.get("signed-by", ""))
    else:
        for line in text.splitlines():
            line = line.split("#", 1)[0].strip()
            m = re.match(r"deb\s+(\[[^\]]*\]\s+)?(\S+)\s+(\S+)\s+(.*)", line)
            if not m:
                continue
            signed = ""
            if m.group(1):
                s = re.search(r"signed-by=(\S+?)\s*\]?$", m.group(1).strip("[] "))
                signed = s.group(1) if s else ""
            emit(m.group(2), m.group(3), m.group(4).split(), signed)
PY
}

qt_win_build() {
  [ -f "$QT_WIN_STAMP" ] && return 0
  local work=$KIRIMO_CACHE/qt-$QT_VERSION-mingw64-work
  echo "Building Qt $QT_VERSION for Windows once, into $QT_WIN (about 45 CPU-minutes; 6 minutes on 8 cores, 27 on 2)."
  rm -rf "$work" "$QT_WIN"
  mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/parts" "$work/src"
  deb_src_lines >"$work/apt/sources.list"
  if [ ! -s "$work/apt/sources.list" ]; then
    echo "No Debian 12 'main' archive in /etc/apt/sources.list*: cannot fetch the Qt source." >&2
    return 1
  fi
  # A private sources list, index folder and cache: the machine's apt set-up is left as it was.
  local apt_opts=(-o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts="$work/apt/parts"
    -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache"
    -o APT::Sandbox::User=root)
  apt-get "${apt_opts[@]}" -qq update
  (cd "$work/src" && apt-get "${apt_opts[@]}" -qq source "qt6-base=$QT_VERSION_DEB" >"$work/source.log" 2>&1) ||
    { tail -n 20 "$work/source.log" >&2; return 1; }
  local src
  src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base*' | head -n 1)
  mkdir -p "$QT_WIN"
  cp "$ROOT/scripts/windows/mingw64-toolchain.cmake" "$QT_WIN/mingw64-toolchain.cmake"
  # Only what the program uses: Core, Gui, Widgets and Test.  Debian's source lacks the
  # tablet header; the Windows platform plugin of this version needs OpenGL left on.
  nice -n 10 cmake -S "$src" -B "$work/build" -G Ninja -Wno-dev \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$QT_WIN" \
    -DCMAKE_TOOLCHAIN_FILE="$QT_WIN/mingw64-toolchain.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_SHARED_LIBS=ON \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_icu=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_tabletevent=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    >"$work/configure.log" 2>&1 || { tail -n 40 "$work/configure.log" >&2; return 1; }
  nice -n 10 cmake --build "$work/build" --parallel "$QT_WIN_JOBS" >"$work/build.log" 2>&1 ||
    { grep -m 20 -B 2 -A 10 'error' "$work/build.log" >&2; return 1; }
  cmake --install "$work/build" >/dev/null
  echo "$QT_VERSION_DEB" >"$QT_WIN_STAMP"
  rm -rf "$work"
}
