#!/usr/bin/env python3
"""The headless viewer's memory with its buffer full: mosquitto on loopback ->
MqttAdapter -> MessageViewer (bench/mqtt_receiver in viewer mode, MQTT 3.1.1),
which keeps every message in its buffer, up to 100,000 messages.

The load: --count messages (default 100,000, enough to fill the buffer) with
payloads of each size (--payloads, default 100 and 1,024 bytes) on 1,000
topics load/<n>, QoS 0, sent by bench/load_publisher (plain sockets) at each
rate (--rates, default 2,000 messages/s, a trickle, and 50,000/s). The viewer
receives them from its socket as a user does, alone against a fresh
mosquitto on a free loopback port, with its default diagnostics (standard
error to /dev/null).

The viewer prints its own resident memory (VmRSS from /proc/self/status) at
the first message and at the end, with the buffer full, and its peak
(VmHWM), beside the payload bytes its buffer holds. The script prints them
with the bound 1.5 x payload bytes + 60 MiB and marks MISSED where the
resident size at the end, or the peak, is over it. A viewer that fails,
times out or gets fewer messages than were sent, or whose buffer does not
account for every message it received, makes the script fail with no
figures. Each figure is the median of --runs runs (default 1).

    bench/viewer_memory.py [--payloads 100,1024] [--rates 2000,50000] [--count N] [--runs R]
                           [--publishers P] [--build DIR] [--timeout S]
"""
import argparse
import os
import re
import sys
import tempfile

from intake_run import BenchFailure, Load, add_load_options, median, ombrix_receiver, run_load

TOPICS = 1000
TOPIC_FILTER = "#"
BUFFER_CAP = 100000
MIB = 1 << 20
# The bound on the viewer's resident memory with its buffer full.
FIXED_BYTES = 60 * MIB
PER_PAYLOAD_BYTE = 1.5


def bound(payload_bytes):
    return PER_PAYLOAD_BYTE * payload_bytes + FIXED_BYTES


def memory_of(figures):
    """The viewer's lines: (buffered, dropped, payload bytes buffered, VmRSS
    at the first message, VmRSS at the end, VmHWM), sizes in bytes."""
    viewer = re.search(r"viewer: (\d+) buffered \((\d+) dropped\), (\d+) payload bytes buffered", figures.text)
    memory = re.search(r"memory: VmRSS (-?\d+) kB at the first message, VmRSS (-?\d+) kB at the end, "
                       r"VmHWM (-?\d+) kB", figures.text)
    if not viewer or not memory:
        raise BenchFailure("the viewer printed no " + ("buffer" if not viewer else "memory") + " line")
    kb = [int(v) for v in memory.groups()]
    if min(kb) <= 0:
        raise BenchFailure("the viewer could not read its memory from /proc/self/status")
    buffered, dropped, payload_bytes = (int(v) for v in viewer.groups())
    if buffered + dropped != figures.received:
        raise BenchFailure(f"the viewer's buffer counts {buffered} + {dropped} dropped of {figures.received} messages")
    return buffered, dropped, payload_bytes, kb[0] * 1024, kb[1] * 1024, kb[2] * 1024


def main():
    ap = argparse.ArgumentParser(description="The headless viewer's resident memory with its buffer full.")
    add_load_options(ap, payloads="100,1024", rates="2000,50000", runs=1, paced_seconds=False,
                     count_help=f"messages of each run (default {BUFFER_CAP:,}, the buffer's cap)")
    args = ap.parse_args()
    count = args.count if args.count is not None else BUFFER_CAP
    receiver = os.path.join(args.build, "mqtt_receiver")
    viewer = ombrix_receiver("ombrix MessageViewer", "3.1.1", receiver, TOPIC_FILTER, "viewer")
    loads = [Load(payload, rate, count) for payload in args.payloads for rate in args.rates]
    load_at_start = os.getloadavg()[0]
    results = {load: [] for load in loads}
    try:
        with tempfile.TemporaryDirectory() as folder:
            for _ in range(args.runs):
                for load in loads:
                    figures = run_load(args, folder, [viewer], load, TOPICS, TOPIC_FILTER)[0]
                    results[load].append((figures, memory_of(figures)))
    except BenchFailure as failure:
        print(f"viewer_memory: FAILED: {failure}; no figures are reported", file=sys.stderr)
        return 1

    print(f"QoS 0 on {TOPICS} topics from {args.publishers} load publishers, {count:,} messages a run; "
          f"medians of {args.runs} runs ({os.cpu_count()} CPUs, load average {load_at_start:.1f} at the start, "
          f"{os.getloadavg()[0]:.1f} at the end)")
    print("the headless viewer (bench/mqtt_receiver viewer) with its default diagnostics (standard error to /dev/null); "
          f"bound = {PER_PAYLOAD_BYTE} x payload bytes buffered + {FIXED_BYTES // MIB} MiB, judged on VmRSS at the end "
          "and on the peak VmHWM")
    print(f"{'payload':>7} {'load':>9} {'received':>9} {'buffered':>9} {'full':>4} {'payload MiB':>11} "
          f"{'first MiB':>9} {'VmRSS MiB':>9} {'VmHWM MiB':>9} {'bound MiB':>9} {'lag s':>6}")
    missed = []
    for load, runs in results.items():
        figures = [f for f, _ in runs]
        memory = [m for _, m in runs]
        buffered = median([m[0] for m in memory])
        full = all(m[0] == BUFFER_CAP or m[1] > 0 for m in memory)
        payload_bytes = median([m[2] for m in memory])
        first, rss, peak = (median([m[k] for m in memory]) for k in (3, 4, 5))
        limit = bound(payload_bytes)
        print(f"{load.payload:7d} {load.label:>9} {median([f.received for f in figures]):9.0f} {buffered:9.0f} "
              f"{'yes' if full else 'no':>4} {payload_bytes / MIB:11.1f} {first / MIB:9.1f} {rss / MIB:9.1f} "
              f"{peak / MIB:9.1f} {limit / MIB:9.1f} {median([f.lag for f in figures]):6.2f}")
        for what, value in (("VmRSS at the end", rss), ("the peak VmHWM", peak)):
            if value > limit:
                missed.append(f"{load.payload}-byte payloads at {load.label}: {what} {value / MIB:.1f} MiB is over "
                              f"the bound {limit / MIB:.1f} MiB ({value / limit:.1f}x)")
    for line in missed:
        print("MISSED " + line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
