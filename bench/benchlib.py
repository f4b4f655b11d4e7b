"""What the start-up (bench.py) and interaction (interact.py) rounds share: a fresh folder
and environment for each run, the tool's one line of JSON, the rounds themselves, the
figures' medians and spreads, the machine, and the results written out.
"""
import datetime
import json
import os
import platform
import re
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def make_folders(root):
    """Makes root's work, home and runtime folders (the last private) and returns them."""
    work, home, runtime = (os.path.join(root, n) for n in ("work", "home", "runtime"))
    os.mkdir(work)
    os.mkdir(home)
    os.mkdir(runtime, 0o700)
    return work, home, runtime


def run_env(home, runtime, cache_dir, drop=()):
    """The environment of one run: this one without the variables that would change the
    program's look or session (and `drop`), with a home and runtime folder of its own and
    the shared cache, so that fontconfig's and Qt's caches stay warm as for a person who
    has started programs before."""
    env = dict(os.environ)
    for var in ("SESSION_MANAGER", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_STYLE_OVERRIDE") + tuple(drop):
        env.pop(var, None)
    env.update(QT_QPA_PLATFORM="xcb", HOME=home, XDG_RUNTIME_DIR=runtime,
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_CACHE_HOME=cache_dir, LANG=env.get("BENCH_LANG", "C.UTF-8"))
    return env


def run_tool(cmd, env, timeout):
    """Runs a benchmark tool and returns its last line of JSON as a dict; one that is not
    ok also carries the end of the tool's diagnostics."""
    p = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=timeout)
    line = p.stdout.strip().splitlines()[-1] if p.stdout.strip() else "{}"
    try:
        r = json.loads(line)
    except ValueError:
        r = {"ok": False, "error": "no result: " + line[:200]}
    if not r.get("ok"):
        r["stderr"] = p.stderr.strip()[-2000:]
    return r


def run_rounds(rounds, play):
    """Plays one warm-up round (0), then rounds 1 to `rounds`: play(rnd) runs the round
    and returns its line of cells, printed after the round's name."""
    for rnd in range(rounds + 1):
        tag = "warm-up" if rnd == 0 else f"round {rnd}/{rounds}"
        print(f"{tag:>12}: " + play(rnd), flush=True)


def med(xs):
    return statistics.median(xs) if xs else float("nan")


def spread(xs, fmt):
    if not xs:
        return "–"
    return f"{fmt.format(med(xs))} ({fmt.format(min(xs))}–{fmt.format(max(xs))})"


def machine_info():
    cpu = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    qt = "unknown"
    for cmd in (["pkg-config", "--modversion", "Qt6Core"], ["qtpaths6", "--qt-version"]):
        try:
            qt = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout.strip() or qt
            break
        except (OSError, subprocess.CalledProcessError):
            continue
    virt = ""
    try:
        virt = subprocess.run(["systemd-detect-virt"], capture_output=True, text=True).stdout.strip()
    except OSError:
        pass
    return {"cpu": cpu, "cores": os.cpu_count(), "kernel": platform.release(), "qt": qt,
            "virt": virt if virt and virt != "none" else ""}


def measured_on(info):
    """The results' first sentence: when, on what machine and system, under what display."""
    when = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    return (f"Measured {when} on {info['cpu']}, {info['cores']} cores"
            + (f" ({info['virt']} guest)" if info['virt'] else "")
            + f", Linux {info['kernel']}, Qt {info['qt']}, Xvfb without a window manager.")


def write_results(json_path, info, runs, readme, begin, end, section, what):
    """Writes every run to json_path (when given) and, when readme is given, puts section
    between its markers begin and end; `what` names the section in the message."""
    if json_path:
        with open(json_path, "w") as f:
            json.dump({"machine": info, "runs": runs}, f, indent=1, ensure_ascii=False)
    if readme:
        with open(readme, encoding="utf-8") as f:
            text = f.read()
        pat = re.compile(re.escape(begin) + ".*?" + re.escape(end), re.S)
        if not pat.search(text):
            print(f"no marked section in {readme}; not rewritten", file=sys.stderr)
        else:
            text = pat.sub(lambda _m: begin + "\n" + section + "\n" + end, text)
            with open(readme, "w", encoding="utf-8") as f:
                f.write(text)
            print(f"\nrewrote the {what} in {readme}")
