#!/usr/bin/env python3
"""End to end on loopback: mosquitto -> MqttAdapter -> MessageViewer (buffer,
topic tree, statistics, topic colours, message events), beside
mosquitto_sub -t '#' > /dev/null under the same load in the same run.

The load: QoS 0 messages with 100-byte payloads on 1,000 topics load/<n>,
sent by bench/load_publisher (plain sockets, MQTT 3.1.1), several in parallel.
Each receiver runs alone against a fresh broker on a free loopback port; the
load starts once the broker has logged the receiver's subscription.

Against mosquitto, two loads per receiver:
  * flat out: the publishers send as fast as they can, the broker queues
    without limit; messages/s = messages received / (start of load to last
    message received);
  * paced: the publishers hold --rate messages/s; the receiver must get every
    message and finish close behind the publishers (its lag is printed).

Then the same receivers against bench/load_broker, a stand-in broker that
streams the load as fast as the receiver reads it (mosquitto relays one
message at a time with a few system calls each and caps the rate above).
The CPU of mosquitto itself is printed beside each mosquitto run.

    bench/viewer_intake.py [--count N] [--runs R] [--publishers P] [--rate R] [--build DIR]
"""
import argparse
import os
import socket
import subprocess
import sys
import tempfile
import time

TOPICS = 1000
PAYLOAD = 100


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout, what):
    end = time.time() + timeout
    while time.time() < end:
        if predicate():
            return
        time.sleep(0.01)
    raise RuntimeError("timed out waiting for " + what)


