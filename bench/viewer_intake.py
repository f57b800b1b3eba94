#!/usr/bin/env python3
"""End to end on loopback: mosquitto -> MqttAdapter -> MessageViewer (buffer,
topic tree, statistics, topic colours, message events), beside
mosquitto_sub -t '#' under the same loads.

The loads: QoS 0 messages of each payload size (--payloads, default 100,
1,024 and 4,096 bytes) on 1,000 topics load/<n>, sent by bench/load_publisher
(plain sockets, MQTT 3.1.1), several in parallel, at each rate (--rates,
default flat out, 2,000 and 50,000 messages/s):
  * flat out: the publishers send --count messages (by default 200,000,
    100,000 or 50,000 by payload size) as fast as they can, the broker
    queues without limit; each receiver runs alone against a fresh broker;
  * paced: the publishers hold the rate for at most --seconds (default 10 s:
    20,000 messages at 2,000/s); sent/s shows what they reached. The
    receiver must get every message; its lag behind the publishers' end is
    printed. Above 10,000 messages/s each receiver runs alone against a
    fresh broker; a slower load is taken by all receivers at once from one
    broker.
messages/s = messages received / (start of the load to the receiver's end).
The load starts once the broker has logged the subscriptions. The CPU of
mosquitto itself is printed beside each run.

Then, for each payload size, each receiver alone against bench/load_broker, a
stand-in broker that streams the flat-out count as fast as the receiver
reads it (mosquitto relays one message at a time with a few system calls
each and caps the rate above): ours and mosquitto_sub side by side, each
counting what it received.

Every receiver runs as a user runs it: ours with its default diagnostics
(written to standard error, which goes to /dev/null), mosquitto_sub with its
default output (one line per message) written to /dev/null. A figure is what
the receiver itself took in: the count our receiver printed; for
mosquitto_sub, the count that its exit status 0 proves (-C). A run in which
any receiver fails, times out or gets fewer messages than were sent makes
the script fail with no figures. Each figure is the median of --runs runs.

With --compare, another build's mqtt_receiver (say, one from before a
change) is measured beside ours in every run, by turns with it, under the
same load, so that a change is judged on one machine load.

    bench/viewer_intake.py [--payloads 100,1024,4096] [--rates flat,2000,50000] [--count N] [--seconds S]
                           [--runs R] [--publishers P] [--build DIR] [--timeout S] [--compare RECEIVER]
"""
import argparse
import os
import sys

from intake_run import (BenchFailure, TOGETHER_UP_TO, add_load_options, measure, mosquitto_sub, ombrix_receiver,
                        print_table)

TOPICS = 1000
TOPIC_FILTER = "#"


def main():
    ap = argparse.ArgumentParser(description="End-to-end intake of the message viewer beside mosquitto_sub.")
    add_load_options(ap)
    ap.add_argument("--compare", default=None,
                    help="another build's mqtt_receiver, measured by turns with ours in the same runs")
    args = ap.parse_args()
    receiver = os.path.join(args.build, "mqtt_receiver")
    load_at_start = os.getloadavg()[0]

    if args.compare and not os.access(args.compare, os.X_OK):
        print(f"viewer_intake: {args.compare} is not a program", file=sys.stderr)
        return 1
    contenders = []
    for version in ("3.1.1", "5"):
        contenders.append(ombrix_receiver("ombrix MessageViewer", version, receiver, TOPIC_FILTER, "viewer"))
        if args.compare:
            contenders.append(ombrix_receiver("ombrix MessageViewer (--compare)", version, args.compare, TOPIC_FILTER,
                                              "viewer"))
        contenders.append(mosquitto_sub(version, TOPIC_FILTER))
    try:
        rows, results = measure(args, contenders, TOPICS, TOPIC_FILTER, standin=True)
    except BenchFailure as failure:
        print(f"viewer_intake: FAILED: {failure}; no figures are reported", file=sys.stderr)
        return 1

    print(f"QoS 0 on {TOPICS} topics from {args.publishers} load publishers; medians of {args.runs} runs "
          f"({os.cpu_count()} CPUs, load average {load_at_start:.1f} at the start, {os.getloadavg()[0]:.1f} at the end)")
    print(f"flat out and above {TOGETHER_UP_TO:,}/s: each receiver alone; paced up to {TOGETHER_UP_TO:,}/s: all at once "
          "from one broker (sent/s and broker CPU are then the shared run's)")
    print("messages/s = messages received / (start of the load to the receiver's end); lag = its end after the "
          "publishers' end")
    print("stand-in: bench/load_broker streams the flat-out count as fast as the receiver reads it (the broker is not "
          "the limit); messages/s by the stand-in's clock")
    print("Ours with its default diagnostics (standard error to /dev/null); mosquitto_sub's default output to /dev/null, "
          "its count proven by -C")
    print_table(contenders, rows, results)
    return 0


if __name__ == "__main__":
    sys.exit(main())
