#!/usr/bin/env python3
"""The pace of generated topics: `simulate` of the command line beside a
paced libmosquitto publisher, through mosquitto, counted by a subscriber
that stamps every arrival.

Two loads, each a device of N instances publishing the template generator's
example (a small JSON document) on sim/{n} at a fixed interval:
  1,000 msg/s:  100 instances every 100 ms;
  20,000 msg/s: 1,000 instances every 50 ms (with --max-rate 20000, the only
                option besides the project, the broker and the duration).
The peer, bench/paced_publisher.cpp, publishes the same topics with payloads
of the same form and size, each instance at absolute deadlines spread evenly
over the interval. The subscriber, bench/pace_subscriber.cpp, stamps each
arrival; over the last 20 s of each run (ending half a second before its end)
it gives the rate, the share of 1 ms slots with arrivals, the most arrivals
in one millisecond and the p50 and p99 of each instance's interval error.
CPU per message is the sender's user and system time (wait4) over the
messages the subscriber received.

Each load runs R times (3 by default), simulate and peer interleaved, each
on a broker of its own; the medians are printed. A run fails the script when
a sender exits non-zero, when the subscriber received fewer messages than
the sender reports sent, or when nothing arrived. The targets (printed, and
exit 1 when missed): at 1,000 msg/s at least 99 % of the rate, arrivals in at
least 60 % of the slots and at most 20 in one millisecond; at 20,000 msg/s at
least 99 % of the estimate and CPU per message at most 1.0x the peer's.

    bench/simulate_pace.py [--seconds S] [--runs R] [--loads 1000,20000] [--build DIR]
"""
import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from cli_record_replay import wait4
from intake_run import BenchFailure, Mosquitto, stop

WINDOW_SECONDS = 20
LOADS = {1000: (100, 100), 20000: (1000, 50)}


