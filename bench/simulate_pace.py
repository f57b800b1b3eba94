#!/usr/bin/env python3
"""The pace of generated topics: `simulate` of the command line beside a
paced libmosquitto publisher, through mosquitto, counted by a subscriber
that stamps every arrival.

Two loads, each a device of N instances publishing the template generator's
example (a small JSON document) on sim/{n} at a fixed interval:
  1,000 msg/s:  100 instances every 100 ms;
  20,000 msg/s: 1,000 instances every 50 ms (with --max-rate 20000).
simulate runs with --seed 1 by default (--seed N for another, --seed none for
none), so every run plans the same first ticks and the figures compare
across runs. The peer, bench/paced_publisher.cpp, publishes the same topics
with payloads of the same form and size, each instance at absolute deadlines
spread evenly over the interval. The subscriber, bench/pace_subscriber.cpp,
stamps each arrival with its own clock read; over the last 20 s of each run
(ending half a second before its end) it gives the rate, the share of 1 ms
slots with arrivals (the mean over ten grids of milliseconds a tenth of a
millisecond apart, so that no grid edge sits where a steady sender's
messages arrive), the most arrivals in one millisecond of any of those grids
and the p50 and p99 of each instance's interval error. CPU per message is the
sender's user and system time (wait4) over the messages the subscriber
received.

The best a sender can do with its plan is printed beside its figures: the
instances' first ticks are random points of the first interval, in whole
milliseconds (simulate prints them through the logging category
ombrix.simulator.ticks), and a sender that kept them exactly would fill
<distinct milliseconds among them> / <interval> of the slots and put at most
<most instances on one millisecond> into one. For 100 random phases over
100 ms that is 63.4 % on average (standard deviation 3.1 points; one plan in
ten stays below 60 %), with about 4 in the fullest millisecond; the peer's
even plan fills every slot with one message.

The measuring path is kept quiet and the same for both senders, so that it
measures the sender and not itself:
- mosquitto and the subscriber run at real-time priority (SCHED_FIFO 50),
  each pinned to a processor of its own (the last two), so that an arrival
  is read and stamped as soon as it is there; where that is not allowed they
  run at nice -10, else as they are (the line "measuring path" says which);
- every connection sends without Nagle's delay: Ombrix's connection and the
  peer's set TCP_NODELAY, mosquitto has set_tcp_nodelay (without it the
  broker holds small messages back until the subscriber acknowledges);
- the sender, simulate or the peer, runs on the remaining processors at
  normal priority, as a user runs it; --senders nice (nice -10) or --senders
  fifo (SCHED_FIFO 40) raise both alike on a busy machine;
- the script waits for the sender in a blocking wait, without waking.

Each load runs R times (3 by default), simulate and peer interleaved, each
on a broker of its own; the medians are printed with the load averages
before and after. A run fails the script when a sender exits non-zero, when
the subscriber received fewer messages than the sender reports sent, or when
nothing arrived. The targets (printed, and exit 1 when missed): at 1,000
msg/s at least 99 % of the rate, arrivals in at least 60 % of the slots and
at most 20 in one millisecond; at 20,000 msg/s at least 99 % of the
estimate and CPU per message at most 1.0x the peer's.

--capture (root, Linux) shows where bursts come from: bench/pace_capture.py
stamps every PUBLISH on the loopback device when the sender's segment
carrying it goes out and when the broker's does; each run then prints the
sender's, the broker's and the subscriber's slot share and most per
millisecond, the most messages in one TCP segment and how many messages the
peer sent a millisecond or more after their deadline. --ticks has simulate
log every tick (ombrix.simulator.ticks at debug, read through a pipe, never
a file) and prints how many ran a millisecond or more after they were due:
the log costs simulate a line per message, so its CPU and pace figures of
such a run do not compare with the peer's.

    bench/simulate_pace.py [--seconds S] [--runs R] [--loads 1000,20000] [--build DIR]
                           [--seed N|none] [--senders normal|nice|fifo] [--capture] [--ticks]
"""
import argparse
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from collections import Counter

from intake_run import BenchFailure, Mosquitto, stop

HERE = os.path.dirname(os.path.abspath(__file__))
WINDOW_SECONDS = 20
LOADS = {1000: (100, 100), 20000: (1000, 50)}
MEASURING_FIFO = 50
SENDER_FIFO = 40
RAISED_NICE = -10


