#!/usr/bin/env python3
"""`ombrix --cli doc check` as a user runs it (the built program, its default
settings and output, standard error to /dev/null) against a real mosquitto:
RATE msg/s of 200-byte JSON payloads over 1,000 topics for SECONDS s (MQTT
3.1.1, QoS 0, the load of check_intake.py), every message checked against
the project's documentation (one templated JSON topic with a schema),
with `mosquitto_sub -t '#'` writing to /dev/null subscribed to the same
broker in the same run.

The project "Bench" lives in a local store of its own (HOME and
XDG_CONFIG_HOME in a temporary folder). The check runs without --duration
and is ended as a user ends it, by one SIGINT, once the load has been
published and the check has gone idle (no CPU used for a second); it must
then print its summary and exit 0. Figures: messages published, checked by
the check (from its summary) and received by mosquitto_sub (its -C count,
exit status 0), findings, and the CPU µs per message of each with their
ratio (the check's CPU includes its start-up). A short count, a non-zero
exit or a missing summary fails the script, which then prints no figures.

    bench/doc_check_cli.py [--rate R] [--seconds S] [--program PATH] [--build DIR]
"""
import argparse
import json
import os
import re
import signal
import sys
import tempfile
import time

from check_intake import PAYLOAD, PUBLISHERS, TOPICS
from intake_run import (BenchFailure, LoadPublishers, Mosquitto, MosquittoSub, Receiver, describe_status,
                        finish_all, wait_for)

CLIENT_ID = "ombrix-bench-check"
FILTER = "load/+"
SUMMARY = re.compile(r"^([\d,]+) messages checked: (\d+) errors, (\d+) warnings\.", re.M)


def documentation():
    """One templated topic load/{n}: a JSON object with an integer "n" and a
    text "v", as the load publishers send."""
    schema = {"type": "object", "required": ["n", "v"],
              "properties": {"n": {"type": "integer", "minimum": 0}, "v": {"type": "string"}}}
    node = {"path": "load/{n}", "parameters": [{"name": "n", "pattern": "[0-9]+"}],
            "topic": {"payload": {"format": "json", "schema": schema}, "qos": "atMostOnce"}}
    return {"title": "Load", "nodes": [node]}


def write_local_store(home, port):
    project = {"id": "bench", "name": "Bench",
               "mqttSettings": {"hostname": "127.0.0.1", "clientId": CLIENT_ID, "port": port},
               "topicSubscriptions": [], "topicColors": {}, "recentTopics": [], "lastUsed": None,
               "documentation": documentation()}
    text = json.dumps({"projects": {"Bench": project}}, separators=(",", ":"))
    # The quoting of Qt's settings files.
    text = text.replace("\\", "\\\\").replace('"', '\\"')
    conf = os.path.join(home, "config", "Ombrix", "Ombrix.conf")
    os.makedirs(os.path.dirname(conf), exist_ok=True)
    with open(conf, "w") as f:
        f.write(f'[General]\nlocalstore="{text}"\n')


def check_subscribed(broker):
    """True once the broker logged the check's QoS 2 subscription (the
    command line adds a suffix of its own to the project's client id)."""
    try:
        with open(broker.log, "rb") as f:
            log = f.read()
    except FileNotFoundError:
        return False
    return re.search(rb" " + re.escape(CLIENT_ID.encode()) + rb"\S* 2 " + re.escape(FILTER.encode()) + rb"\n", log) is not None


