#!/usr/bin/env python3
"""`simulate --max-rate 20000` of the command line against a real mosquitto.

One device of 1,000 instances, each publishing a counter on sim/{n} every
50 ms (an estimated 20,000 msg/s), for S seconds (60 by default) with the
default settings: the estimated rate from the plan, the rate measured by
`mosquitto_sub -F '%U'` (messages over the span between the first and the
last arrival), the messages mosquitto_sub counted against those simulate
reports sent, and simulate's CPU per message. As a peer, `mosquitto_pub -l`
sends the same payloads (the counter values, as many as simulate sent)
into the same broker, with its rate and CPU per message.

A non-zero exit, a short count or a timeout fails the script.

    bench/cli_simulate.py [--seconds S] [--build DIR]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

from cli_record_replay import arrivals, subscriber, wait4
from intake_run import BenchFailure, Mosquitto, stop

INSTANCES = 1000
INTERVAL_MS = 50


def simulate_run(build, folder, seconds):
    broker = Mosquitto(folder)
    sim = sub = None
    try:
        # mosquitto_sub ends on its timeout, well after simulate, and writes out what it saw.
        sub_path = os.path.join(folder, "sim.txt")
        with open(sub_path, "wb") as out:
            sub = subprocess.Popen(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.port), "-t", "sim/#", "-F", "%U",
                                    "-W", str(seconds + 20)], stdout=out, stderr=subprocess.DEVNULL)
        sub.out_path = sub_path
        time.sleep(0.5)
        env = dict(os.environ, OMBRIX_BENCH_DEVICES=f"{INSTANCES}x{INTERVAL_MS}")
        sim = subprocess.Popen([os.path.join(build, "cli_run_core"), "-o", "json", "simulate", "-p", "Bench", "--host",
                                "127.0.0.1", "--port", str(broker.port), "--max-rate", "20000", "--duration",
                                f"{seconds}s", "--stats-every", "0"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        code, cpu, peak = wait4(sim, seconds + 60, "simulate")
        output = sim.stdout.read().decode(errors="replace")
        if code != 0:
            raise BenchFailure(f"simulate exited with {code}: {sim.stderr.read().decode(errors='replace')}")
        events = [json.loads(line) for line in output.splitlines() if line.strip()]
        plan = next(e for e in events if e.get("event") == "plan")
        stopped = next(e for e in events if e.get("event") == "stopped")
        sent = stopped["sent"]
        if stopped["errors"] != 0:
            raise BenchFailure(f"simulate reported {stopped['errors']} errors")
        wait4(sub, 60, "mosquitto_sub")
        times = arrivals(sub)
        if sent == 0 or len(times) < sent:
            raise BenchFailure(f"mosquitto_sub saw {len(times)} of {sent} messages simulate sent")
        measured = (len(times) - 1) / (times[-1] - times[0])
        return plan["estimatedRate"], measured, sent, len(times), 1e6 * cpu / sent, peak
    finally:
        stop(sim)
        stop(sub)
        broker.kill()


def peer_run(folder, count):
    broker = Mosquitto(folder)
    sub = None
    try:
        sub = subscriber(broker.port, "peer/#", count, os.path.join(folder, "peer.txt"), "%U")
        # The counter values in the order the instances publish them.
        rounds = (count + INSTANCES - 1) // INSTANCES
        lines = "".join(f"{r}\n" for r in range(1, rounds + 1) for _ in range(INSTANCES))
        lines = "".join(lines.splitlines(keepends=True)[:count])
        pub = subprocess.Popen(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(broker.port), "-t", "peer/a", "-l"],
                               stdin=subprocess.PIPE)
        pub.stdin.write(lines.encode())
        pub.stdin.close()
        code, cpu, _ = wait4(pub, 300, "mosquitto_pub")
        if code != 0:
            raise BenchFailure(f"mosquitto_pub -l exited with {code}")
        wait4(sub, 60, "mosquitto_sub")
        times = arrivals(sub)
        if len(times) < count:
            raise BenchFailure(f"mosquitto_sub saw {len(times)} of {count} messages of mosquitto_pub -l")
        return (len(times) - 1) / (times[-1] - times[0]), 1e6 * cpu / count
    finally:
        stop(sub)
        broker.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build", "release", "bench"))
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    try:
        with tempfile.TemporaryDirectory() as folder:
            estimated, measured, sent, seen, cpu_us, peak = simulate_run(build, folder, args.seconds)
            peer_rate, peer_cpu_us = peer_run(folder, sent)
    except BenchFailure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    print(f"simulate --max-rate 20000, {INSTANCES} instances every {INTERVAL_MS} ms for {args.seconds} s")
    print(f"  estimated rate        {estimated:.0f} msg/s")
    print(f"  measured rate         {measured:.0f} msg/s (mosquitto_sub saw {seen} of {sent} sent)")
    print(f"  CPU per message       {cpu_us:.2f} us (peak memory {peak:.0f} MiB)")
    print(f"mosquitto_pub -l, the same {sent} payloads")
    print(f"  rate                  {peer_rate:.0f} msg/s (as fast as it can)")
    print(f"  CPU per message       {peer_cpu_us:.2f} us")
    print(f"  simulate / mosquitto_pub CPU per message  {cpu_us / peer_cpu_us:.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
