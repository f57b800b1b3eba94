#!/usr/bin/env python3
"""Wall time of `ombrix --cli --version`: start, print, exit.

Runs the built program and its peers by turns, N times each (after one
warm-up run each), and prints the mean, the median and the maximum in
milliseconds. The peer it is measured against is `mosquitto_sub --help`
(start, print its usage, exit): the target is a median within twice the
peer's, and the ratio is printed. `mosquitto_sub --help` exits with 1 after
printing its usage, its normal behaviour; every other program must exit
with 0. Beside them: `ombrix --cli -q --version` (the same line from the
headless core, which every command but the bare `--version` loads; the
program prints that one itself), `cli_version_core --version` (the same
frame in a program that links only the headless core) and `true` (the cost
of starting any process on this machine).

    bench/cli_startup.py [--runs N] [path/to/ombrix]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

TARGET_RATIO = 2.0


def run_once(argv, env, expected_code):
    start = time.perf_counter()
    done = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    elapsed = (time.perf_counter() - start) * 1000.0
    if done.returncode != expected_code:
        sys.exit(f"cli_startup: {' '.join(argv)} exited with {done.returncode} (expected {expected_code})")
    return elapsed, done.stdout.decode()


def measure(programs, env, runs):
    """Runs each program once to warm up, then all of them by turns."""
    times = {name: [] for name in programs}
    first_lines = {}
    for name, (argv, code) in programs.items():
        _, out = run_once(argv, env, code)
        first_lines[name] = out.splitlines()[0] if out else ""
    for _ in range(runs):
        for name, (argv, code) in programs.items():
            elapsed, _ = run_once(argv, env, code)
            times[name].append(elapsed)
    return times, first_lines


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=30)
    ap.add_argument("binary", nargs="?", default=os.path.join(root, "build/release/bin/ombrix"))
    args = ap.parse_args()
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}

    programs = {"ombrix --cli --version": ([args.binary, "--cli", "--version"], 0),
                # The same line through the headless core: any other word on
                # the line (here --quiet, which leaves it as it is) loads it.
                "ombrix --cli -q --version": ([args.binary, "--cli", "-q", "--version"], 0)}
    peer = shutil.which("mosquitto_sub")
    if not peer:
        sys.exit("cli_startup: mosquitto_sub is missing (scripts/install-deps installs it)")
    programs["mosquitto_sub --help"] = ([peer, "--help"], 1)
    core = os.path.join(os.path.dirname(os.path.dirname(args.binary)), "bench/cli_version_core")
    if os.path.exists(core):
        programs["cli_version_core --version"] = ([core, "--version"], 0)
    true = shutil.which("true")
    if true:
        programs["true"] = ([true], 0)

    load_before = os.getloadavg()[0]
    times, lines = measure(programs, env, args.runs)
    # Other work on the machine slows every program; a figure taken under a
    # high load is worth repeating.
    print(f"machine load (1 min average): {load_before:.2f} before, {os.getloadavg()[0]:.2f} after")
    print(f"start-up, {args.runs} runs each, taken by turns:")
    for name, values in times.items():
        shown = f"  ({lines[name]})" if lines[name] else ""
        print(f"  {name:28} mean {statistics.mean(values):6.1f} ms, median {statistics.median(values):6.1f} ms, "
              f"max {max(values):6.1f} ms{shown}")
    ratio = statistics.median(times["ombrix --cli --version"]) / statistics.median(times["mosquitto_sub --help"])
    verdict = "met" if ratio <= TARGET_RATIO else "MISSED"
    print(f"ratio of the medians, ombrix --cli --version / mosquitto_sub --help: {ratio:.2f} "
          f"(target <= {TARGET_RATIO:.0f}: {verdict})")


if __name__ == "__main__":
    main()
