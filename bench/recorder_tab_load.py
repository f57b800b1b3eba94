#!/usr/bin/env python3
"""The recorder tab on screen under load, against a real mosquitto, on a
virtual X display (xvfb-run):

RATE msg/s of 100-byte payloads over 1,000 topics for SECONDS s (MQTT 3.1.1,
QoS 0) recorded with the whole tab shown and the live recording selected
(bench/recorder_tab_run). Figures: the stored count beside
`mosquitto_sub -t 'load/#' | wc -l` on the same load against a fresh broker
in the same run (every message stored), the longest gap between the ticks
of a 10 ms timer (target: none over 50 ms), the cost of one refresh of the
live overview (target: under 20 ms); then a library of LIBRARY recordings
listed again and shown in the list (target: under 1 s).

A short count or a failing process fails the script with no figures.

    bench/recorder_tab_load.py [--rate R] [--seconds S] [--library N] [--build DIR]
"""
import argparse
import os
import sys
import tempfile

from intake_run import BenchFailure, mosquitto_sub_lines, receiver_figures, run_receiver_under_load, subscription_line
from recorder_view_load import PAYLOAD, PUBLISHERS, TOPICS


def run_tab(build, folder, count, rate, library, timeout):
    client_id = "bench-recorder-tab"
    sent, received, _, receiver = run_receiver_under_load(
        build, folder, "recorder_tab_run",
        lambda port: ["xvfb-run", "-a", "-s", "-screen 0 1400x900x24", "env", "-u", "QT_QUICK_BACKEND", "QT_QPA_PLATFORM=xcb",
                      os.path.join(build, "recorder_tab_run"), "127.0.0.1", str(port), client_id, "load/#", str(count),
                      str(library), str(int(timeout))],
        subscription_line(client_id, 0, "load/#", rb"-rec-[0-9a-f]{4}"),
        count, rate, timeout, PUBLISHERS, TOPICS, PAYLOAD, grace=60)
    return sent, received, receiver_figures(receiver, float)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--rate", type=int, default=20000)
    ap.add_argument("--seconds", type=int, default=30)
    ap.add_argument("--library", type=int, default=500)
    ap.add_argument("--build", default=os.path.join(here, "..", "build", "release", "bench"))
    args = ap.parse_args()
    count = args.rate * args.seconds
    timeout = args.seconds * 3 + 30
    try:
        with tempfile.TemporaryDirectory() as folder:
            sent, received, f = run_tab(args.build, folder, count, args.rate, args.library, timeout)
            stored = int(f.get("stored", -1))
            if stored != sent:
                raise BenchFailure(f"the recording stored {stored} of {sent} published messages")
            if int(f.get("list_rows", -1)) < args.library:
                raise BenchFailure(f"the list shows {int(f.get('list_rows', -1))} of {args.library} recordings")
            sub_sent, sub_lines = mosquitto_sub_lines(args.build, folder, count, args.rate, timeout, PUBLISHERS, TOPICS,
                                                       PAYLOAD)
            if sub_lines < sub_sent:
                raise BenchFailure(f"mosquitto_sub | wc -l counted {sub_lines} of {sub_sent} messages")
            print(f"load: {args.rate} msg/s x {args.seconds} s = {count} messages, {PAYLOAD}-byte payloads, "
                  f"{TOPICS} topics; the recorder tab shown at 1280 x 800 under Xvfb, the live recording selected")
            print(f"stored by the recording: {stored}   mosquitto_sub -t 'load/#' | wc -l: {sub_lines}")
            print(f"longest event-loop gap (10 ms timer): {f['longest_gap_ms']:.1f} ms (target <= 50 ms)")
            print(f"live overview: {int(f['overview_refreshes'])} refreshes of {int(f['overview_rows'])} topics, "
                  f"max {f['overview_max_ms']:.2f} ms, mean {f['overview_mean_ms']:.2f} ms (target < 20 ms)")
            print(f"library of {int(f['library'])} recordings listed again and shown: {f['relist_ms']:.1f} ms "
                  f"(target < 1000 ms)")
    except BenchFailure as e:
        print(f"FAILED: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
