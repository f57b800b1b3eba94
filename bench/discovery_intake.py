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
import subprocess
import sys
import tempfile
import time

from check_intake import _Sub, figures, subscribed_qos2
from intake_run import BenchFailure, LoadPublishers, Mosquitto, Receiver, reap, stop, wait_for

TOPICS = 1000
PAYLOAD = 10
PUBLISHERS = 4


def run_discovery(build, folder, count, rate, timeout):
    broker = Mosquitto(folder)
    receiver = pubs = None
    try:
        client_id = "bench-discovery"
        receiver = Receiver("discovery_run", [os.path.join(build, "discovery_run"), "127.0.0.1", str(broker.port),
                                              client_id, str(count), str(int(timeout))], client_id)
        receiver.wait_ready()
        # The discovery subscribes with QoS 2.
        wait_for(lambda: receiver.check_running() or subscribed_qos2(broker, client_id, "load/#"), 30,
                 "the subscription of discovery_run")
        start = time.monotonic()
        pubs = LoadPublishers(build, broker.port, count, PUBLISHERS, TOPICS, PAYLOAD, rate)
        sent = pubs.wait(timeout)
        received, cpu, _ = receiver.finish(sent, max(start + timeout - time.monotonic(), 1) + 10)
        if received != sent:
            raise BenchFailure(f"the discovery analysed {received} of {sent} messages")
        broker.stop()
        return sent, received, cpu, figures(receiver)
    finally:
        if pubs:
            pubs.stop()
        if receiver:
            receiver.kill()
        broker.kill()


def run_mosquitto_sub(build, folder, count, rate, timeout):
    broker = Mosquitto(folder)
    pubs = proc = None
    try:
        proc = subprocess.Popen(["mosquitto_sub", "-i", "bench-sub", "-h", "127.0.0.1", "-p", str(broker.port),
                                 "-t", "#", "-C", str(count), "-W", str(int(timeout))],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        broker.wait_subscribed("bench-sub", "#", _Sub(proc))
        pubs = LoadPublishers(build, broker.port, count, PUBLISHERS, TOPICS, PAYLOAD, rate)
        sent = pubs.wait(timeout)
        status, cpu, _ = reap(proc, timeout + 10, "mosquitto_sub")
        if status != 0:
            raise BenchFailure(f"mosquitto_sub ended with status {status} (fewer than {count} messages)")
        broker.stop()
        return sent, cpu
    finally:
        if pubs:
            pubs.stop()
        stop(proc)
        broker.kill()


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
            sub_sent, sub_cpu = run_mosquitto_sub(args.build, folder, count, args.rate, timeout)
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
