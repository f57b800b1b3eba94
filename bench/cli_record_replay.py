#!/usr/bin/env python3
"""`record` and `replay` of the command line against a real mosquitto.

1. Recording: `record -t 'load/#@Q'` beside `mosquitto_sub -q Q -v -t 'load/#'
   > file` on the same load (bench/load_publisher, QoS 0 publishes) at 20,000
   and 50,000 msg/s, 100 B and 10 KB payloads, subscription QoS 0 and 1:
   messages stored against published, CPU seconds of each (target: record
   <= 1.2x mosquitto_sub) and the peak memory of each.
2. Replay at speed max: `replay --speed max --max-rate 20000` of a recording
   of 20,000 messages into mosquitto_sub: achieved msg/s (target >= 95 % of
   the max-rate) and CPU per message; as a peer, `mosquitto_pub -l`
   sending the same lines, with its CPU per message and the ratio.
3. Replay at speed 1 of a 1,000 msg/s recording: the error of the
   inter-arrival times seen by `mosquitto_sub -F '%U %t'` against the
   recorded gaps, p50 and p99 (target p99 <= 2 ms), and the replay's CPU
   time as a share of one core (target <= 10 %), beside a plain sleeping
   sender (a small MQTT 3.1.1 client that sleeps until each due time and
   sends a QoS 0 PUBLISH) with the same gaps through the same broker.

A short count or a failing process fails the script.

    bench/cli_record_replay.py [--seconds S] [--build DIR] [--quick] [--timing-only]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

from intake_run import BenchFailure, LoadPublishers, Mosquitto, stop

PUBLISHERS = 2
TOPICS = 100


def wait4(proc, timeout, what):
    """(exit code, CPU seconds, peak memory in MiB) of a Popen child."""
    end = time.monotonic() + timeout
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid == proc.pid:
            proc.returncode = os.waitstatus_to_exitcode(status)
            return proc.returncode, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0
        if time.monotonic() >= end:
            stop(proc)
            raise BenchFailure(f"{what} did not end within {timeout:.0f} s")
        time.sleep(0.002)


def wait_started(proc, what, timeout=30):
    """Reads JSON lines of the command until its "started" event."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        line = proc.stdout.readline()
        if not line:
            raise BenchFailure(f"{what} ended before it started: {proc.stderr.read().decode(errors='replace')}")
        if json.loads(line).get("event") == "started":
            return
    raise BenchFailure(f"{what} did not start")


def last_event(proc, name):
    for line in proc.stdout.read().decode(errors="replace").splitlines():
        event = json.loads(line)
        if event.get("event") == name:
            found = event
    return found


def cli(build, *args):
    return [os.path.join(build, "cli_run_core"), "-o", "json", *args]


def record_run(build, folder, rate, payload, qos, seconds, out_name):
    count = int(rate * seconds)
    broker = Mosquitto(folder)
    pubs = rec = sub = None
    out_file = os.path.join(folder, "sub.out")
    try:
        with open(out_file, "wb") as sub_out:
            sub = subprocess.Popen(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.port), "-q", str(qos), "-v",
                                    "-t", "load/#", "-C", str(count), "-W", str(int(seconds * 4 + 30))],
                                   stdout=sub_out, stderr=subprocess.DEVNULL)
            path = os.path.join(folder, out_name)
            rec = subprocess.Popen(cli(build, "record", "-p", "Bench", "--host", "127.0.0.1", "--port", str(broker.port),
                                       "-t", f"load/#@{qos}", "--max-messages", str(count), "--duration",
                                       f"{int(seconds * 2 + 5)}s", "--max-size", "8GB", "--stats-every", "0",
                                       "--no-retained-snapshot", "--out", path),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            wait_started(rec, "record")
            time.sleep(0.5)  # mosquitto_sub subscribed
            pubs = LoadPublishers(build, broker.port, count, PUBLISHERS, TOPICS, payload, rate)
            sent = pubs.wait(seconds * 4 + 30)
            code, cpu, peak = wait4(rec, seconds * 4 + 30, "record")
            sub_code, sub_cpu, sub_peak = wait4(sub, 30, "mosquitto_sub")
        stopped = last_event(rec, "stopped")
        if os.environ.get("BENCH_DEBUG"):
            print(stopped, file=sys.stderr)
        if code != 0:
            raise BenchFailure(f"record exited with {code}: {rec.stderr.read().decode(errors='replace')}")
        with open(out_file, "rb") as f:
            lines = sum(chunk.count(b"\n") for chunk in iter(lambda: f.read(1 << 20), b""))
        return sent, stopped["messages"], cpu, peak, lines, sub_cpu, sub_peak, path
    finally:
        if pubs:
            pubs.stop()
        stop(rec)
        stop(sub)
        broker.kill()
        if os.path.exists(out_file):
            os.remove(out_file)


def subscriber(port, topic_filter, count, out_path, fmt):
    """mosquitto_sub into a file (a pipe would fill and stall it)."""
    with open(out_path, "wb") as out:
        proc = subprocess.Popen(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(port), "-t", topic_filter, "-F", fmt,
                                 "-C", str(count), "-W", "120"], stdout=out, stderr=subprocess.DEVNULL)
    proc.out_path = out_path
    time.sleep(0.5)
    return proc


