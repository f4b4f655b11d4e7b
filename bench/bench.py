#!/usr/bin/env python3
"""Run the start-up benchmark rounds and report them.

Called by bench/run.sh, which builds the tools and starts a private Xvfb
display (DISPLAY is set, no window manager runs). Every run starts the
program in a fresh temporary folder through startbench, which prints one
line of JSON. After one warm-up round the candidates run interleaved, round
by round; each candidate's ratio to the bare window is taken pair by pair
within a round.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchlib import (HERE, machine_info, make_folders, measured_on, med, run_env, run_rounds,  # noqa: E402
                      run_tool, spread, write_results)

BEGIN = "<!-- bench:results:begin (written by bench/run.sh; edits here are lost) -->"
END = "<!-- bench:results:end -->"


class Candidate:
    def __init__(self, key, label, argv, entries=None, due=0, main_caption=None):
        self.key, self.label, self.argv = key, label, argv
        self.entries, self.due, self.main_caption = entries, due, main_caption
        self.runs = []


def run_once(args, cand, cache_dir):
    root = tempfile.mkdtemp(prefix="kirimo-bench-")
    try:
        work, home, runtime = make_folders(root)
        if cand.entries:
            subprocess.run([sys.executable, os.path.join(HERE, "make_todo.py"),
                            os.path.join(work, "todo.dat"), "--count", str(cand.entries),
                            "--due", str(cand.due)], check=True)
        env = run_env(home, runtime, cache_dir)
        cmd = [args.startbench, "--cwd", work, "--settle-ms", str(args.settle_ms),
               "--timeout-ms", str(args.timeout_ms)]
        if cand.main_caption:
            cmd += ["--main-caption", cand.main_caption]
        cmd += ["--"] + cand.argv
        r = run_tool(cmd, env, args.timeout_ms / 1000 + 30)
        leftovers = sorted(os.listdir(work))
        r["files_after"] = leftovers
        return r
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--startbench", required=True)
    ap.add_argument("--bare", required=True)
    ap.add_argument("--kirimo", default="")
    ap.add_argument("--compare", default="", help="another kirimo executable to measure beside it")
    ap.add_argument("--rounds", type=int, default=15)
    ap.add_argument("--settle-ms", type=int, default=300)
    ap.add_argument("--timeout-ms", type=int, default=20000)
    ap.add_argument("--readme", default="", help="rewrite the marked section of this file")
    ap.add_argument("--json", default="", help="write every run here")
    ap.add_argument("--cache-dir", required=True)
    ap.add_argument("--extra", default="", help="a file of Markdown to append to the section")
    args = ap.parse_args(argv)

    cands = [Candidate("bare", "bare Qt window (floor)", [args.bare])]
    if args.kirimo:
        k = [args.kirimo]
        cands += [
            Candidate("empty", "Kirimo, empty folder (first start)", k),
            Candidate("full", "Kirimo, 101 entries, none due", k, entries=101, due=0),
            Candidate("due", "Kirimo, 101 entries, 3 due: first reminder", k, entries=101, due=3,
                      main_caption="KIRIMO"),
        ]
    if args.compare:
        k = [args.compare]
        cands += [
            Candidate("empty-cmp", "comparison build, empty folder", k),
            Candidate("full-cmp", "comparison build, 101 entries, none due", k, entries=101, due=0),
        ]
    os.makedirs(args.cache_dir, exist_ok=True)

    failures = []

    def play(rnd):
        cells = []
        for c in cands:
            r = run_once(args, c, args.cache_dir)
            r["round"] = rnd
            if rnd:
                c.runs.append(r)
            if not r.get("ok"):
                failures.append((c.key, rnd, r))
                cells.append(f"{c.key}: FAILED ({r.get('error')})")
            else:
                cells.append(f"{c.key} {r['paint_ms']:.1f} ms {r['rss_kb'] / 1024:.1f} MiB")
        return " | ".join(cells)

    run_rounds(args.rounds, play)

    floor = cands[0]

    def paired(c, field):
        out = []
        for a, b in zip(c.runs, floor.runs):
            if a.get("ok") and b.get("ok") and b[field] > 0:
                out.append(a[field] / b[field])
        return out

    def vals(c, field, scale=1.0):
        return [r[field] * scale for r in c.runs if r.get("ok") and r.get(field, -1) >= 0]

    info = machine_info()
    lines = []
    lines.append(measured_on(info))
    lines.append("")
    lines.append(f"{args.rounds} rounds after one warm-up round; each cell is the median "
                 "with the minimum–maximum in brackets. Times run from just before `exec` "
                 f"in the child; memory is read {args.settle_ms} ms after the first paint. "
                 "USS is the process's private memory (Private_Clean + Private_Dirty); "
                 "PSS also shares out the library pages among every process mapping them, "
                 "so it drops when another Qt program runs on the machine (and USS with it: "
                 "a library page mapped by two processes is no longer private). VmRSS does not.")
    lines.append("")
    lines.append("| candidate | first map (ms) | first paint (ms) | VmRSS (MiB) | PSS (MiB) | USS (MiB) |"
                 " paint ÷ floor | RSS ÷ floor | PSS ÷ floor | USS ÷ floor |")
    lines.append("| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |")
    for c in cands:
        ok = sum(1 for r in c.runs if r.get("ok"))
        label = c.label + ("" if ok == len(c.runs) else f" ({len(c.runs) - ok} runs failed)")
        row = [label, spread(vals(c, "map_ms"), "{:.1f}"), spread(vals(c, "paint_ms"), "{:.1f}"),
               spread(vals(c, "rss_kb", 1 / 1024), "{:.1f}"), spread(vals(c, "pss_kb", 1 / 1024), "{:.1f}"),
               spread(vals(c, "uss_kb", 1 / 1024), "{:.1f}")]
        if c is floor:
            row += ["1", "1", "1", "1"]
        else:
            row += [spread(paired(c, f), "{:.3f}") for f in ("paint_ms", "rss_kb", "pss_kb", "uss_kb")]
        lines.append("| " + " | ".join(row) + " |")
    due = next((c for c in cands if c.key == "due"), None)
    if due:
        captions = sorted(set(r.get("first_caption", "") for r in due.runs if r.get("ok")))
        mapped = ", ".join(sorted(set(str(r.get("windows_mapped")) for r in due.runs if r.get("ok"))))
        lines.append("")
        if captions == ["予定確認"]:
            lines.append("For the 3-due table the first mapped window is the reminder \"予定確認\"; "
                         "each reminder is closed as it maps, and the main window then maps after "
                         + spread(vals(due, "main_map_ms"), "{:.1f}") + " ms (median, min–max; this "
                         f"includes the {args.settle_ms} ms the first reminder stays open for the memory "
                         "reading and the benchmark's own closing round trips). "
                         f"Top-level windows mapped per run: {mapped}.")
        else:
            lines.append("For the 3-due table no reminder window appeared: the first mapped window was "
                         + " / ".join(f'"{c}"' for c in captions)
                         + f" (top-level windows mapped per run: {mapped}), so that row measures the main "
                         "window with a table holding 3 due entries.")

    targets = []
    by = {c.key: c for c in cands}

    def target(key, field, limit, what):
        if key not in by:
            return
        m = med(paired(by[key], field))
        verdict = "holds" if m <= limit else "missed"
        targets.append(f"- {what} ≤ {limit:.2f} × the bare window: median ratio {m:.3f} — **{verdict}**")

    target("empty", "paint_ms", 1.10, "First paint, empty folder,")
    target("full", "paint_ms", 1.15, "First paint, 101 entries,")
    target("empty", "rss_kb", 1.10, "VmRSS, empty folder,")
    target("full", "rss_kb", 1.10, "VmRSS, 101 entries,")
    target("empty-cmp", "paint_ms", 1.10, "Comparison build: first paint, empty folder,")
    target("full-cmp", "paint_ms", 1.15, "Comparison build: first paint, 101 entries,")
    if targets:
        lines.append("")
        lines.append("Targets (ratios paired within rounds):")
        lines.append("")
        lines += targets
    if not args.kirimo:
        lines.append("")
        lines.append("Kirimo itself was not measured: no `kirimo` executable was found.")
    if failures:
        lines.append("")
        lines.append(f"{len(failures)} runs failed; see the console output of bench/run.sh.")
    if args.extra and os.path.exists(args.extra):
        with open(args.extra) as f:
            extra = f.read().strip()
        if extra:
            lines.append("")
            lines.append(extra)
    section = "\n".join(lines)
    print()
    print(section)

    for key, rnd, r in failures[:10]:
        print(f"\nFAILED {key} round {rnd}: {r.get('error')}\n{r.get('stderr', '')}", file=sys.stderr)

    write_results(args.json, info, {c.key: c.runs for c in cands}, args.readme, BEGIN, END, section,
                  "results")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
