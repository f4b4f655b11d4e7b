#!/usr/bin/env bash
# Counts Kirimo's read and write system calls on its entry file.
#   bash bench/syscalls.sh [--markdown FILE] [--keep]
# Starts Kirimo under strace in a fresh folder holding a generated todo.dat
# of 101 entries (none due) on a private Xvfb, closes the main window with
# WM_DELETE_WINDOW once it has painted, and reports how often todo.dat (and
# any temporary file that is renamed or linked onto it) was read and written.
# KIRIMO=path picks the executable; otherwise it is built as for run.sh.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
markdown="" keep=0
while [ $# -gt 0 ]; do
    case $1 in
        --markdown) markdown=$2; shift 2 ;;
        --keep) keep=1; shift ;;
        *) echo "usage: bash bench/syscalls.sh [--markdown FILE] [--keep]" >&2; exit 2 ;;
    esac
done
tmp=$(mktemp -d /tmp/kirimo-syscalls-XXXXXX)
cleanup() {
    bench_cleanup
    if [ "$keep" = 1 ]; then bench_log "kept $tmp"; else rm -rf "$tmp"; fi
}
trap cleanup EXIT
if [ -z "${DISPLAY_READY:-}" ]; then
    bench_install
    [ -x "$BUILD/startbench" ] || bench_build
fi
bench_find_kirimo
[ -n "$KIRIMO" ] || { bench_log "no kirimo executable"; exit 1; }
bench_xvfb_start

mkdir -p "$tmp/work" "$tmp/home" "$tmp/cache"
mkdir -m 700 "$tmp/runtime"
python3 "$BENCH_DIR/make_todo.py" "$tmp/work/todo.dat" --count 101 --due 0
# A list last written a while ago, as a user's list is: a file modified within two
# seconds of being read has its bytes compared again before it is replaced.
touch -d '1 hour ago' "$tmp/work/todo.dat"
cp "$tmp/work/todo.dat" "$tmp/todo.before"

calls=read,write,pread64,pwrite64,readv,writev,preadv,pwritev,openat,rename,renameat,renameat2,link,linkat,ftruncate
env QT_QPA_PLATFORM=xcb HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime" \
    XDG_CONFIG_HOME="$tmp/home/.config" XDG_CACHE_HOME="$BUILD/cache" \
    "$BUILD/startbench" --cwd "$tmp/work" --timeout-ms 60000 -- \
    strace -f -y -qq -s 0 -o "$tmp/trace" -e trace="$calls" "$KIRIMO" > "$tmp/result.json" \
    || { bench_log "the traced run failed:"; cat "$tmp/result.json" >&2; exit 1; }

python3 - "$tmp" "$markdown" <<'EOF'
import os, re, sys
tmp, markdown = sys.argv[1], sys.argv[2]
work = os.path.join(tmp, "work")
target = os.path.join(work, "todo.dat")
# 1234 read(5</tmp/x/work/todo.dat>, ""..., 30300) = 30300
call = re.compile(r'^(\d+)\s+(\w+)\((\d+)<([^>]*)>.*\)\s+=\s+(-?\d+)')
ren = re.compile(r'^(\d+)\s+(rename|renameat2?|link|linkat)\((.*)\)\s+=\s+0')
reads = {}; writes = {}; opened = 0; replaced = []
for line in open(os.path.join(tmp, "trace"), errors="replace"):
    m = call.match(line)
    if m:
        name, path, ret = m.group(2), m.group(4), int(m.group(5))
        if not path.startswith(work):
            continue
        if name in ("read", "pread64", "readv", "preadv"):
            reads.setdefault(path, []).append(ret)
        elif name in ("write", "pwrite64", "writev", "pwritev"):
            writes.setdefault(path, []).append(ret)
        if name in ("read", "pread64", "readv", "preadv", "write", "pwrite64", "writev", "pwritev"):
            continue
    if "openat(" in line and "todo.dat" in line and "= -1" not in line:
        opened += 1
    r = ren.match(line)
    if r and re.search(r'"(?:[^"]*/)?todo\.dat"', r.group(3)):
        replaced.append(r.group(2))
def is_target(p):
    base = os.path.basename(p)
    # the file itself, a temporary beside it (todo.dat.XXXXXX) that is
    # renamed onto it, or an unnamed O_TMPFILE ("#123") linked in place
    return base.startswith("todo.dat") or (base.startswith("#") and bool(replaced))
r_target = [v for p, vs in reads.items() if p == target for v in vs]
w_target = [v for p, vs in writes.items() if is_target(p) for v in vs]
size = os.path.getsize(target) if os.path.exists(target) else -1
same = open(target, "rb").read() == open(os.path.join(tmp, "todo.before"), "rb").read() if size >= 0 else False
eof_reads = sum(1 for v in r_target if v == 0)
lines = [
    "Entry-file system calls (101 entries, start and close, `bash bench/syscalls.sh`):",
    "",
    f"- reads of todo.dat: {len(r_target)} ({sum(v for v in r_target if v > 0)} bytes"
    + (f"; {eof_reads} of them the end-of-file read returning 0" if eof_reads else "") + ")",
    f"- writes of todo.dat or a file put in its place: {len(w_target)} ({sum(v for v in w_target if v > 0)} bytes)"
    + (f"; put in place by {' + '.join(dict.fromkeys(replaced))}" if replaced else ""),
    f"- opens naming todo.dat: {opened}; file afterwards: {size} bytes, "
    + ("unchanged" if same else "changed"),
]
other = sorted(p for p in set(reads) | set(writes) if p != target and not is_target(p))
if other:
    names = dict.fromkeys(re.sub(r"\.tmp-\w+$", ".tmp-…", os.path.relpath(p, work)) for p in other)
    lines.append("- other files in the folder read or written: " + ", ".join(names))
text = "\n".join(lines)
print(text)
if markdown:
    open(markdown, "w").write(text + "\n")
EOF