class Placement:
    """Processors and priorities: the broker and the subscriber on a
    processor each at real-time priority, the senders alike on the rest."""

    def __init__(self, senders):
        cpus = sorted(os.sched_getaffinity(0))
        if len(cpus) >= 4:
            self.broker_cpus, self.subscriber_cpus, self.sender_cpus = {cpus[-1]}, {cpus[-2]}, set(cpus[:-2])
        else:
            self.broker_cpus = self.subscriber_cpus = self.sender_cpus = set(cpus)
        self.senders = senders

    @staticmethod
    def _apply(cpus, fifo=None, raised=False):
        """A function for Popen's preexec_fn: the processors, then SCHED_FIFO
        at `fifo` where that is allowed, else nice -10 when `fifo` or `raised`
        is given; what is not allowed is quietly left as it is."""
        def apply():
            try:
                os.sched_setaffinity(0, cpus)
            except OSError:
                pass
            if fifo is not None:
                try:
                    os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(fifo))
                    return
                except OSError:
                    pass
            if fifo is not None or raised:
                try:
                    os.setpriority(os.PRIO_PROCESS, 0, RAISED_NICE)
                except OSError:
                    pass
        return apply

    def broker(self):
        return self._apply(self.broker_cpus, fifo=MEASURING_FIFO)

    def subscriber(self):
        return self._apply(self.subscriber_cpus, fifo=MEASURING_FIFO)

    def sender(self):
        if self.senders == "fifo":
            return self._apply(self.sender_cpus, fifo=SENDER_FIFO)
        return self._apply(self.sender_cpus, raised=self.senders == "nice")


def describe(pid):
    """How a running process was placed: its policy and processors."""
    try:
        policy = os.sched_getscheduler(pid)
        cpus = sorted(os.sched_getaffinity(pid))
        if policy == os.SCHED_FIFO:
            how = f"SCHED_FIFO {os.sched_getparam(pid).sched_priority}"
        else:
            how = f"nice {os.getpriority(os.PRIO_PROCESS, pid)}"
        span = f"{cpus[0]}-{cpus[-1]}" if len(cpus) > 1 and cpus[-1] - cpus[0] == len(cpus) - 1 else ",".join(map(str, cpus))
        return f"{how} on CPU {span}"
    except OSError:
        return "unknown"


def start_broker(folder, placement):
    """mosquitto on a free loopback port, queueing without limit, sending
    without Nagle's delay, placed on the measuring path."""
    return Mosquitto(folder, extra_config="set_tcp_nodelay true\n", preexec_fn=placement.broker())


class Subscriber:
    def __init__(self, build, port, interval_ms, seconds, placement):
        window = min(WINDOW_SECONDS, max(1, seconds - 1))
        self.proc = subprocess.Popen([os.path.join(build, "pace_subscriber"), str(port), "sim/#", str(interval_ms),
                                      str(seconds), str(window)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=placement.subscriber())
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


class Capture:
    """bench/pace_capture.py beside a run; None figures when it cannot run."""

    def __init__(self, port, seconds):
        window = min(WINDOW_SECONDS, max(1, seconds - 1))
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "pace_capture.py"), str(port), str(seconds),
                                      str(window)], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self.proc.stdout.readline().decode().strip()
        self.ready = line == "capturing"
        if not self.ready:
            self.error = self.proc.stderr.read().decode(errors="replace").strip().splitlines()[-1:] or ["no output"]
            stop(self.proc)

    def result(self):
        if not self.ready:
            return {"error": self.error[0]}
        out, _ = self.proc.communicate(timeout=120)
        return {entry.pop("stage"): entry for entry in (json.loads(line) for line in out.decode().splitlines() if line)}


class Drain(threading.Thread):
    """Reads a pipe to its end into memory, so that a sender's log never
    waits for a disk."""

    def __init__(self, pipe):
        super().__init__(daemon=True)
        self.pipe = pipe
        self.data = bytearray()
        self.start()

    def run(self):
        while chunk := self.pipe.read1(1 << 16):
            self.data += chunk

    def text(self):
        self.join(timeout=30)
        return self.data.decode(errors="replace")


def wait_quietly(proc, timeout, what):
    """(exit code, CPU seconds) of a Popen child, in one blocking wait; kills
    it when it does not end in time."""
    killed = threading.Event()

    def kill():
        killed.set()
        proc.kill()

    timer = threading.Timer(timeout, kill)
    timer.start()
    try:
        _, status, usage = os.wait4(proc.pid, 0)
    finally:
        timer.cancel()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if killed.is_set():
        raise BenchFailure(f"{what} did not end within {timeout:.0f} s")
    return proc.returncode, usage.ru_utime + usage.ru_stime


def plan_figures(phases_ms, interval_ms):
    """The best slot share and fullest millisecond of a plan of whole-
    millisecond phases that repeats every interval."""
    counts = Counter(p % interval_ms for p in phases_ms)
    return len(counts) / interval_ms, max(counts.values())


FIRST_TICK = re.compile(r"first tick: \S+ at \+(\d+) us, every (\d+)-(\d+) ms")
TICK = re.compile(r"tick: \S+ planned -?\d+ ran -?\d+ late (-?\d+) us")