def start_broker(folder):
    port = free_port()
    conf = os.path.join(folder, "mosquitto.conf")
    log = os.path.join(folder, "mosquitto.log")
    if os.path.exists(log):
        os.remove(log)
    with open(conf, "w") as f:
        if os.geteuid() == 0:
            f.write("user root\n")
        # No message may be dropped for a slow subscriber. The subscribe log
        # (one line per subscription, nothing per message) tells when the
        # receiver's subscription stands.
        f.write(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\n"
                "max_queued_messages 0\nmax_queued_bytes 0\n"
                f"log_dest file {log}\nlog_type error\nlog_type warning\nlog_type subscribe\n")
    broker = subprocess.Popen(["mosquitto", "-c", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def accepting():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return True
        except OSError:
            return False
    wait_for(accepting, 10, "mosquitto")
    return broker, port, log


def subscribed(log, client_id):
    try:
        with open(log, "rb") as f:
            return (f" {client_id} 0 #\n").encode() in f.read()
    except FileNotFoundError:
        return False


def reap(proc):
    """Waits for a process started by Popen; returns its CPU seconds."""
    _, _, usage = os.wait4(proc.pid, 0)
    proc.returncode = 0
    return usage.ru_utime + usage.ru_stime


def run_standin(build, receiver, count):
    """One receiver fed by the stand-in broker: (messages/s, CPU s, received)."""
    port = free_port()
    standin = subprocess.Popen([os.path.join(build, "load_broker"), str(port), str(count), str(TOPICS), str(PAYLOAD)],
                               stdout=subprocess.PIPE, text=True)
    if standin.stdout.readline().strip() != "listening":
        raise RuntimeError("the stand-in broker did not start")
    _, cmd = receiver(port)
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    output = proc.stdout.read()
    cpu = reap(proc)
    streamed = standin.stdout.read()
    standin.wait()
    seconds = float(streamed.split()[3])
    received = count
    for line in output.splitlines():
        if line.startswith("received "):
            received = int(line.split()[1])
    return received / seconds, cpu, received


def run_once(build, receiver, port, log, count, publishers, rate):
    """One receiver under one load: (messages/s, CPU s, received, lag s, publishers' messages/s)."""
    client_id, cmd = receiver(port)
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    wait_for(lambda: subscribed(log, client_id), 30, "the subscription of " + client_id)
    start = time.time()
    pubs = []
    per_topics = TOPICS // publishers
    for n in range(publishers):
        share = count // publishers + (1 if n < count % publishers else 0)
        pubs.append(subprocess.Popen(
            [os.path.join(build, "load_publisher"), "127.0.0.1", str(port), f"bench-load-{n}", str(share), str(per_topics),
             str(PAYLOAD), str(rate / publishers if rate else 0), "load", str(n * per_topics)],
            stdout=subprocess.PIPE, text=True))
    for pub in pubs:
        pub.wait()
    published = time.time()
    # Read to the end, then reap it here, for its resource usage.
    output = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    ended = time.time()
    cpu = usage.ru_utime + usage.ru_stime
    received = count
    for line in output.splitlines():
        if line.startswith("received "):
            received = int(line.split()[1])
    wall = ended - start
    return received / wall, cpu, received, ended - published, count / (published - start)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=1000000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--publishers", type=int, default=4)
    ap.add_argument("--rate", type=float, default=150000, help="messages/s of the paced load")
    ap.add_argument("--build", default=os.path.join(here, "..", "build", "release", "bench"))
    args = ap.parse_args()
    receiver_bin = os.path.join(args.build, "mqtt_receiver")

    def viewer(version):
        return lambda port: ("ombrix-bench-receiver",
                             [receiver_bin, "127.0.0.1", str(port), "#", str(args.count), version, "viewer"])

    def mosquitto_sub(extra):
        return lambda port: ("bench-mosquitto-sub",
                             ["sh", "-c", f"exec mosquitto_sub {extra} -i bench-mosquitto-sub -h 127.0.0.1 -p {port} "
                                          f"-t '#' -C {args.count} > /dev/null"])

    receivers = {
        "ombrix MessageViewer (MQTT 3.1.1)": viewer("v311"),
        "mosquitto_sub -t '#' > /dev/null": mosquitto_sub(""),
        "ombrix MessageViewer (MQTT 5)": viewer("v5"),
        "mosquitto_sub -V mqttv5 -t '#'": mosquitto_sub("-V mqttv5"),
    }
    loads = {"flat out": 0, f"paced {args.rate:.0f}/s": args.rate}
    results = {(load, name): [] for load in loads for name in receivers}
    standin = {name: [] for name in receivers}
    with tempfile.TemporaryDirectory() as folder:
        for run in range(args.runs):
            for load, rate in loads.items():
                for name, receiver in receivers.items():
                    broker, port, log = start_broker(folder)
                    try:
                        result = run_once(args.build, receiver, port, log, args.count, args.publishers, rate)
                    finally:
                        broker.terminate()
                        broker_cpu = reap(broker)
                    results[(load, name)].append(result + (broker_cpu,))
            for name, receiver in receivers.items():
                standin[name].append(run_standin(args.build, receiver, args.count))

    print(f"QoS 0, {PAYLOAD}-byte payloads, {TOPICS} topics, {args.count} messages from {args.publishers} load publishers, "
          f"best of {args.runs} runs ({os.cpu_count()} CPUs)")
    print(f"{'load':14} {'receiver':36} {'messages/s':>11} {'CPU s':>7} {'CPU µs/msg':>11} {'received':>9} "
          f"{'lag s':>6} {'sent/s':>9} {'broker CPU s':>12}")
    per_message = {}
    for (load, name), runs in results.items():
        best_cpu = min(runs, key=lambda r: r[1])
        fastest = max(runs, key=lambda r: r[0])
        per_message[(load, name)] = best_cpu[1] / max(best_cpu[2], 1) * 1e6
        lost = min(r[2] for r in runs) < args.count
        print(f"{load:14} {name:36} {fastest[0]:11.0f} {best_cpu[1]:7.3f} {per_message[(load, name)]:11.3f} "
              f"{min(r[2] for r in runs):9d} {min(r[3] for r in runs):6.2f} {fastest[4]:9.0f} {fastest[5]:12.3f}"
              f"{'  LOST' if lost else ''}")
    names = list(receivers)
    for load in loads:
        print(f"{load}: CPU per message, viewer / mosquitto_sub: MQTT 3.1.1 "
              f"{per_message[(load, names[0])] / per_message[(load, names[1])]:.2f}, MQTT 5 "
              f"{per_message[(load, names[2])] / per_message[(load, names[3])]:.2f}")

    print()
    print(f"Without mosquitto: bench/load_broker streams {args.count} messages as fast as the receiver reads them")
    print(f"{'receiver':36} {'messages/s':>11} {'CPU s':>7} {'CPU µs/msg':>11} {'received':>9}")
    standin_per_message = {}
    for name, runs in standin.items():
        best_cpu = min(runs, key=lambda r: r[1])
        fastest = max(runs, key=lambda r: r[0])
        standin_per_message[name] = best_cpu[1] / max(best_cpu[2], 1) * 1e6
        lost = min(r[2] for r in runs) < args.count
        print(f"{name:36} {fastest[0]:11.0f} {best_cpu[1]:7.3f} {standin_per_message[name]:11.3f} "
              f"{min(r[2] for r in runs):9d}{'  LOST' if lost else ''}")
    print(f"stand-in: CPU per message, viewer / mosquitto_sub: MQTT 3.1.1 "
          f"{standin_per_message[names[0]] / standin_per_message[names[1]]:.2f}, MQTT 5 "
          f"{standin_per_message[names[2]] / standin_per_message[names[3]]:.2f}")


if __name__ == "__main__":
    sys.exit(main())
