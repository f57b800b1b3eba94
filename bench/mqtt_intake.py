#!/usr/bin/env python3
"""Intake of a real mosquitto: messages/s and CPU seconds of our MQTT 3.1.1 and
MQTT 5 sessions and of the MqttAdapter's message events (bench/mqtt_receiver)
beside mosquitto_sub and mosquitto_sub -V mqttv5, under the same load.

The load: COUNT QoS 0 messages with 100-byte payloads on topics load/<n>,
sent by a few mosquitto_pub -l in parallel from prepared files. Each receiver runs alone
against a fresh broker on a free loopback port.

    bench/mqtt_intake.py [--count N] [--runs R] [--publishers P] [--receiver PATH]
"""
import argparse
import os
import resource
import socket
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("mosquitto does not accept connections")


def start_broker(folder):
    port = free_port()
    conf = os.path.join(folder, "mosquitto.conf")
    with open(conf, "w") as f:
        if os.geteuid() == 0:
            f.write("user root\n")
        # No message may be dropped for a slow subscriber.
        f.write(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\n"
                "max_queued_messages 0\nmax_queued_bytes 0\n")
    broker = subprocess.Popen(["mosquitto", "-c", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_port(port)
    return broker, port


def run_once(receiver_cmd, port, load_files, count, wait_ready):
    """Runs one receiver against the load; returns (messages/s, CPU seconds, received)."""
    proc = subprocess.Popen(receiver_cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if wait_ready:
        line = proc.stdout.readline()
        if line.strip() != "ready":
            raise RuntimeError("receiver did not get ready: " + line)
    else:
        time.sleep(1.0)  # mosquitto_sub gives no sign that its subscription stands
    start = time.time()
    pubs = []
    for n, part in enumerate(load_files):
        with open(part, "rb") as load:
            pubs.append(subprocess.Popen(
                ["mosquitto_pub", "-h", "127.0.0.1", "-p", str(port), "-t", f"load/{n}", "-q", "0", "-l"], stdin=load))
    for pub in pubs:
        pub.wait()
    output = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.time() - start
    cpu = usage.ru_utime + usage.ru_stime
    received = count
    for line in output.splitlines():
        if line.startswith("received "):
            received = int(line.split()[1])
    # Both receivers are timed alike: from the start of the load to their end.
    return received / wall if wall > 0 else 0.0, cpu, received


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_receiver = os.path.join(here, "..", "build", "release", "bench", "mqtt_receiver")
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=500000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--publishers", type=int, default=4, help="mosquitto_pub processes sharing the load")
    ap.add_argument("--receiver", default=default_receiver)
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        load_files = [os.path.join(folder, f"load{n}.txt") for n in range(args.publishers)]
        files = [open(name, "wb") for name in load_files]
        for i in range(args.count):
            files[i % args.publishers].write((b"%08d" % i) + b"x" * 92 + b"\n")  # 100 bytes each
        for f in files:
            f.close()
        # name: (our receiver's version and mode, or the mosquitto_sub options)
        receivers = {
            "ombrix Mqtt311ProtocolClient": ("v311", "session"),
            "mosquitto_sub -t 'load/#' > /dev/null": "",
            "ombrix Mqtt5ProtocolClient": ("v5", "session"),
            "ombrix MqttAdapter events (MQTT 5)": ("v5", "adapter"),
            "mosquitto_sub -V mqttv5 -t 'load/#'": "-V mqttv5",
        }
        results = {name: [] for name in receivers}
        for run in range(args.runs):
            for name, how in receivers.items():
                broker, port = start_broker(folder)
                try:
                    if isinstance(how, tuple):
                        cmd = [args.receiver, "127.0.0.1", str(port), "load/#", str(args.count), *how]
                        results[name].append(run_once(cmd, port, load_files, args.count, True))
                    else:
                        cmd = ["sh", "-c", f"exec mosquitto_sub {how} -h 127.0.0.1 -p {port} -t 'load/#' -C {args.count} > /dev/null"]
                        results[name].append(run_once(cmd, port, load_files, args.count, False))
                finally:
                    broker.terminate()
                    broker.wait()

    print(f"QoS 0, 100-byte payloads, {args.count} messages from {args.publishers} mosquitto_pub -l, best of {args.runs} runs")
    print(f"{'receiver':42} {'messages/s':>12} {'CPU s':>8} {'CPU µs/msg':>11} {'received':>9}")
    per_message = {}
    for name, runs in results.items():
        best = min(runs, key=lambda r: r[1])
        per_message[name] = best[1] / max(best[2], 1) * 1e6
        fastest = max(r[0] for r in runs)
        print(f"{name:42} {fastest:12.0f} {best[1]:8.3f} {per_message[name]:11.3f} {best[2]:9d}")
    names = list(receivers)
    print(f"CPU per message, MQTT 3.1.1 session / mosquitto_sub:         {per_message[names[0]] / per_message[names[1]]:.2f}")
    print(f"CPU per message, MQTT 5 session / mosquitto_sub -V mqttv5:   {per_message[names[2]] / per_message[names[4]]:.2f}")
    print(f"CPU per message, adapter events / mosquitto_sub -V mqttv5:   {per_message[names[3]] / per_message[names[4]]:.2f}")


if __name__ == "__main__":
    sys.exit(main())