def arrivals(sub_proc):
    times = []
    with open(sub_proc.out_path, "rb") as f:
        text = f.read().decode(errors="replace")
    for line in text.splitlines():
        words = line.split()
        if words:
            times.append(float(words[0]))
    return times


def replay_max(build, folder, recording, count):
    broker = Mosquitto(folder)
    try:
        sub = subscriber(broker.port, "load/#", count, os.path.join(folder, "arrivals.txt"), "%U")
        rep = subprocess.Popen(cli(build, "replay", recording, "--host", "127.0.0.1", "--port", str(broker.port),
                                   "--speed", "max", "--max-rate", "20000", "--stats-every", "0"),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        code, replay_cpu, _ = wait4(rep, 120, "replay")
        if code != 0:
            raise BenchFailure(f"replay exited with {code}: {rep.stderr.read().decode(errors='replace')}")
        wait4(sub, 30, "mosquitto_sub")
        times = arrivals(sub)
        if len(times) < count:
            raise BenchFailure(f"mosquitto_sub saw {len(times)} of {count} replayed messages")
        replay_rate = (len(times) - 1) / (times[-1] - times[0])

        lines = "\n".join(f"{i}" for i in range(count)) + "\n"
        sub = subscriber(broker.port, "peer/#", count, os.path.join(folder, "peer.txt"), "%U")
        pub = subprocess.Popen(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(broker.port), "-t", "peer/a", "-l"],
                               stdin=subprocess.PIPE)
        pub.stdin.write(lines.encode())
        pub.stdin.close()
        pub_code, pub_cpu, _ = wait4(pub, 120, "mosquitto_pub")
        if pub_code != 0:
            raise BenchFailure(f"mosquitto_pub -l exited with {pub_code}")
        wait4(sub, 30, "mosquitto_sub")
        times = arrivals(sub)
        if len(times) < count:
            raise BenchFailure(f"mosquitto_sub saw {len(times)} of {count} messages of mosquitto_pub -l")
        peer_rate = (len(times) - 1) / (times[-1] - times[0])
        return replay_rate, peer_rate, 1e6 * replay_cpu / count, 1e6 * pub_cpu / count
    finally:
        broker.kill()


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100.0 * (len(values) - 1))))]


# A plain sender: sleeps until each due time, then writes one QoS 0 PUBLISH.
SLEEPING_SENDER = r"""
import socket, struct, sys, time
port, path = int(sys.argv[1]), sys.argv[2]
offsets = [float(x) for x in open(path).read().split()]
def packet(kind, body):
    n, length = len(body), b""
    while True:
        byte, n = n % 128, n // 128
        length += bytes([byte | (128 if n else 0)])
        if not n:
            break
    return bytes([kind]) + length + body
def text(s):
    b = s.encode()
    return struct.pack("!H", len(b)) + b
s = socket.create_connection(("127.0.0.1", port))
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
s.sendall(packet(0x10, text("MQTT") + bytes([4, 2]) + struct.pack("!H", 60) + text("bench-sleeper")))
s.recv(4)
start = time.monotonic()
for i, offset in enumerate(offsets):
    wait = start + offset - time.monotonic()
    if wait > 0:
        time.sleep(wait)
    s.sendall(packet(0x30, text("peer/timing") + str(i).encode()))
s.sendall(bytes([0xE0, 0]))
s.close()
"""


def sleeping_sender(folder, port, offsets):
    """(p50, p99, CPU seconds, seconds) of the plain sleeping sender."""
    path = os.path.join(folder, "offsets.txt")
    with open(path, "w") as f:
        f.write("\n".join(f"{o - offsets[0]:.6f}" for o in offsets))
    sub = subscriber(port, "peer/#", len(offsets), os.path.join(folder, "sleeper.txt"), "%U %t")
    begin = time.monotonic()
    sender = subprocess.Popen([sys.executable, "-c", SLEEPING_SENDER, str(port), path])
    code, cpu, _ = wait4(sender, 120, "the sleeping sender")
    wall = time.monotonic() - begin
    if code != 0:
        raise BenchFailure(f"the sleeping sender exited with {code}")
    wait4(sub, 30, "mosquitto_sub")
    times = arrivals(sub)
    if len(times) < len(offsets):
        raise BenchFailure(f"mosquitto_sub saw {len(times)} of {len(offsets)} messages of the sleeping sender")
    errors = [abs((times[i] - times[i - 1]) - (offsets[i] - offsets[i - 1])) * 1000.0 for i in range(1, len(times))]
    return percentile(errors, 50), percentile(errors, 99), cpu, wall