class Subscriber:
    def __init__(self, build, port, interval_ms, seconds):
        window = min(WINDOW_SECONDS, max(1, seconds - 1))
        self.proc = subprocess.Popen([os.path.join(build, "pace_subscriber"), str(port), "sim/#", str(interval_ms),
                                      str(seconds), str(window)], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self.proc.stdout.readline().decode().strip()
        if line != "subscribed":
            stop(self.proc)
            raise BenchFailure(f"pace_subscriber did not subscribe: {self.proc.stderr.read().decode(errors='replace')}")

    def result(self):
        # What is still in flight arrives first.
        time.sleep(1.0)
        self.proc.send_signal(signal.SIGINT)
        out, err = self.proc.communicate(timeout=60)
        if self.proc.returncode != 0:
            raise BenchFailure(f"pace_subscriber exited with {self.proc.returncode}: {err.decode(errors='replace')}")
        return json.loads(out.decode().strip().splitlines()[-1])


def simulate_run(build, folder, instances, interval_ms, seconds):
    broker = Mosquitto(folder)
    sub = sim = None
    try:
        sub = Subscriber(build, broker.port, interval_ms, seconds)
        rate = instances * 1000 // interval_ms
        args = [os.path.join(build, "cli_run_core"), "-o", "json", "simulate", "-p", "Bench", "--host", "127.0.0.1",
                "--port", str(broker.port), "--duration", f"{seconds}s"]
        if rate > 1000:
            args += ["--max-rate", str(rate)]
        env = dict(os.environ, OMBRIX_BENCH_DEVICES=f"{instances}x{interval_ms}xtemplate")
        sim = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        code, cpu, _ = wait4(sim, seconds + 60, "simulate")
        output = sim.stdout.read().decode(errors="replace")
        if code != 0:
            raise BenchFailure(f"simulate exited with {code}: {sim.stderr.read().decode(errors='replace')}")
        events = [json.loads(line) for line in output.splitlines() if line.strip()]
        estimated = next(e for e in events if e.get("event") == "plan")["estimatedRate"]
        stopped = next(e for e in events if e.get("event") == "stopped")
        if stopped["errors"] != 0:
            raise BenchFailure(f"simulate reported {stopped['errors']} errors")
        figures = sub.result()
        return finish(figures, stopped["sent"], cpu, estimated, "simulate")
    finally:
        stop(sim)
        if sub:
            stop(sub.proc)
        broker.kill()


def peer_run(build, folder, instances, interval_ms, seconds):
    broker = Mosquitto(folder)
    sub = pub = None
    try:
        sub = Subscriber(build, broker.port, interval_ms, seconds)
        pub = subprocess.Popen([os.path.join(build, "paced_publisher"), str(broker.port), str(instances),
                                str(interval_ms), str(seconds), "sim"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        code, cpu, _ = wait4(pub, seconds + 60, "paced_publisher")
        if code != 0:
            raise BenchFailure(f"paced_publisher exited with {code}: {pub.stderr.read().decode(errors='replace')}")
        sent = int(pub.stdout.read().decode().split()[-1])
        figures = sub.result()
        return finish(figures, sent, cpu, instances * 1000 / interval_ms, "paced_publisher")
    finally:
        stop(pub)
        if sub:
            stop(sub.proc)
        broker.kill()


def finish(figures, sent, cpu, target, who):
    received = figures.get("received", 0)
    if received == 0 or sent == 0:
        raise BenchFailure(f"nothing of {who} arrived")
    if received < sent:
        raise BenchFailure(f"the subscriber received {received} of the {sent} messages {who} sent")
    figures["sent"] = sent
    figures["target"] = target
    figures["rate_share"] = figures["window_rate"] / target
    figures["cpu_us"] = 1e6 * cpu / received
    return figures


def show(name, runs):
    median = {key: statistics.median(r[key] for r in runs) for key in
              ("rate_share", "window_rate", "slot_share", "max_per_ms", "err_p50_ms", "err_p99_ms", "cpu_us")}
    print(f"  {name:16} rate {median['window_rate']:8.1f} msg/s ({100 * median['rate_share']:6.2f} % of "
          f"{runs[0]['target']:.0f})  slots with arrivals {100 * median['slot_share']:5.1f} %  "
          f"most in 1 ms {median['max_per_ms']:4.0f}  interval error p50 {median['err_p50_ms']:6.3f} ms "
          f"p99 {median['err_p99_ms']:6.3f} ms  CPU/msg {median['cpu_us']:6.2f} us")
    print(f"  {'':16} runs: " + "; ".join(
        f"{100 * r['rate_share']:.2f} %, {100 * r['slot_share']:.1f} %, max {r['max_per_ms']}, "
        f"p99 {r['err_p99_ms']:.2f} ms, {r['cpu_us']:.2f} us" for r in runs))
    return median


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--loads", default="1000,20000")
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build", "release", "bench"))
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    missed = []
    try:
        with tempfile.TemporaryDirectory() as folder:
            for load in (int(x) for x in args.loads.split(",")):
                instances, interval_ms = LOADS[load]
                load_before = os.getloadavg()[0]
                sims, peers = [], []
                for _ in range(args.runs):
                    sims.append(simulate_run(build, folder, instances, interval_ms, args.seconds))
                    peers.append(peer_run(build, folder, instances, interval_ms, args.seconds))
                window = min(WINDOW_SECONDS, max(1, args.seconds - 1))
                print(f"{load} msg/s: {instances} instances every {interval_ms} ms, {args.seconds} s runs, "
                      f"medians of {args.runs}, figures of the last {window} s of each run "
                      f"(load average {load_before:.1f} before, {os.getloadavg()[0]:.1f} after)")
                sim = show("simulate", sims)
                peer = show("paced_publisher", peers)
                ratio = sim["cpu_us"] / peer["cpu_us"]
                print(f"  simulate / paced_publisher CPU per message {ratio:.2f}x")
                if load == 1000:
                    if sim["rate_share"] < 0.99:
                        missed.append("1,000 msg/s: rate below 99 %")
                    if sim["slot_share"] < 0.60:
                        missed.append("1,000 msg/s: arrivals in fewer than 60 % of the 1 ms slots")
                    if max(r["max_per_ms"] for r in sims) > 20:
                        missed.append("1,000 msg/s: more than 20 arrivals in one millisecond")
                else:
                    if sim["rate_share"] < 0.99:
                        missed.append(f"{load} msg/s: rate below 99 % of the estimate")
                    if ratio > 1.0:
                        missed.append(f"{load} msg/s: CPU per message above the peer's")
    except BenchFailure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    for what in missed:
        print(f"target missed: {what}")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