def simulate_run(build, folder, instances, interval_ms, seconds, placement, seed, capture, ticks):
    broker = start_broker(folder, placement)
    sub = sim = cap = None
    out_path = os.path.join(folder, "simulate.out")
    try:
        sub = Subscriber(build, broker.port, interval_ms, seconds, placement)
        if capture:
            cap = Capture(broker.port, seconds)
        rate = instances * 1000 // interval_ms
        args = [os.path.join(build, "cli_run_core"), "-o", "json", "simulate", "-p", "Bench", "--host", "127.0.0.1",
                "--port", str(broker.port), "--duration", f"{seconds}s"]
        if rate > 1000:
            args += ["--max-rate", str(rate)]
        if seed is not None:
            args += ["--seed", str(seed)]
        rules = "ombrix.simulator.ticks.info=true" + (";ombrix.simulator.ticks.debug=true" if ticks else "")
        env = dict(os.environ, OMBRIX_BENCH_DEVICES=f"{instances}x{interval_ms}xtemplate", QT_LOGGING_RULES=rules)
        with open(out_path, "wb") as out:
            sim = subprocess.Popen(args, stdout=out, stderr=subprocess.PIPE, env=env, preexec_fn=placement.sender())
        err = Drain(sim.stderr)
        placed = {"broker": describe(broker.proc.pid), "subscriber": describe(sub.proc.pid),
                  "sender": describe(sim.pid)}
        code, cpu = wait_quietly(sim, seconds + 60, "simulate")
        log = err.text()
        if code != 0:
            raise BenchFailure(f"simulate exited with {code}: {log[-2000:]}")
        with open(out_path, "rb") as f:
            events = [json.loads(line) for line in f.read().decode(errors="replace").splitlines() if line.strip()]
        estimated = next(e for e in events if e.get("event") == "plan")["estimatedRate"]
        stopped = next(e for e in events if e.get("event") == "stopped")
        if stopped["errors"] != 0:
            raise BenchFailure(f"simulate reported {stopped['errors']} errors")
        phases = [int(m.group(1)) // 1000 for m in FIRST_TICK.finditer(log)]
        if len(phases) != instances:
            raise BenchFailure(f"simulate logged {len(phases)} first ticks for {instances} instances")
        figures = sub.result()
        figures["best_slot_share"], figures["best_max_per_ms"] = plan_figures(phases, interval_ms)
        figures["placed"] = placed
        if cap:
            figures["capture"] = cap.result()
        if ticks:
            late = [int(m.group(1)) for m in TICK.finditer(log)]
            figures["ticks"] = {"count": len(late), "late_1ms": sum(1 for x in late if x >= 1000),
                                "late_p99_us": sorted(late)[int(0.99 * (len(late) - 1))] if late else 0,
                                "late_max_us": max(late, default=0)}
        return finish(figures, stopped["sent"], cpu, estimated, "simulate")
    finally:
        stop(sim)
        if sub:
            stop(sub.proc)
        if cap and cap.ready:
            stop(cap.proc)
        stop(broker.proc)


def peer_run(build, folder, instances, interval_ms, seconds, placement, capture, ticks):
    broker = start_broker(folder, placement)
    sub = pub = cap = None
    out_path = os.path.join(folder, "peer.out")
    try:
        sub = Subscriber(build, broker.port, interval_ms, seconds, placement)
        if capture:
            cap = Capture(broker.port, seconds)
        with open(out_path, "wb") as out:
            pub = subprocess.Popen([os.path.join(build, "paced_publisher"), str(broker.port), str(instances),
                                    str(interval_ms), str(seconds), "sim"], stdout=out, stderr=subprocess.PIPE,
                                   preexec_fn=placement.sender())
        placed = {"broker": describe(broker.proc.pid), "subscriber": describe(sub.proc.pid),
                  "sender": describe(pub.pid)}
        code, cpu = wait_quietly(pub, seconds + 60, "paced_publisher")
        if code != 0:
            raise BenchFailure(f"paced_publisher exited with {code}: {pub.stderr.read().decode(errors='replace')}")
        with open(out_path, "rb") as f:
            words = f.read().decode().split()
        sent = int(words[-1])
        late_1ms, late_max_us = int(words[words.index("late") + 1]), int(words[words.index("late") + 2])
        figures = sub.result()
        # Message m of instance m % instances at m × interval ÷ instances.
        figures["best_slot_share"], figures["best_max_per_ms"] = plan_figures(
            [m * interval_ms // instances for m in range(instances)], interval_ms)
        figures["placed"] = placed
        if cap:
            figures["capture"] = cap.result()
        if cap or ticks:
            figures["ticks"] = {"count": sent, "late_1ms": late_1ms, "late_max_us": late_max_us}
        return finish(figures, sent, cpu, instances * 1000 / interval_ms, "paced_publisher")
    finally:
        stop(pub)
        if sub:
            stop(sub.proc)
        if cap and cap.ready:
            stop(cap.proc)
        stop(broker.proc)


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
              ("rate_share", "window_rate", "slot_share", "best_slot_share", "max_per_ms", "best_max_per_ms",
               "err_p50_ms", "err_p99_ms", "cpu_us")}
    print(f"  {name:16} rate {median['window_rate']:8.1f} msg/s ({100 * median['rate_share']:6.2f} % of "
          f"{runs[0]['target']:.0f})  slots with arrivals {100 * median['slot_share']:5.1f} % "
          f"(plan's best {100 * median['best_slot_share']:5.1f} %)  most in 1 ms {median['max_per_ms']:4.0f} "
          f"(plan's best {median['best_max_per_ms']:.0f})  interval error p50 {median['err_p50_ms']:6.3f} ms "
          f"p99 {median['err_p99_ms']:6.3f} ms  CPU/msg {median['cpu_us']:6.2f} us")
    print(f"  {'':16} runs: " + "; ".join(
        f"{100 * r['rate_share']:.2f} %, {100 * r['slot_share']:.1f} % of {100 * r['best_slot_share']:.0f} %, "
        f"max {r['max_per_ms']}, p99 {r['err_p99_ms']:.2f} ms, {r['cpu_us']:.2f} us" for r in runs))
    for i, r in enumerate(runs):
        if "capture" not in r:
            continue
        cap = r["capture"]
        if "error" in cap:
            print(f"  {'':16} run {i + 1} capture unavailable: {cap['error']}")
            continue
        stages = [f"{stage} {100 * cap[stage]['slot_share']:.1f} % max {cap[stage]['max_per_ms']} "
                  f"(≤{cap[stage]['most_in_segment']} per segment, {cap[stage]['segments']} segments)"
                  for stage in ("sender", "broker") if stage in cap]
        stages.append(f"subscriber {100 * r['slot_share']:.1f} % max {r['max_per_ms']}")
        line = f"  {'':16} run {i + 1} where: " + "; ".join(stages)
        if "ticks" in r:
            t = r["ticks"]
            p99 = f"p99 {t['late_p99_us']} us, " if "late_p99_us" in t else ""
            line += f"; {t['late_1ms']} of {t['count']} messages due ≥ 1 ms before they ran ({p99}max {t['late_max_us']} us)"
        print(line)
    for i, r in enumerate(runs):
        if "capture" not in r and "ticks" in r:
            t = r["ticks"]
            p99 = f"p99 {t['late_p99_us']} us, " if "late_p99_us" in t else ""
            print(f"  {'':16} run {i + 1}: {t['late_1ms']} of {t['count']} messages due ≥ 1 ms before they ran "
                  f"({p99}max {t['late_max_us']} us)")
    return median


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--loads", default="1000,20000")
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "release", "bench"))
    parser.add_argument("--seed", default="1")
    parser.add_argument("--senders", choices=("normal", "nice", "fifo"), default="normal")
    parser.add_argument("--capture", action="store_true")
    parser.add_argument("--ticks", action="store_true")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    seed = None if args.seed == "none" else int(args.seed)
    placement = Placement(args.senders)
    missed = []
    try:
        with tempfile.TemporaryDirectory() as folder:
            for load in (int(x) for x in args.loads.split(",")):
                instances, interval_ms = LOADS[load]
                load_before = os.getloadavg()
                sims, peers = [], []
                for _ in range(args.runs):
                    sims.append(simulate_run(build, folder, instances, interval_ms, args.seconds, placement, seed,
                                             args.capture, args.ticks))
                    peers.append(peer_run(build, folder, instances, interval_ms, args.seconds, placement,
                                          args.capture, args.ticks))
                load_after = os.getloadavg()
                window = min(WINDOW_SECONDS, max(1, args.seconds - 1))
                print(f"{load} msg/s: {instances} instances every {interval_ms} ms, {args.seconds} s runs, "
                      f"medians of {args.runs}, figures of the last {window} s of each run; simulate "
                      f"{'--seed ' + str(seed) if seed is not None else 'without a seed'}")
                print(f"  load average {load_before[0]:.1f} {load_before[1]:.1f} {load_before[2]:.1f} before, "
                      f"{load_after[0]:.1f} {load_after[1]:.1f} {load_after[2]:.1f} after")
                placed = sims[0]["placed"]
                print(f"  measuring path: mosquitto {placed['broker']}, subscriber {placed['subscriber']}, "
                      f"TCP_NODELAY on every connection; senders alike: simulate {placed['sender']}, "
                      f"paced_publisher {peers[0]['placed']['sender']}")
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
                sys.stdout.flush()
    except BenchFailure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    for what in missed:
        print(f"target missed: {what}")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
