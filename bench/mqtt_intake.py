#!/usr/bin/env python3
"""Intake of a real mosquitto: messages/s and CPU seconds of our MQTT 3.1.1 and
MQTT 5 sessions and of the MqttAdapter's message events (bench/mqtt_receiver)
beside mosquitto_sub and mosquitto_sub -V mqttv5, under the same load.

The load: COUNT QoS 0 messages with 100-byte payloads, sent flat out by a few
bench/load_publisher in parallel (plain sockets, MQTT 3.1.1), each on its own
topic load/<n>. Each receiver runs alone against a fresh broker on a free
loopback port; the load starts once the broker has logged the receiver's
subscription.

Every receiver runs as a user runs it: ours with its default diagnostics
(written to standard error, which goes to /dev/null), mosquitto_sub with its
default output (one line per message, counted through a pipe). A figure is
what the receiver itself took in: the lines mosquitto_sub printed, the count
our receiver printed. A run in which any receiver fails, times out or gets
fewer messages than were sent makes the script fail with no figures.

    bench/mqtt_intake.py [--count N] [--runs R] [--publishers P] [--build DIR] [--receiver PATH] [--timeout S]
"""
import argparse
import os
import sys
import tempfile
import time

from intake_run import BenchFailure, LoadPublishers, Mosquitto, Receiver, per_message_us

TOPIC_FILTER = "load/#"
PAYLOAD = 100


def run_once(build, folder, name, receiver_argv, ours, client_id, count, publishers, timeout):
    """One receiver against a fresh broker: (messages/s, CPU s, received)."""
    broker = Mosquitto(folder)
    receiver = None
    pubs = None
    try:
        receiver = Receiver(name, receiver_argv(broker.port), counts_lines=not ours)
        if ours:
            receiver.wait_ready()
        broker.wait_subscribed(client_id, TOPIC_FILTER, receiver)
        start = time.monotonic()
        pubs = LoadPublishers(build, broker.port, count, publishers, publishers, PAYLOAD)
        sent = pubs.wait(timeout)
        # mosquitto_sub ends itself at the timeout (-W); the extra 10 s only
        # catch a receiver that hangs.
        received, cpu, ended = receiver.finish(sent, max(start + timeout - time.monotonic(), 1) + 10)
        broker.stop()
    finally:
        if pubs:
            pubs.stop()
        if receiver:
            receiver.kill()
        broker.kill()
    # Every receiver is timed alike: from the start of the load to its end.
    return received / (ended - start), cpu, received


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=500000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--publishers", type=int, default=4, help="load publishers sharing the load, one topic each")
    ap.add_argument("--build", default=os.path.join(here, "..", "build", "release", "bench"),
                    help="the folder of the built benchmarks (load_publisher, mqtt_receiver)")
    ap.add_argument("--receiver", default=None, help="our receiver (default: mqtt_receiver in --build)")
    ap.add_argument("--timeout", type=float, default=None,
                    help="seconds one receiver may take from the start of the load (default 30 + count / 10,000)")
    args = ap.parse_args()
    timeout = args.timeout if args.timeout is not None else 30 + args.count / 10000
    receiver_bin = args.receiver or os.path.join(args.build, "mqtt_receiver")

    def ours(version, mode):
        return lambda port: [receiver_bin, "127.0.0.1", str(port), TOPIC_FILTER, str(args.count), version, mode]

    def mosquitto_sub(*extra):
        # Its default output: the payload and a newline, one line per message.
        return lambda port: ["mosquitto_sub", *extra, "-i", "bench-mosquitto-sub", "-h", "127.0.0.1", "-p", str(port),
                             "-t", TOPIC_FILTER, "-C", str(args.count), "-W", str(int(timeout))]

    # name: (MQTT version, command, ours)
    receivers = {
        "ombrix Mqtt311ProtocolClient": ("3.1.1", ours("v311", "session"), True),
        "mosquitto_sub -t 'load/#' | lines": ("3.1.1", mosquitto_sub(), False),
        "ombrix Mqtt5ProtocolClient": ("5", ours("v5", "session"), True),
        "ombrix MqttAdapter events": ("5", ours("v5", "adapter"), True),
        "mosquitto_sub -V mqttv5 -t 'load/#' | lines": ("5", mosquitto_sub("-V", "mqttv5"), False),
    }
    results = {name: [] for name in receivers}
    try:
        with tempfile.TemporaryDirectory() as folder:
            for run in range(args.runs):
                for name, (_, argv, is_ours) in receivers.items():
                    client_id = "ombrix-bench-receiver" if is_ours else "bench-mosquitto-sub"
                    results[name].append(run_once(args.build, folder, name, argv, is_ours, client_id, args.count,
                                                  args.publishers, timeout))
    except BenchFailure as failure:
        print(f"mqtt_intake: FAILED: {failure}; no figures are reported", file=sys.stderr)
        return 1

    print(f"QoS 0, {PAYLOAD}-byte payloads, {args.count} messages from {args.publishers} load publishers, "
          f"{args.runs} runs ({os.cpu_count()} CPUs): fastest messages/s, lowest CPU")
    print("Ours with its default diagnostics (standard error to /dev/null); mosquitto_sub's lines counted through a pipe")
    print(f"{'receiver':44} {'MQTT':>5} {'received':>9} {'messages/s':>11} {'CPU s':>7} {'CPU µs/msg':>11} "
          f"{'÷ mosquitto_sub':>15}")
    per_message = {}
    for name, runs in results.items():
        best = min(runs, key=lambda r: r[1])
        per_message[name] = per_message_us(best[1], best[2])
    peer = {version: per_message[name] for name, (version, _, is_ours) in receivers.items() if not is_ours}
    for name, runs in results.items():
        version, _, is_ours = receivers[name]
        best = min(runs, key=lambda r: r[1])
        fastest = max(r[0] for r in runs)
        ratio = per_message[name] / peer[version]
        print(f"{name:44} {version:>5} {min(r[2] for r in runs):9d} {fastest:11.0f} {best[1]:7.3f} "
              f"{per_message[name]:11.3f} {ratio:15.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
