#!/usr/bin/env python3
"""The simulator tab on screen while a simulation near the limit runs,
against a real mosquitto, on a virtual X display (xvfb-run):

a fleet of 200 robots, a Sparkplug B device of 20 edge nodes and 50
generated topics (about 990 msg/s in all) published for SECONDS s with the
tab shown at 1280x800 and every device unfolded (bench/simulator_tab_run).
Figures: the messages the simulation says it published beside what
`mosquitto_sub -t '#'` on the same broker received in the same run (one
line a message, topics only; it must have received at least as many: the
simulated primary host and the edge nodes' wills add their own), the rate
measured over the run, the longest cost of one refresh of the tab at the
runner's 500 ms pace (target: under 20 ms) and the longest gap between the
ticks of a 10 ms timer (target: none over 50 ms).

A short count or a failing process fails the script with no figures.

    bench/simulator_tab_load.py [--seconds S] [--build DIR]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

from intake_run import BenchFailure, Mosquitto, reap, stop, wait_for

SUB_ID = "bench-simulator-tab-sub"


def figures_of(text):
    out = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 2:
            try:
                out[parts[0]] = float(parts[1])
            except ValueError:
                pass
    return out


def run(build, folder, seconds):
    broker = Mosquitto(folder)
    sub = None
    try:
        lines_file = os.path.join(folder, "sub.txt")
        with open(lines_file, "wb") as out:
            sub = subprocess.Popen(["mosquitto_sub", "-i", SUB_ID, "-h", "127.0.0.1", "-p", str(broker.port),
                                    "-t", "#", "-F", "%t"], stdout=out, stderr=subprocess.DEVNULL)
        wait_for(lambda: broker.subscribed(SUB_ID, "#"), 30, "the subscription of mosquitto_sub")
        tab = subprocess.run(
            ["xvfb-run", "-a", "-s", "-screen 0 1400x900x24", "env", "-u", "QT_QUICK_BACKEND", "QT_QPA_PLATFORM=xcb",
             os.path.join(build, "simulator_tab_run"), "127.0.0.1", str(broker.port), str(seconds)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=seconds + 120)
        if tab.returncode != 0:
            raise BenchFailure(f"simulator_tab_run exited with status {tab.returncode}: "
                               + tab.stderr.decode(errors="replace").strip()[-400:])
        time.sleep(2)
        stop(sub)
        with open(lines_file, "rb") as f:
            received = sum(1 for _ in f)
        broker.stop()
        return figures_of(tab.stdout.decode()), received
    finally:
        stop(sub)
        broker.kill()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=int, default=60)
    ap.add_argument("--build", default=os.path.join(here, "..", "build", "release", "bench"))
    args = ap.parse_args()
    try:
        with tempfile.TemporaryDirectory() as folder:
            f, received = run(args.build, folder, args.seconds)
        published = int(f.get("published", -1))
        if published <= 0 or received < published:
            raise BenchFailure(f"mosquitto_sub received {received} of {published} published messages")
        for key in ("refresh_max_ms", "longest_gap_ms", "measured_rate", "rows"):
            if key not in f:
                raise BenchFailure(f"simulator_tab_run printed no {key}")
    except BenchFailure as e:
        print(f"FAILED: {e}", file=sys.stderr)
        return 1
    print(f"simulator tab, {args.seconds} s, {int(f['rows'])} rows shown, estimated {f['estimated_rate']:.1f} msg/s")
    print(f"  published by the simulation   {published:>10}   ({f['measured_rate']:.1f} msg/s measured)")
    print(f"  received by mosquitto_sub     {received:>10}")
    print(f"  refreshes                     {int(f['refreshes']):>10}")
    print(f"  refresh cost, longest         {f['refresh_max_ms']:>10.2f} ms   (target < 20 ms)")
    print(f"  refresh cost, mean            {f['refresh_mean_ms']:>10.2f} ms")
    print(f"  longest event-loop gap        {f['longest_gap_ms']:>10.2f} ms   (target <= 50 ms)")
    ok = f["refresh_max_ms"] < 20 and f["longest_gap_ms"] <= 50
    print("  targets met" if ok else "  TARGETS MISSED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
