#!/usr/bin/env python3
"""Wall time of `ombrix --cli --version`: start, print, exit.

Runs the built program 20 times (after one warm-up run) and prints the mean
and the maximum in milliseconds against the 50 ms target. As a peer, the
same figures are printed for `cli_version_core --version` (the same frame in
a program that links only the headless core, without the window libraries)
and for `true` (the cost of starting any process on this machine).

    bench/cli_startup.py [path/to/ombrix]
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

RUNS = 20
TARGET_MS = 50.0


def measure(argv, env):
    subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, check=False)
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        done = subprocess.run(argv, env=env, stdout=subprocess.PIPE, check=False)
        times.append((time.perf_counter() - start) * 1000.0)
        if done.returncode != 0:
            sys.exit(f"{' '.join(argv)} exited with {done.returncode}")
    return statistics.mean(times), max(times), done.stdout.decode().strip()


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build/release/bin/ombrix")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    mean, worst, line = measure([binary, "--cli", "--version"], env)
    print(f"ombrix --cli --version  ({line}), {RUNS} runs: mean {mean:.1f} ms, max {worst:.1f} ms "
          f"(target < {TARGET_MS:.0f} ms: {'met' if worst < TARGET_MS else 'MISSED'})")
    core = os.path.join(os.path.dirname(os.path.dirname(binary)), "bench/cli_version_core")
    if os.path.exists(core):
        mean, worst, line = measure([core, "--version"], env)
        print(f"peer: cli_version_core --version ({line}), {RUNS} runs: mean {mean:.1f} ms, max {worst:.1f} ms")
    peer = shutil.which("true")
    if peer:
        mean, worst, _ = measure([peer], env)
        print(f"peer: {peer}, {RUNS} runs: mean {mean:.1f} ms, max {worst:.1f} ms")


if __name__ == "__main__":
    main()
