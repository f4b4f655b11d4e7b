#!/usr/bin/env python3
"""Run the interaction benchmark rounds and report them.

Called by bench/interact.sh (and bench/run.sh), which build the tools and start a
private Xvfb display without a window manager. Every run starts the program in a fresh
folder through interactbench, which drives it through a script of interactions and
prints one line of JSON. After one warm-up round the runs go interleaved, round by round,
Kirimo right after the bare program on the same list and the same storage; ratios are
taken pair by pair within a round, then their median.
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

BEGIN = "<!-- interact:results:begin (written by bench/interact.sh; edits here are lost) -->"
END = "<!-- interact:results:end -->"
FRAME_MS = 1000 / 60

# What each list's script does, step by step, and what each measured step is called.
# The full list opens nothing from "新規追加" (it is full), so it erases first.
SCRIPTS = {
    "empty": [("open-first", "open-new"), ("type:x", None), ("register", "register"),
              ("open-first", "open-entry"), ("erase", "erase"), ("outside:todo.outside", "outside")],
    "full": [("open-first", "open-entry"), ("erase", "erase"), ("end", None), ("open-last", "open-new"),
             ("type:x", None), ("register", "register"), ("home", None), ("outside-edit", "outside")],
}
# The frame-lateness run: a save while the list's selection moves a row each frame interval.
MOVE_SCRIPT = [("open-first", None), ("erase", None), ("end", None), ("open-last", None), ("type:x", None),
               ("register-move:30", "move")]

INTERACTIONS = [
    ("open-new", "double-click on 新規追加 → the entry dialog's first paint"),
    ("open-entry", "double-click on an entry → the entry dialog's first paint"),
    ("register", "Alt+A → the dialog gone and the list showing the new heading"),
    ("erase", "Alt+D → the dialog gone and the list without the row"),
    ("outside", "an outside todo.dat renamed into the folder → the list showing it"),
]
LISTS = [("empty", "empty list"), ("full", "101 entries")]
STORAGES = [("tmpfs", "tmpfs"), ("disk", "disk (ext4)"), ("slow", "slow sync (50 ms)")]


def run_once(args, program, listing, storage, script):
    base = args.tmpfs_dir if storage in ("tmpfs", "slow") else args.disk_dir
    root = tempfile.mkdtemp(prefix="kirimo-interact-", dir=base)
    try:
        work, home, runtime = make_folders(root)
        make = [sys.executable, os.path.join(HERE, "make_todo.py")]
        if listing == "full":
            subprocess.run(make + [os.path.join(work, "todo.dat")], check=True)
        # The other computer's version for the empty list: one entry added (the full list's
        # is made by interactbench from the file as it is then: the first heading edited).
        if listing == "empty":
            subprocess.run(make + [os.path.join(work, "todo.outside"), "--count", "1", "--pad"], check=True)
        env = run_env(home, runtime, args.cache_dir, drop=("LD_PRELOAD",))
        if storage == "slow":
            env.update(LD_PRELOAD=args.slowsync, SLOWSYNC_MS=str(args.slow_ms))
        cmd = [args.interactbench, "--cwd", work, "--main-caption", "KIRIMO",
               "--script", " ".join(s for s, _ in script), "--"] + program
        r = run_tool(cmd, env, 120)
        named = {}
        for (_, name), step in zip(script, r.get("steps", [])):
            if name:
                named[name] = step
        r["named"] = named
        return r
    finally:
        shutil.rmtree(root, ignore_errors=True)


def fmt(xs, f="{:.1f}"):
    return spread(xs, f)


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--interactbench", required=True)
    ap.add_argument("--slowsync", required=True)
    ap.add_argument("--bare", required=True)
    ap.add_argument("--kirimo", required=True)
    ap.add_argument("--rounds", type=int, default=10)
    ap.add_argument("--slow-ms", type=int, default=50)
    ap.add_argument("--tmpfs-dir", default="/dev/shm")
    ap.add_argument("--disk-dir", required=True)
    ap.add_argument("--cache-dir", required=True)
    ap.add_argument("--readme", default="")
    ap.add_argument("--json", default="")
    ap.add_argument("--load", default="", help="how the machine was loaded, in words")
    args = ap.parse_args(argv)
    os.makedirs(args.cache_dir, exist_ok=True)
    os.makedirs(args.disk_dir, exist_ok=True)

    programs = [("bare", [args.bare, "--interact"]), ("kirimo", [args.kirimo])]
    # (kind, listing, storage) -> program -> list of runs, in round order
    runs = {}
    cases = [("steps", l, s) for l, _ in LISTS for s, _ in STORAGES] + [("move", "full", s) for s, _ in STORAGES]
    failures = []
    load_before = os.getloadavg()

    def play(rnd):
        cells = []
        for case in cases:
            kind, listing, storage = case
            script = SCRIPTS[listing] if kind == "steps" else MOVE_SCRIPT
            for key, prog in programs:
                r = run_once(args, prog, listing, storage, script)
                r["round"] = rnd
                if rnd:
                    runs.setdefault(case, {}).setdefault(key, []).append(r)
                if not r.get("ok"):
                    failures.append((case, key, rnd, r))
                    cells.append(f"{key}/{listing}/{storage}: FAILED ({r.get('error')})")
        return " | ".join(cells) if cells else "ok"

    run_rounds(args.rounds, play)
    load_after = os.getloadavg()

    def values(case, key, name, field="ms"):
        out = []
        for r in runs.get(case, {}).get(key, []):
            s = r.get("named", {}).get(name)
            out.append(s.get(field, -1) if s and not s.get("error") and not s.get("unsupported") else None)
        return out

    def ok(xs):
        return [x for x in xs if x is not None and x >= 0]

    def pairs(case, name, field="ms"):
        b, k = values(case, "bare", name, field), values(case, "kirimo", name, field)
        rat, diff = [], []
        for x, y in zip(b, k):
            if x is not None and y is not None and x > 0 and y >= 0:
                rat.append(y / x)
                diff.append(y - x)
        return rat, diff

    def unsupported(case, key, name):
        rs = runs.get(case, {}).get(key, [])
        oks = [r for r in rs if r.get("ok")]
        return bool(oks) and all(r.get("named", {}).get(name, {}).get("unsupported") for r in oks)

    info = machine_info()
    lines = []
    lines.append(measured_on(info) + " "
                 f"Load average {load_before[0]:.1f} at the start and {load_after[0]:.1f} at the end"
                 + (f" ({args.load})" if args.load else "") + ".")
    lines.append("")
    lines.append(f"{args.rounds} rounds after one warm-up round; each cell is the median with the "
                 "minimum–maximum in brackets, in ms from the input event (XTEST) to the first frame "
                 "that shows the result. Ratios and differences are Kirimo against the bare program, "
                 "paired within a round. \"renamed\" is when todo.dat was renamed into place "
                 "(inotify on the folder), from the same input event.")
    lines.append("")
    lines.append("| interaction | list | storage | bare (ms) | Kirimo (ms) | Kirimo ÷ bare | Kirimo − bare (ms) "
                 "| renamed: bare (ms) | renamed: Kirimo (ms) |")
    lines.append("| --- | --- | --- | --- | --- | --- | --- | --- | --- |")
    targets = []
    for name, what in INTERACTIONS:
        for listing, llabel in LISTS:
            for storage, slabel in STORAGES:
                case = ("steps", listing, storage)
                if case not in runs:
                    continue
                b, k = ok(values(case, "bare", name)), ok(values(case, "kirimo", name))
                rat, diff = pairs(case, name)
                renamed = name in ("register", "erase")
                kcell = fmt(k)
                if unsupported(case, "kirimo", name):
                    kcell = "not supported"
                row = [what, llabel, slabel, fmt(b), kcell, fmt(rat, "{:.3f}"), fmt(diff),
                       fmt(ok(values(case, "bare", name, "renamed_ms"))) if renamed else "",
                       fmt(ok(values(case, "kirimo", name, "renamed_ms"))) if renamed else ""]
                lines.append("| " + " | ".join(row) + " |")
                if storage != "slow":
                    if kcell == "not supported":
                        targets.append((what, llabel, slabel, None))
                    elif rat:
                        targets.append((what, llabel, slabel, med(rat)))

    lines.append("")
    lines.append(f"Frames while a save runs (101 entries: Alt+A registers a new entry, and from the moment "
                 f"the dialog unmaps the keys Up and Down, alternately, move the list's selection, one key "
                 f"every {FRAME_MS:.1f} ms, 30 keys; the save that follows the close runs meanwhile). "
                 "Per run: the longest time from a key to the main window's next frame, and the longest gap "
                 "between two frames from the first key on; cells are the median (min–max) over the rounds. "
                 f"A frame counts as late by more than one frame interval when it comes more than "
                 f"{2 * FRAME_MS:.1f} ms after its key.")
    lines.append("")
    lines.append("| storage | program | longest key → frame (ms) | longest gap between frames (ms) "
                 "| keys whose frame was late, per run | save renamed into place (ms after the dialog unmapped) |")
    lines.append("| --- | --- | --- | --- | --- | --- |")
    lateness = {}
    for storage, slabel in STORAGES:
        case = ("move", "full", storage)
        for key, label in (("bare", "bare"), ("kirimo", "Kirimo")):
            rs = [r for r in runs.get(case, {}).get(key, []) if r.get("ok")]
            moves = [r["named"]["move"] for r in rs if "move" in r.get("named", {})]
            worst = [max(m["key_ms"]) for m in moves if m.get("key_ms")]
            gaps = [m["max_gap_ms"] for m in moves]
            late = [sum(1 for x in m["key_ms"] if x < 0 or x > 2 * FRAME_MS) for m in moves]
            after = [m["renamed_ms"] - m["unmap_ms"] for m in moves if m["renamed_ms"] >= 0 and m["unmap_ms"] >= 0]
            lines.append(f"| {slabel} | {label} | {fmt(worst)} | {fmt(gaps)} | {fmt(late, '{:.0f}')} | {fmt(after)} |")
            lateness[(storage, key)] = (med(worst) if worst else float("nan"), max(late) if late else -1)

    lines.append("")
    lines.append("Targets, read off the figures (medians of the paired ratios; tmpfs and disk):")
    lines.append("")
    for what, llabel, slabel, m in targets:
        if m is None:
            lines.append(f"- {what}, {llabel}, {slabel}: not supported yet")
        else:
            verdict = "holds" if m <= 1.10 else "missed"
            lines.append(f"- {what}, {llabel}, {slabel}: ≤ 1.10 ×: {m:.3f} — **{verdict}**")
    for storage, slabel in STORAGES:
        w, late = lateness.get((storage, "kirimo"), (float("nan"), -1))
        if late < 0:
            continue
        verdict = "holds" if late == 0 else "missed"
        lines.append(f"- {slabel}: no frame of Kirimo's main window late by more than one frame interval "
                     f"while a save runs: at most {late} late keys in a run, longest key → frame {w:.1f} ms "
                     f"(median) — **{verdict}**")
    if failures:
        lines.append("")
        lines.append(f"{len(failures)} runs failed; see the console output.")
    section = "\n".join(lines)
    print()
    print(section)
    for case, key, rnd, r in failures[:10]:
        print(f"\nFAILED {key} {case} round {rnd}: {r.get('error')}\n{r.get('stderr', '')}", file=sys.stderr)
    write_results(args.json, info, {"/".join(c): v for c, v in runs.items()}, args.readme, BEGIN, END, section,
                  "interaction results")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
