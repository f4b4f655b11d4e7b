#!/usr/bin/env bash
# Counts Kirimo's read and write system calls on its entry file and its settings file.
#   bash bench/syscalls.sh [--markdown FILE] [--keep]
# Starts Kirimo under strace in a fresh folder holding a generated todo.dat
# of 101 entries (none due) on a private Xvfb, closes the main window with
# WM_DELETE_WINDOW once it has painted, and reports, for todo.dat and ini.dat each,
# how often the file was read and how often it, or a temporary file linked or renamed
# onto it, was written.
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
FILES = ("todo.dat", "ini.dat")


def here(p):
    return os.path.normpath(os.path.join(work, p))


# 1234 read(5</tmp/x/work/todo.dat>, ""..., 30300) = 30300
call = re.compile(r'^(\d+)\s+(\w+)\((\d+)<([^>]*)>.*\)\s+=\s+(-?\d+)')
# 1234 openat(AT_FDCWD</tmp/x/work>, "todo.dat", O_RDONLY|O_CLOEXEC) = 13</tmp/x/work/todo.dat>
opened = re.compile(r'^(\d+)\s+openat\(.*\)\s+=\s+(\d+)<([^>]*)>')
# linkat(AT_FDCWD<…>, "/proc/self/fd/18", AT_FDCWD<…>, "…/todo.dat.rfYCQd", AT_SYMLINK_FOLLOW) = 0
# linkat(18</tmp/x/work/#123>, "", AT_FDCWD<…>, "todo.dat", AT_EMPTY_PATH) = 0
linked = re.compile(r'^(\d+)\s+linkat\((?:AT_FDCWD<[^>]*>, "/proc/self/fd/(\d+)"|(\d+)<[^>]*>, "")'
                    r', [^,]*, "([^"]*)", [^)]*\)\s+=\s+0')
renamed = re.compile(r'^(\d+)\s+(rename|renameat2?)\((.*)\)\s+=\s+0')

reads, writes = {}, {}  # path as the call saw it -> return values
fd_path = {}            # (pid, fd) -> path of the file last opened on it
became = {}             # path -> (the path it was linked or renamed to, by which call)
opens = {f: 0 for f in FILES}
for line in open(os.path.join(tmp, "trace"), errors="replace"):
    m = call.match(line)
    if m and m.group(2) not in ("openat", "rename", "renameat", "renameat2", "link", "linkat"):
        name, path, ret = m.group(2), m.group(4), int(m.group(5))
        if not path.startswith(work):
            continue
        if name in ("read", "pread64", "readv", "preadv"):
            reads.setdefault(path, []).append(ret)
        elif name in ("write", "pwrite64", "writev", "pwritev"):
            writes.setdefault(path, []).append(ret)
        continue
    m = opened.match(line)
    if m:
        fd_path[(m.group(1), m.group(2))] = m.group(3)
        if os.path.dirname(m.group(3)) == work and os.path.basename(m.group(3)) in opens:
            opens[os.path.basename(m.group(3))] += 1
        continue
    m = linked.match(line)
    if m:
        src = fd_path.get((m.group(1), m.group(2) or m.group(3)))
        if src:
            became[src] = (here(m.group(4)), "linkat")
        continue
    m = renamed.match(line)
    if m:
        names = re.findall(r'"([^"]*)"', m.group(3))
        if len(names) >= 2:
            became[here(names[0])] = (here(names[1]), m.group(2))


def destiny(path):
    """The path a file written as `path` ends up as, and the calls that put it there."""
    how, seen = [], set()
    while path in became and path not in seen:
        seen.add(path)
        path, h = became[path]
        how.append(h)
    return path, how


def count(values):
    return len(values), sum(v for v in values if v > 0)


lines = ["Entry and settings file system calls (101 entries, start and close, `bash bench/syscalls.sh`):", ""]
accounted = set()
for name in FILES:
    target = os.path.join(work, name)
    r = reads.get(target, [])
    w, how = [], []
    for path, values in writes.items():
        final, h = destiny(path)
        if final == target:
            w += values
            accounted.add(path)
            how += [x for x in h if x not in how]
    accounted.add(target)
    n, size = count(r)
    eof = sum(1 for v in r if v == 0)
    lines.append(f"- reads of {name}: {n} ({size} bytes"
                 + (f"; {eof} of them the end-of-file read returning 0" if eof else "") + ")")
    n, size = count(w)
    lines.append(f"- writes of {name} or a file put in its place: {n} ({size} bytes)"
                 + (f"; put in place by {' + '.join(how)}" if how else ""))
    after = os.path.getsize(target) if os.path.exists(target) else -1
    state = f"{after} bytes" if after >= 0 else "missing"
    if name == "todo.dat" and after >= 0:
        same = open(target, "rb").read() == open(os.path.join(tmp, "todo.before"), "rb").read()
        state += ", unchanged" if same else ", changed"
    lines.append(f"- opens naming {name}: {opens[name]}; file afterwards: {state}")
other = sorted(os.path.relpath(p, work) for p in set(reads) | set(writes) if p not in accounted)
if other:
    lines.append("- other files in the folder read or written: " + ", ".join(other))
text = "\n".join(lines)
print(text)
if markdown:
    open(markdown, "w").write(text + "\n")
EOF
