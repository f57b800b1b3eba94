#!/usr/bin/env python3
"""The recorder tab's view model and the application bar's indicator
following a recording under load, against a real mosquitto:

RATE msg/s of 100-byte payloads over 1,000 topics for SECONDS s (MQTT 3.1.1,
QoS 0) recorded through RecorderViewmodel.startRecording with the indicator
attached (bench/recorder_view_run). Figures: how often each notified (target:
at most 3 a second), the cost of one notification (target: under 2 ms), and
the stored count beside `mosquitto_sub -t 'load/#' | wc -l` on the same load
against a fresh broker in the same run.

A short count or a failing process fails the script with no figures.

    bench/recorder_view_load.py [--rate R] [--seconds S] [--build DIR]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

from intake_run import BenchFailure, LoadPublishers, Mosquitto, Receiver, stop, wait_for

TOPICS = 1000
PAYLOAD = 100
PUBLISHERS = 4


def figures(receiver):
    out = {}
    for line in receiver.text.splitlines():
        words = line.split()
        if len(words) >= 2:
            try:
                out[words[0]] = float(words[1])
            except ValueError:
                pass
    return out


def run_view(build, folder, count, rate, timeout):
    broker = Mosquitto(folder)
    receiver = pubs = None
    try:
        client_id = "bench-recorder-view"
        receiver = Receiver("recorder_view_run", [os.path.join(build, "recorder_view_run"), "127.0.0.1",
                                                  str(broker.port), client_id, "load/#", str(count), str(int(timeout))],
                            client_id)
        receiver.wait_ready()
        # The recorder connects as the project's client id, "-rec-" and four hex digits.
        pattern = re.compile(rb" " + re.escape(client_id.encode()) + rb"-rec-[0-9a-f]{4} 0 load/#\n")

        def subscribed():
            receiver.check_running()
            try:
                with open(broker.log, "rb") as f:
                    return pattern.search(f.read()) is not None
            except FileNotFoundError:
                return False
        wait_for(subscribed, 30, "the subscription of recorder_view_run")
        start = time.monotonic()
        pubs = LoadPublishers(build, broker.port, count, PUBLISHERS, TOPICS, PAYLOAD, rate)
        sent = pubs.wait(timeout)
        received, cpu, _ = receiver.finish(sent, max(start + timeout - time.monotonic(), 1) + 10)
        broker.stop()
        return sent, received, figures(receiver)
    finally:
        if pubs:
            pubs.stop()
        if receiver:
            receiver.kill()
        broker.kill()


class _Sub:
    name = "mosquitto_sub"

    def __init__(self, proc):
        self.proc = proc

    def check_running(self):
        if self.proc.poll() is not None:
            raise BenchFailure(f"mosquitto_sub ended with {self.proc.returncode} before the load")


def run_mosquitto_sub(build, folder, count, rate, timeout):
    """mosquitto_sub -t 'load/#' | wc -l, on the same load."""
    broker = Mosquitto(folder)
    pubs = proc = None
    try:
        cmd = (f"mosquitto_sub -i bench-view-sub -h 127.0.0.1 -p {broker.port} -t 'load/#' "
               f"-C {count} -W {int(timeout)} | wc -l")
        proc = subprocess.Popen(["sh", "-c", cmd], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        broker.wait_subscribed("bench-view-sub", "load/#", _Sub(proc))
        pubs = LoadPublishers(build, broker.port, count, PUBLISHERS, TOPICS, PAYLOAD, rate)
        sent = pubs.wait(timeout)
        out, _ = proc.communicate(timeout=timeout + 10)
        if proc.returncode != 0:
            raise BenchFailure(f"mosquitto_sub | wc -l ended with status {proc.returncode}")
        broker.stop()
        return sent, int(out.strip() or 0)
    finally:
        if pubs:
            pubs.stop()
        stop(proc)
        broker.kill()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--rate", type=int, default=20000)
    ap.add_argument("--seconds", type=int, default=30)
    ap.add_argument("--build", default=os.path.join(here, "..", "build", "release", "bench"))
    args = ap.parse_args()
    count = args.rate * args.seconds
    timeout = args.seconds * 3 + 30
    try:
        with tempfile.TemporaryDirectory() as folder:
            sent, received, f = run_view(args.build, folder, count, args.rate, timeout)
            stored = int(f.get("stored", -1))
            if stored != sent:
                raise BenchFailure(f"the recording stored {stored} of {sent} published messages")
            sub_sent, sub_lines = run_mosquitto_sub(args.build, folder, count, args.rate, timeout)
            if sub_lines < sub_sent:
                raise BenchFailure(f"mosquitto_sub | wc -l counted {sub_lines} of {sub_sent} messages")
            print(f"load: {args.rate} msg/s x {args.seconds} s = {count} messages, {PAYLOAD}-byte payloads, "
                  f"{TOPICS} topics")
            print(f"view model: {int(f['vm_notifications'])} notifications, at most "
                  f"{int(f['vm_max_per_second'])} in one second (target <= 3)")
            print(f"indicator:  {int(f['indicator_notifications'])} notifications, at most "
                  f"{int(f['indicator_max_per_second'])} in one second (target <= 3)")
            print(f"cost of one notification (the listeners reading what the screens show): "
                  f"max {f['notice_max_ms']:.3f} ms, mean {f['notice_mean_ms']:.3f} ms (target < 2 ms)")
            print(f"cost of one recorder report to the view model and the indicator: "
                  f"max {f['event_max_ms']:.3f} ms, mean {f['event_mean_ms']:.3f} ms over {int(f['events'])} "
                  f"(target < 2 ms)")
            print(f"stored by the recording: {stored}   mosquitto_sub -t 'load/#' | wc -l: {sub_lines}")
    except BenchFailure as e:
        print(f"FAILED: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