def cpu_ticks(pid):
    """User and system clock ticks of a running process; None once it ended."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError, ValueError):
        return None


def wait_idle(proc, quiet, timeout):
    """Waits until the process has used no CPU for `quiet` s in a row."""
    end = time.monotonic() + timeout
    last = cpu_ticks(proc.pid)
    since = time.monotonic()
    while time.monotonic() < end:
        time.sleep(0.1)
        if proc.poll() is not None:
            raise BenchFailure(f"the check {describe_status(proc.returncode)} during the load")
        now = cpu_ticks(proc.pid)
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return
    raise BenchFailure(f"the check was still busy {timeout:.0f} s after the load")


def run(args, folder):
    count = args.rate * args.seconds
    timeout = args.seconds * 3 + 30
    home = os.path.join(folder, "home")
    broker = Mosquitto(folder)
    check = sub = pubs = None
    try:
        write_local_store(home, broker.port)
        # env replaces itself with the program: the process measured is ombrix.
        check = Receiver("ombrix --cli doc check",
                         ["env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", f"HOME={home}",
                          f"XDG_CONFIG_HOME={os.path.join(home, 'config')}", args.program,
                          "--cli", "doc", "check", "-p", "Bench"], CLIENT_ID)
        wait_for(lambda: check.check_running() or check_subscribed(broker), 30,
                 "the subscription of the check")
        sub = MosquittoSub(broker.port, "#", count, timeout, client_id="bench-mosquitto-sub")
        broker.wait_subscribed(sub.client_id, "#", sub)
        pubs = LoadPublishers(args.build, broker.port, count, PUBLISHERS, TOPICS, PAYLOAD, args.rate, json=True)
        start = time.monotonic()
        sent = pubs.wait(timeout)
        published = time.monotonic() - start
        received, sub_cpu, _ = finish_all([sub], sent, timeout)[0]
        wait_idle(check.proc, 1.0, timeout)
        check.proc.send_signal(signal.SIGINT)
        wait_for(check.poll_end, 30, "the check to end after its interrupt")
        status, check_cpu, _ = check._ended
        check._output.join(10)
        if status != 0:
            raise BenchFailure(f"the check {describe_status(status)} after its interrupt: "
                               + " | ".join(check.text.strip().splitlines()[-3:]))
        summary = SUMMARY.search(check.text)
        if not summary:
            raise BenchFailure("the check printed no summary: " + " | ".join(check.text.strip().splitlines()[-3:]))
        checked = int(summary.group(1).replace(",", ""))
        if checked < sent:
            raise BenchFailure(f"the check checked {checked} of {sent} messages")
        broker_cpu = broker.stop()
        return {"count": count, "sent": sent, "published_s": published, "checked": checked,
                "errors": int(summary.group(2)), "warnings": int(summary.group(3)), "check_cpu": check_cpu,
                "received": received, "sub_cpu": sub_cpu, "broker_cpu": broker_cpu}
    finally:
        if pubs:
            pubs.stop()
        if sub:
            sub.kill()
        if check:
            check.kill()
        broker.kill()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--rate", type=int, default=20000, help="messages/s (default 20,000)")
    ap.add_argument("--seconds", type=int, default=30, help="seconds the load lasts (default 30)")
    ap.add_argument("--program", default=os.path.join(here, "..", "build", "release", "bin", "ombrix"))
    ap.add_argument("--build", default=os.path.join(here, "..", "build", "release", "bench"),
                    help="the folder of the built benchmarks (load_publisher)")
    args = ap.parse_args()
    try:
        with tempfile.TemporaryDirectory() as folder:
            r = run(args, folder)
    except BenchFailure as e:
        print(f"FAILED: {e}", file=sys.stderr)
        return 1
    ours = r["check_cpu"] / r["checked"] * 1e6
    theirs = r["sub_cpu"] / r["received"] * 1e6
    print(f"load: {args.rate} msg/s x {args.seconds} s = {r['count']} messages, {PAYLOAD}-byte JSON, {TOPICS} topics, "
          f"published in {r['published_s']:.1f} s; mosquitto CPU {r['broker_cpu']:.2f} s")
    print(f"ombrix --cli doc check: checked {r['checked']} of {r['sent']} (none lost), {r['errors']} errors, "
          f"{r['warnings']} warnings, CPU {r['check_cpu']:.2f} s = {ours:.2f} µs per message")
    print(f"mosquitto_sub -t '#':   received {r['received']} of {r['sent']}, CPU {r['sub_cpu']:.2f} s = "
          f"{theirs:.2f} µs per message")
    print(f"CPU per message, doc check / mosquitto_sub: {ours / theirs:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
