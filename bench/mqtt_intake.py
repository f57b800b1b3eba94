#!/usr/bin/env python3
"""Intake of a real mosquitto: messages/s and CPU per message of our MQTT 3.1.1
and MQTT 5 sessions and of the MqttAdapter's message events
(bench/mqtt_receiver) beside mosquitto_sub and mosquitto_sub -V mqttv5, under
the same loads.

The loads: QoS 0 messages of each payload size (--payloads, default 100, 1,024
and 4,096 bytes) sent by a few bench/load_publisher in parallel (plain
sockets, MQTT 3.1.1), each on its own topic load/<n>, at each rate (--rates,
default flat out, 2,000 and 50,000 messages/s). Flat out sends --count
messages (by default 200,000, 100,000 or 50,000 by payload size); a paced
load lasts at most --seconds (default 10 s: 20,000 messages at 2,000/s).
Flat out and paced above 10,000 messages/s, each receiver runs alone against
a fresh broker on a free loopback port; a slower paced load is taken by all
receivers at once from one broker. The load starts once the broker has
logged the subscriptions.

Every receiver runs as a user runs it: ours with its default diagnostics
(written to standard error, which goes to /dev/null), mosquitto_sub with its
default output (one line per message) written to /dev/null. A figure is what
the receiver itself took in: the count our receiver printed; for
mosquitto_sub, the count that its exit status 0 proves (-C). A run in which
any receiver fails, times out or gets fewer messages than were sent makes
the script fail with no figures. Each figure is the median of --runs runs.

    bench/mqtt_intake.py [--payloads 100,1024,4096] [--rates flat,2000,50000] [--count N] [--seconds S]
                         [--runs R] [--publishers P] [--build DIR] [--receiver PATH] [--timeout S]
"""
import argparse
import os
import sys

from intake_run import (BenchFailure, TOGETHER_UP_TO, add_load_options, measure, mosquitto_sub, ombrix_receiver,
                        print_table)

TOPIC_FILTER = "load/#"


def main():
    ap = argparse.ArgumentParser(description="Intake of our MQTT sessions and adapter beside mosquitto_sub.")
    add_load_options(ap)
    ap.add_argument("--receiver", default=None, help="our receiver (default: mqtt_receiver in --build)")
    args = ap.parse_args()
    receiver = args.receiver or os.path.join(args.build, "mqtt_receiver")
    load_at_start = os.getloadavg()[0]

    contenders = [
        ombrix_receiver("ombrix Mqtt311ProtocolClient", "3.1.1", receiver, TOPIC_FILTER, "session"),
        mosquitto_sub("3.1.1", TOPIC_FILTER),
        ombrix_receiver("ombrix Mqtt5ProtocolClient", "5", receiver, TOPIC_FILTER, "session"),
        ombrix_receiver("ombrix MqttAdapter events", "5", receiver, TOPIC_FILTER, "adapter"),
        mosquitto_sub("5", TOPIC_FILTER),
    ]
    try:
        # One topic per publisher.
        rows, results = measure(args, contenders, args.publishers, TOPIC_FILTER)
    except BenchFailure as failure:
        print(f"mqtt_intake: FAILED: {failure}; no figures are reported", file=sys.stderr)
        return 1

    print(f"QoS 0 from {args.publishers} load publishers, one topic each; medians of {args.runs} runs "
          f"({os.cpu_count()} CPUs, load average {load_at_start:.1f} at the start, {os.getloadavg()[0]:.1f} at the end)")
    print(f"flat out and above {TOGETHER_UP_TO:,}/s: each receiver alone; paced up to {TOGETHER_UP_TO:,}/s: all at once "
          "from one broker (sent/s and broker CPU are then the shared run's)")
    print("messages/s = messages received / (start of the load to the receiver's end); lag = its end after the "
          "publishers' end")
    print("Ours with its default diagnostics (standard error to /dev/null); mosquitto_sub's default output to /dev/null, "
          "its count proven by -C")
    print_table(contenders, rows, results)
    return 0


if __name__ == "__main__":
    sys.exit(main())
