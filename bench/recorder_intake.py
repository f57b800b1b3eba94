#!/usr/bin/env python3
"""The recorder service against a real mosquitto, one run each:

1. Recording: RATE msg/s of 200-byte JSON payloads over 1,000 topics for
   SECONDS s (MQTT 3.1.1, QoS 0) into a recording (bench/recorder_run live),
   beside `mosquitto_sub -t '#' -F '%U %t %p' > file` on the same load against
   a fresh broker. Figures: CPU seconds per million messages of each, their
   ratio (target: within 1.2x), the longest event-loop stall of the recorder
   (target: below 50 ms), and stored = published.
2. Flight recorder: 32 KiB payloads into a 200 MiB flight recorder; the
   process's memory high-water mark above its baseline (target: within
   1.3 x 200 MiB).

A short count, a failing process or stored != published fails the script
with no figures.

    bench/recorder_intake.py [--rate R] [--seconds S] [--build DIR] [--skip-flight]
"""
import argparse
import os
import subprocess
import sys
import tempfile

from intake_run import BenchFailure, reap, receiver_figures, run_peer_under_load, run_receiver_under_load, subscription_line

TOPICS = 1000
PAYLOAD = 200
PUBLISHERS = 4


def run_recorder(build, folder, count, rate, mode, payload, topics, memory, timeout):
    client_id = "bench-recorder"
    sent, received, cpu, receiver = run_receiver_under_load(
        build, folder, "recorder_run",
        lambda port: [os.path.join(build, "recorder_run"), "127.0.0.1", str(port), client_id, "load/#", str(count), mode,
                      str(memory), str(int(timeout))],
        subscription_line(client_id, 0, "load/#"),
        count, rate, timeout, PUBLISHERS, topics, payload, json=True)
    return sent, received, cpu, receiver_figures(receiver)


def run_mosquitto_sub(build, folder, count, rate, timeout):
    """mosquitto_sub -F '%U %t %p' into a file, as a user keeps a capture: (sent, lines, CPU seconds)."""
    out_path = os.path.join(folder, "mosquitto_sub.out")

    def start(port):
        with open(out_path, "wb") as out:
            return subprocess.Popen(["mosquitto_sub", "-i", "bench-sub", "-h", "127.0.0.1", "-p", str(port), "-t", "#",
                                     "-F", "%U %t %p", "-C", str(count), "-W", str(int(timeout))],
                                    stdout=out, stderr=subprocess.DEVNULL)

    def finish(proc, sent):
        status, cpu, _ = reap(proc, timeout + 10, "mosquitto_sub")
        if status != 0:
            raise BenchFailure(f"mosquitto_sub ended with status {status}")
        with open(out_path, "rb") as f:
            lines = sum(chunk.count(b"\n") for chunk in iter(lambda: f.read(1 << 20), b""))
        if lines < sent:
            raise BenchFailure(f"mosquitto_sub wrote {lines} of {sent} messages")
        return lines, cpu
    try:
        sent, (lines, cpu) = run_peer_under_load(build, folder, start, "bench-sub", "#", finish, count, rate, timeout,
                                                 PUBLISHERS, TOPICS, PAYLOAD, json=True)
        return sent, lines, cpu
    finally:
        if os.path.exists(out_path):
            os.remove(out_path)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--rate", type=int, default=50000)
    ap.add_argument("--seconds", type=int, default=30)
    ap.add_argument("--build", default=os.path.join(here, "..", "build", "release", "bench"))
    ap.add_argument("--skip-flight", action="store_true")
    args = ap.parse_args()
    count = args.rate * args.seconds
    timeout = args.seconds * 3 + 30
    mib = 1 << 20
    try:
        with tempfile.TemporaryDirectory() as folder:
            sent, received, cpu, f = run_recorder(args.build, folder, count, args.rate, "live", PAYLOAD, TOPICS, 0, timeout)
            if f.get("stored") != sent:
                raise BenchFailure(f"the recording stored {f.get('stored')} of {sent} published messages")
            sub_sent, sub_lines, sub_cpu = run_mosquitto_sub(args.build, folder, count, args.rate, timeout)
            ours = cpu / received * 1e6
            theirs = sub_cpu / sub_lines * 1e6
            print(f"load: {args.rate} msg/s x {args.seconds} s = {count} messages, {PAYLOAD}-byte JSON, {TOPICS} topics")
            print(f"recorder:      received {received}, stored {f['stored']}, file {f.get('file_bytes', 0) / mib:.1f} MiB, "
                  f"CPU {cpu:.2f} s = {ours:.2f} s per million, longest stall {f.get('stall_ms')} ms (target < 50)")
            print(f"mosquitto_sub: received {sub_lines}, CPU {sub_cpu:.2f} s = {theirs:.2f} s per million")
            print(f"CPU ratio recorder / mosquitto_sub: {ours / theirs:.2f} (target <= 1.2)")

            if not args.skip_flight:
                memory = 200 * mib
                big = 32 * 1024
                flight_count = 12000  # about 375 MiB through a 200 MiB window
                sent, received, cpu, f = run_recorder(args.build, folder, flight_count, 2000, "flight", big, 100, memory,
                                                      120)
                growth = (f["rss_peak_kb"] - f["rss_base_kb"]) * 1024
                print(f"flight recorder: {received} messages of 32 KiB into 200 MiB, {f['stored']} held at the end, "
                      f"peak memory {growth / mib:.1f} MiB above the baseline = {growth / memory:.2f} x 200 MiB "
                      f"(target <= 1.3), longest stall {f.get('stall_ms')} ms")
    except BenchFailure as e:
        print(f"FAILED: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
