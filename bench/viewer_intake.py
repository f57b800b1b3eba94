#!/usr/bin/env python3
"""End to end on loopback: mosquitto -> MqttAdapter -> MessageViewer (buffer,
topic tree, statistics, topic colours, message events), beside
mosquitto_sub -t '#' under the same load in the same run.

The load: QoS 0 messages with 100-byte payloads on 1,000 topics load/<n>,
sent by bench/load_publisher (plain sockets, MQTT 3.1.1), several in parallel.
Each receiver runs alone against a fresh broker on a free loopback port; the
load starts once the broker has logged the receiver's subscription.

Against mosquitto, two loads per receiver:
  * flat out: the publishers send as fast as they can, the broker queues
    without limit; messages/s = messages received / (start of load to the
    receiver's end);
  * paced: the publishers hold at most --rate messages/s (sent/s shows what
    they reached); the receiver must get every message and finish close
    behind the publishers (its lag is printed).

Then the same receivers against bench/load_broker, a stand-in broker that
streams the load as fast as the receiver reads it (mosquitto relays one
message at a time with a few system calls each and caps the rate above).
The CPU of mosquitto itself is printed beside each mosquitto run.

Every receiver runs as a user runs it: ours with its default diagnostics
(written to standard error, which goes to /dev/null), mosquitto_sub with its
default output (one line per message, counted through a pipe). A figure is
what the receiver itself took in: the lines mosquitto_sub printed, the count
our receiver printed. A run in which any receiver fails, times out or gets
fewer messages than were sent makes the script fail with no figures.

    bench/viewer_intake.py [--count N] [--runs R] [--publishers P] [--rate R] [--build DIR] [--timeout S]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

from intake_run import BenchFailure, LoadPublishers, Mosquitto, Receiver, free_port, per_message_us, read_line, reap, stop

TOPICS = 1000
PAYLOAD = 100
TOPIC_FILTER = "#"


def run_standin(build, name, argv, ours, count, timeout):
    """One receiver fed by the stand-in broker: (messages/s, CPU s, received)."""
    port = free_port()
    standin = subprocess.Popen([os.path.join(build, "load_broker"), str(port), str(count), str(TOPICS), str(PAYLOAD)],
                               stdout=subprocess.PIPE)
    proc = None
    try:
        if read_line(standin, 10, "bench/load_broker") != "listening":
            raise BenchFailure("the stand-in broker did not start")
        proc = Receiver(name, argv(port), counts_lines=not ours)
        received, cpu, _ = proc.finish(count, timeout + 10)
        status, _, _ = reap(standin, 10, "bench/load_broker")
        streamed = standin.stdout.read().decode(errors="replace").split()
        if status != 0 or len(streamed) < 4 or streamed[0] != "streamed" \
                or not streamed[1].isdigit() or int(streamed[1]) != count:
            raise BenchFailure(f"bench/load_broker failed ({status}) for {name}: {' '.join(streamed)}")
        seconds = float(streamed[3])
    finally:
        if proc:
            proc.kill()
        stop(standin)
    return received / seconds, cpu, received


def run_once(build, folder, name, argv, ours, client_id, count, publishers, rate, timeout):
    """One receiver under one load from mosquitto:
    (messages/s, CPU s, received, lag s, publishers' messages/s, broker CPU s)."""
    broker = Mosquitto(folder)
    proc = None
    pubs = None
    try:
        proc = Receiver(name, argv(broker.port), counts_lines=not ours)
        broker.wait_subscribed(client_id, TOPIC_FILTER, proc)
        start = time.monotonic()
        pubs = LoadPublishers(build, broker.port, count, publishers, TOPICS, PAYLOAD, rate)
        sent = pubs.wait(timeout)
        published = time.monotonic()
        # mosquitto_sub ends itself at the timeout (-W); the extra 10 s only
        # catch a receiver that hangs.
        received, cpu, ended = proc.finish(sent, max(start + timeout - time.monotonic(), 1) + 10)
        broker_cpu = broker.stop()
    finally:
        if pubs:
            pubs.stop()
        if proc:
            proc.kill()
        broker.kill()
    return received / (ended - start), cpu, received, ended - published, sent / (published - start), broker_cpu


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=500000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--publishers", type=int, default=4)
    ap.add_argument("--rate", type=float, default=150000, help="messages/s of the paced load")
    ap.add_argument("--build", default=os.path.join(here, "..", "build", "release", "bench"))
    ap.add_argument("--timeout", type=float, default=None,
                    help="seconds one receiver may take from the start of the load (default 30 + count / 10,000)")
    args = ap.parse_args()
    timeout = args.timeout if args.timeout is not None else 30 + args.count / 10000
    receiver_bin = os.path.join(args.build, "mqtt_receiver")

    def viewer(version):
        return lambda port: [receiver_bin, "127.0.0.1", str(port), TOPIC_FILTER, str(args.count), version, "viewer"]

    def mosquitto_sub(*extra):
        # Its default output: the payload and a newline, one line per message.
        return lambda port: ["mosquitto_sub", *extra, "-i", "bench-mosquitto-sub", "-h", "127.0.0.1", "-p", str(port),
                             "-t", TOPIC_FILTER, "-C", str(args.count), "-W", str(int(timeout))]

    # (name, MQTT version, command, ours)
    receivers = [
        ("ombrix MessageViewer", "3.1.1", viewer("v311"), True),
        ("mosquitto_sub -t '#' | lines", "3.1.1", mosquitto_sub(), False),
        ("ombrix MessageViewer", "5", viewer("v5"), True),
        ("mosquitto_sub -V mqttv5 -t '#' | lines", "5", mosquitto_sub("-V", "mqttv5"), False),
    ]
    loads = {"flat out": 0, f"paced {args.rate:.0f}/s": args.rate}
    results = {(load, i): [] for load in list(loads) + ["stand-in"] for i in range(len(receivers))}
    try:
        with tempfile.TemporaryDirectory() as folder:
            for run in range(args.runs):
                for load, rate in loads.items():
                    for i, (name, version, argv, ours) in enumerate(receivers):
                        client_id = "ombrix-bench-receiver" if ours else "bench-mosquitto-sub"
                        results[(load, i)].append(run_once(args.build, folder, f"{name} (MQTT {version}, {load})", argv,
                                                           ours, client_id, args.count, args.publishers, rate, timeout))
                for i, (name, version, argv, ours) in enumerate(receivers):
                    results[("stand-in", i)].append(run_standin(args.build, f"{name} (MQTT {version}, stand-in)", argv,
                                                                ours, args.count, timeout))
    except BenchFailure as failure:
        print(f"viewer_intake: FAILED: {failure}; no figures are reported", file=sys.stderr)
        return 1

    print(f"QoS 0, {PAYLOAD}-byte payloads, {TOPICS} topics, {args.count} messages, {args.runs} runs "
          f"({os.cpu_count()} CPUs): fastest messages/s, lowest CPU")
    print(f"flat out and paced: mosquitto fed by {args.publishers} load publishers; messages/s = messages received / "
          f"(start of load to the receiver's end)")
    print("stand-in: bench/load_broker streams the messages as fast as the receiver reads them (the broker is not the limit)")
    print("Ours with its default diagnostics (standard error to /dev/null); mosquitto_sub's lines counted through a pipe")
    print(f"{'load':14} {'receiver':40} {'MQTT':>5} {'received':>9} {'messages/s':>11} {'CPU s':>7} {'CPU µs/msg':>11} "
          f"{'÷ mosquitto_sub':>15} {'lag s':>6} {'sent/s':>9} {'broker CPU s':>12}")
    for load in list(loads) + ["stand-in"]:
        per_message = []
        for i in range(len(receivers)):
            best = min(results[(load, i)], key=lambda r: r[1])
            per_message.append(per_message_us(best[1], best[2]))
        peer = {version: per_message[i] for i, (_, version, _, ours) in enumerate(receivers) if not ours}
        for i, (name, version, _, ours) in enumerate(receivers):
            runs = results[(load, i)]
            best = min(runs, key=lambda r: r[1])
            fastest = max(runs, key=lambda r: r[0])
            line = (f"{load:14} {name:40} {version:>5} {min(r[2] for r in runs):9d} {fastest[0]:11.0f} "
                    f"{best[1]:7.3f} {per_message[i]:11.3f} {per_message[i] / peer[version]:15.2f}")
            if load != "stand-in":
                line += f" {min(r[3] for r in runs):6.2f} {fastest[4]:9.0f} {min(r[5] for r in runs):12.3f}"
            print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
