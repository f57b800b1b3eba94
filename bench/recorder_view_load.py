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
import sys
import tempfile

from intake_run import BenchFailure, mosquitto_sub_lines, receiver_figures, run_receiver_under_load, subscription_line

TOPICS = 1000
PAYLOAD = 100
PUBLISHERS = 4


def run_view(build, folder, count, rate, timeout):
    client_id = "bench-recorder-view"
    sent, received, _, receiver = run_receiver_under_load(
        build, folder, "recorder_view_run",
        lambda port: [os.path.join(build, "recorder_view_run"), "127.0.0.1", str(port), client_id, "load/#", str(count),
                      str(int(timeout))],
        # The recorder connects as the project's client id, "-rec-" and four hex digits.
        subscription_line(client_id, 0, "load/#", rb"-rec-[0-9a-f]{4}"),
        count, rate, timeout, PUBLISHERS, TOPICS, PAYLOAD)
    return sent, received, receiver_figures(receiver, float)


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
            sub_sent, sub_lines = mosquitto_sub_lines(args.build, folder, count, args.rate, timeout, PUBLISHERS, TOPICS,
                                                       PAYLOAD)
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
