#!/usr/bin/env python3
"""A live discovery against a real mosquitto: RATE msg/s of numeric payloads
(10-digit numbers) over 1,000 topics for SECONDS s (MQTT 3.1.1, QoS 0), every
message analysed by the discovery service at its default settings
(bench/discovery_run, ended by its message-count stop), beside
`mosquitto_sub -t '#' > /dev/null` on the same load against a fresh broker.
Figures: messages analysed (target: every message published), CPU µs per
message of each and their ratio (target: within 3x), the longest event-loop
stall.

A short count or a failing process fails the script with no figures.

    bench/discovery_intake.py [--rate R] [--seconds S] [--build DIR]
"""
import argparse
import os
import sys
import tempfile

from intake_run import BenchFailure, mosquitto_sub_cpu, receiver_figures, run_receiver_under_load, subscription_line

TOPICS = 1000
PAYLOAD = 10
PUBLISHERS = 4


def run_discovery(build, folder, count, rate, timeout):
    client_id = "bench-discovery"
    sent, received, cpu, receiver = run_receiver_under_load(
        build, folder, "discovery_run",
        lambda port: [os.path.join(build, "discovery_run"), "127.0.0.1", str(port), client_id, str(count),
                      str(int(timeout))],
        subscription_line(client_id, 2, "load/#"),  # the discovery subscribes with QoS 2
        count, rate, timeout, PUBLISHERS, TOPICS, PAYLOAD)
    if received != sent:
        raise BenchFailure(f"the discovery analysed {received} of {sent} messages")
    return sent, received, cpu, receiver_figures(receiver)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--rate", type=int, default=50000)
    ap.add_argument("--seconds", type=int, default=20)
    ap.add_argument("--build", default=os.path.join(here, "..", "build", "release", "bench"))
    args = ap.parse_args()
    count = args.rate * args.seconds
    timeout = args.seconds * 3 + 30
    try:
        with tempfile.TemporaryDirectory() as folder:
            sent, analysed, cpu, f = run_discovery(args.build, folder, count, args.rate, timeout)
            sub_sent, sub_cpu = mosquitto_sub_cpu(args.build, folder, count, args.rate, timeout, PUBLISHERS, TOPICS,
                                                   PAYLOAD)
            ours = cpu / analysed * 1e6
            theirs = sub_cpu / sub_sent * 1e6
            print(f"load: {args.rate} msg/s x {args.seconds} s = {count} messages, {PAYLOAD}-byte numbers, "
                  f"{TOPICS} topics")
            print(f"discovery:     analysed {analysed} of {sent}, topics {f.get('topics')}, CPU {cpu:.2f} s = "
                  f"{ours:.2f} µs per message, longest stall {f.get('stall_ms')} ms")
            print(f"mosquitto_sub: received {sub_sent}, CPU {sub_cpu:.2f} s = {theirs:.2f} µs per message")
            print(f"CPU ratio discovery / mosquitto_sub: {ours / theirs:.2f} (target <= 3)")
    except BenchFailure as e:
        print(f"FAILED: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
