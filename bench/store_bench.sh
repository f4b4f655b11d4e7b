#!/usr/bin/env bash
# Runs the store's load/save micro-benchmark (build-bench/store_bench, built by
# bench/run.sh from the kirimo_store library) and prints a Markdown summary.
#   bash bench/store_bench.sh [--markdown FILE]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
markdown=""
[ "${1:-}" = --markdown ] && markdown=$2
[ -x "$BUILD/store_bench" ] || bench_build
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# Each function: 5 runs of QBENCHMARK's calibrated loop, median taken.
QT_QPA_PLATFORM=offscreen "$BUILD/store_bench" -median 5 -o "$out,txt" >/dev/null
python3 - "$out" "$markdown" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
what = {"decode": "DecodeTodo: 30,300 bytes to the table",
        "mergeFull": "MergeTodo: two full tables apart from one they shared",
        "encodeEdited": "EncodeTodo, every text encoded anew",
        "encodeUnchanged": "EncodeTodo, unchanged table (the records' own bytes)",
        "load": "LoadTodo: open, one read, decode",
        "save": "SaveTodo: temporary file, one write, flush to disk, rename"}
rows = []
for name, value, unit in re.findall(r"RESULT : BenchStore::(\w+)\(\):\s*\n\s*([\d.]+) (\w+) per iteration", text):
    v = float(value)
    shown = f"{v * 1000:.1f} µs" if unit == "msecs" else f"{value} {unit}"
    rows.append(f"| {what.get(name, name)} | {shown} |")
if "FAIL!" in text:
    rows.append("| (a check in the micro-benchmark failed: run build-bench/store_bench) | |")
md = "\n".join(["Store micro-benchmark (`build-bench/store_bench -median 5`, QtTest QBENCHMARK, "
                "wall time per call, median of 5; `kirimo_store`, full table of 101 entries):",
                "", "| function | time per call |", "| --- | --- |"] + rows)
print(md)
if sys.argv[2]:
    open(sys.argv[2], "w").write(md + "\n")
PY