def replay_timing(build, folder, recording):
    export = os.path.join(folder, "timing.jsonl")
    subprocess.run(cli(build, "recordings", "export", recording, "--format", "jsonl", "--out", export),
                   check=True, stdout=subprocess.DEVNULL)
    with open(export) as f:
        offsets = [json.loads(line)["t"] / 1e6 for line in f if '"topic"' in line]
    broker = Mosquitto(folder)
    try:
        sub = subscriber(broker.port, "load/#", len(offsets), os.path.join(folder, "timing.txt"), "%U %t")
        begin = time.monotonic()
        rep = subprocess.Popen(cli(build, "replay", recording, "--host", "127.0.0.1", "--port", str(broker.port),
                                   "--speed", "1", "--max-rate", "20000", "--stats-every", "0"),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        code, cpu, _ = wait4(rep, 120, "replay")
        wall = time.monotonic() - begin
        if code != 0:
            raise BenchFailure(f"replay exited with {code}: {rep.stderr.read().decode(errors='replace')}")
        wait4(sub, 30, "mosquitto_sub")
        times = arrivals(sub)
        if len(times) < len(offsets):
            raise BenchFailure(f"mosquitto_sub saw {len(times)} of {len(offsets)} replayed messages")
        errors = [abs((times[i] - times[i - 1]) - (offsets[i] - offsets[i - 1])) * 1000.0 for i in range(1, len(times))]
        peer = sleeping_sender(folder, broker.port, offsets)
        return len(times), percentile(errors, 50), percentile(errors, 99), cpu, wall, peer
    finally:
        broker.kill()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=2.0)
    ap.add_argument("--build", default=os.path.join(os.path.dirname(here), "build/release/bench"))
    ap.add_argument("--quick", action="store_true", help="only 20,000 msg/s, 100 B, QoS 0 for the recording")
    ap.add_argument("--timing-only", action="store_true", help="only the replay at speed 1 (part 3)")
    args = ap.parse_args()
    print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    try:
        with tempfile.TemporaryDirectory() as folder:
            if args.timing_only:
                replay_timing_report(args, folder)
                return
            cases = [(20000, 100, 0)] if args.quick else [
                (rate, payload, qos) for rate in (20000, 50000) for payload in (100, 10240) for qos in (0, 1)]
            max_recording = None
            for rate, payload, qos in cases:
                sent, stored, cpu, peak, lines, sub_cpu, sub_peak, path = record_run(
                    args.build, folder, rate, payload, qos, args.seconds, f"rec-{rate}-{payload}-{qos}.mqttrec")
                ratio = cpu / sub_cpu if sub_cpu > 0 else float("inf")
                print(f"record {rate} msg/s, {payload} B, QoS {qos}: stored {stored} of {sent} published "
                      f"(mosquitto_sub {lines}); CPU {cpu:.2f} s vs mosquitto_sub {sub_cpu:.2f} s = {ratio:.2f}x "
                      f"(target <= 1.2: {'met' if ratio <= 1.2 else 'MISSED'}); peak memory {peak:.0f} MiB vs {sub_peak:.0f} MiB")
                if stored < sent:
                    raise BenchFailure(f"record stored {stored} of {sent} messages: {path}")
                if (rate, payload, qos) == (20000, 100, 0):
                    max_recording = path
                else:
                    os.remove(path)
            count = int(20000 * args.seconds)
            replay_rate, peer_rate, replay_us, peer_us = replay_max(args.build, folder, max_recording, count)
            print(f"replay --speed max --max-rate 20000: {replay_rate:.0f} msg/s "
                  f"(target >= 19000: {'met' if replay_rate >= 19000 else 'MISSED'}), CPU {replay_us:.1f} µs a message; "
                  f"peer mosquitto_pub -l: {peer_rate:.0f} msg/s, CPU {peer_us:.1f} µs a message; "
                  f"replay ÷ peer CPU a message {replay_us / peer_us:.2f}x")
            replay_timing_report(args, folder)
    except BenchFailure as e:
        sys.exit(f"FAILED: {e}")
    finally:
        print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


def replay_timing_report(args, folder):
    _, _, _, _, _, _, _, paced = record_run(args.build, folder, 1000, 100, 0, max(args.seconds, 3.0), "paced.mqttrec")
    n, p50, p99, cpu, wall, peer = replay_timing(args.build, folder, paced)
    share = 100.0 * cpu / wall
    peer_p50, peer_p99, peer_cpu, peer_wall = peer
    print(f"replay --speed 1 of 1,000 msg/s, {n} messages in {wall:.1f} s: inter-arrival error p50 {p50:.3f} ms, "
          f"p99 {p99:.3f} ms (target p99 <= 2 ms: {'met' if p99 <= 2.0 else 'MISSED'}); CPU {cpu:.2f} s = "
          f"{share:.1f} % of a core (target <= 10 %: {'met' if share <= 10.0 else 'MISSED'})")
    print(f"plain sleeping sender, same gaps, same broker: inter-arrival error p50 {peer_p50:.3f} ms, "
          f"p99 {peer_p99:.3f} ms; CPU {peer_cpu:.2f} s = {100.0 * peer_cpu / peer_wall:.1f} % of a core")


if __name__ == "__main__":
    main()
