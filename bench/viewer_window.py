#!/usr/bin/env python3
"""The main window under a firehose: mosquitto on loopback -> Ombrix's window
(bench/viewer_window, the program's own start-up and screens, on a virtual X
display) showing the topic viewer, beside mosquitto_sub -t '#' subscribed to
the same broker in the same run, so taking the same messages at the same
time.

The load: first one message on each of --fill topics fill/<n> (so that the
tree holds fill + load topics), then --rate messages/s of QoS 0 messages with
--payload-byte payloads (default 100) over --topics topics load/<n> for
--seconds, sent by bench/load_publisher (plain sockets, MQTT 3.1.1), several
in parallel.

The sparkplug view gets a Sparkplug B load instead: after the fill, one
NBIRTH for each of --nodes edge nodes spBv1.0/Bench/NBIRTH/Node-<n> with
--metrics Double metrics by alias; the window then switches to its Sparkplug
view and shows the last node's metric table as a user would (the switch is
reported apart), and only then do --rate NDATA messages/s of 10 metrics each
by alias arrive for --seconds, the nodes in turn, each node's seq running on
from its birth. The Sparkplug state must have taken every birth and data
message with no seq gap and no undefined metric, and the table must still
show all of the node's metrics.

The fleet view gets a VDA 5050 load instead: after the fill, one state of
each of --robots robots uagv/v2/Bench/R-<n>/state (about 600 bytes each);
the window then switches to its fleet view and waits until the robot table
holds every robot and is drawn (its first build, reported apart with the
resident memory then), and only then do --rate states/s arrive for
--seconds, the robots in turn, each state moving its robot on. The fleet
must hold every robot, the table a row for each, and the table must never
have been reset while the states came (its updates are row by row).

Both receivers run as a user runs them: the window with its default
diagnostics (standard error to /dev/null), mosquitto_sub with its default
output (each payload and a newline) written to /dev/null; -C ends it once it
has received every message of the run, so its exit status 0 is its count.

The birth view is the grouped view given one large message after the fill:
an NBIRTH of --birth-metrics Double metrics (default 1,000,000, 25.9 MB) on
spBv1.0/Bench/NBIRTH/Node-0. The window goes on measuring for 3 s after it,
while its chip is shown with its summary; the loop gap is the figure.

For each view (tree, grouped, sequential, sparkplug, fleet, birth) the window reports what it took in
and what it measured while the messages came:
  * received: the messages that reached the message viewer; the buffer's
    count (held + dropped) must equal it, else the run fails;
  * loop gap: the longest gap between the ticks of a 10 ms timer, and how
    many gaps were over 50 ms;
  * refresh: the view model's throttled refreshes and statistics ticks, each
    with the models' updates and the bindings it sets off (mean, p95, max);
  * frames: the window's update requests (polish, sync, drawing);
  * slow events: the longest events (over 20 ms) by receiver and type, to
    tell where a long gap went;
  * CPU: the window's own CPU seconds (its process, measured by itself) from
    its first measured message to its last, per message, beside
    mosquitto_sub's CPU per message in the same run;
  * memory: the window's resident size (VmRSS) idle, after its start-up when
    the first message arrives, and at the end with the buffer full after the
    load, and its peak (VmHWM).
The targets: no message lost, no gap over 50 ms, refresh under 20 ms with
10,000 topics in the tree, at most 150 MiB resident above the idle size with
the buffer full. A figure that misses its target is marked; a run in which a
receiver fails, times out or gets fewer messages than were sent makes the
script fail with no figures.

The switch view times the switches between the views with --topics topics
in the tree: one message on each of them, named in levels of ten as a plant
names its sensors (fill/site-<n / 1000>/line-<n / 100 % 10>/cell-<n / 10 %
10>/<n>: 10,000 topics make 1,111 levels with children); then, with
no traffic, the window presses the view buttons grouped -> tree ->
sequential -> tree, and once the load flows (--rate messages/s over the
same topics, so the tree keeps --topics topics) tree -> grouped -> tree ->
sequential -> tree. For each switch it prints the time from the button to
the first frame that shows the new view's rows and the loop's longest gap
from the button until half a second after that frame (target: 50 ms). The
load must still flow when the last switch is measured (about 8 s after it
begins), else the run fails; --fill is not used.

The clicks view is the switch view with a user's other clicks: with no
traffic, the window opens the publish dialog and cancels it, then shows the
simulator, recorder and documentation tabs, each followed by the topic
viewer; once the load flows, the same twice. Each click is printed as a
switch ("publish" is the dialog's first frame, "closed" the first frame
without it; target 50 ms for the loop, 120 ms for the dialog).

The edit view opens the edit-and-publish dialog on a large message: after
the fill, mosquitto_pub sends one JSON payload of --edit-bytes bytes (default
200,000, some of its characters outside ASCII) on bench/edit; the window
selects it, presses the detail view's edit button and prints the time from
the button to the first frame that shows the dialog with the whole payload
in its field (target: 200 ms), and the loop's longest gap meanwhile. The run
fails unless the field holds exactly the payload's text.

    bench/viewer_window.py [--rate R] [--seconds S] [--payload B] [--topics T] [--fill F] [--publishers P]
                           [--views V,...] [--nodes N] [--metrics M] [--robots R] [--birth-metrics B]
                           [--edit-bytes B]

The view switches with 10,000 topics, and the dialog on a 200 KB message:
    bench/viewer_window.py --views switch --topics 10000 --rate 20000 --seconds 15
    bench/viewer_window.py --views edit
The publish dialog and the tabs, quiet and under 30,000 messages/s:
    bench/viewer_window.py --views clicks --topics 5000 --rate 30000 --seconds 45

The fleet case of 10,000 robots at 30,000 states/s:
    bench/viewer_window.py --views fleet --robots 10000 --rate 30000 --seconds 10 --fill 0
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from intake_run import BenchFailure, LoadPublishers, Mosquitto, MosquittoSub, Receiver, finish_all, reap

CLIENT_ID = "ombrix-bench-window"
PEER_ID = "bench-mosquitto-sub"
SPARKPLUG_GROUP = "Bench"
VDA_PREFIX = "uagv"
MIB = 1 << 20
# The window's resident memory with the buffer full, above its idle size.
GROWTH_TARGET = 150 * MIB
SWITCH_GAP_TARGET_MS = 50
EDIT_TARGET_MS = 200
PUBLISH_TARGET_MS = 120
CLICKS = 8  # the publish dialog opened and closed, three tabs and back
EDIT_TOPIC = "bench/edit"


def edit_payload(size):
    """A JSON text of exactly `size` bytes (UTF-8): readings with units,
    some of them outside ASCII."""
    parts = []
    length = 1
    n = 0
    while True:
        item = ('{"sensor":"Kühlraum-%d","value":%d.%d,"unit":"°C","ok":true}' % (n, n % 97, n % 10))
        if length + len(item.encode()) + 2 > size:
            break
        parts.append(item)
        length += len(item.encode()) + 1
        n += 1
    text = "[" + ",".join(parts)
    text += " " * (size - len(text.encode()) - 1) + "]"
    data = text.encode()
    if len(data) != size:
        raise BenchFailure(f"the edit payload has {len(data)} bytes, not {size}")
    return data


def send_edit_message(folder, port, size):
    """One message of `size` bytes on bench/edit, sent by mosquitto_pub."""
    path = os.path.join(folder, "edit-payload.json")
    with open(path, "wb") as f:
        f.write(edit_payload(size))
    pub = subprocess.Popen(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(port), "-q", "1", "-t", EDIT_TOPIC,
                            "-f", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    status, _, _ = reap(pub, 30, "mosquitto_pub")
    if status != 0:
        raise BenchFailure(f"mosquitto_pub failed: {pub.stderr.read().decode(errors='replace').strip()}")


def wait_line(window, text, timeout=180):
    """Waits for a line of the window's."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if text.encode() in window._output.kept:
            return
        window.check_running()
        time.sleep(0.05)
    raise BenchFailure(f"{window.name} did not print \"{text}\" within {timeout} s")


def fill(build, port, topics, payload, nested=False):
    """One message on each of fill/0 … fill/<topics - 1> (with `nested`, in
    levels of ten: fill/site-<n / 1000>/line-…/cell-…/<n>)."""
    if topics <= 0:
        return
    pub = subprocess.Popen([os.path.join(build, "load_publisher"), "127.0.0.1", str(port), "bench-fill", str(topics),
                            str(topics), str(payload), "0", "fill", "0"] + (["nested"] if nested else []),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    status, _, _ = reap(pub, 60, "the fill publisher")
    out = pub.stdout.read().decode(errors="replace").split()
    if status != 0 or len(out) < 2 or out[:2] != ["sent", str(topics)]:
        raise BenchFailure(f"the fill publisher failed: {' '.join(out)}")


def births(build, port, nodes, metrics):
    """One NBIRTH for each of the edge nodes Node-0 … Node-<nodes - 1>."""
    pub = subprocess.Popen([os.path.join(build, "load_publisher"), "127.0.0.1", str(port), "bench-births", "0",
                            str(nodes), str(metrics), "0", SPARKPLUG_GROUP, "0", "spb-birth"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    status, _, _ = reap(pub, 60, "the birth publisher")
    out = pub.stdout.read().decode(errors="replace").split()
    if status != 0 or len(out) < 2 or out[:2] != ["sent", str(nodes)]:
        raise BenchFailure(f"the birth publisher failed: {' '.join(out)}")


def first_states(build, port, robots):
    """One state of each of the robots R-0 … R-<robots - 1>."""
    pub = subprocess.Popen([os.path.join(build, "load_publisher"), "127.0.0.1", str(port), "bench-robots", str(robots),
                            str(robots), "0", "0", VDA_PREFIX, "0", "vda-state"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    status, _, _ = reap(pub, 60, "the robots' publisher")
    out = pub.stdout.read().decode(errors="replace").split()
    if status != 0 or len(out) < 2 or out[:2] != ["sent", str(robots)]:
        raise BenchFailure(f"the robots' publisher failed: {' '.join(out)}")


def wait_fleet_shown(window, timeout=150):
    """Waits for the window's "fleet view shown" line: (ms from the button to
    the drawn table, the loop's longest gap meanwhile, VmRSS kB then)."""
    pattern = re.compile(rb"fleet view shown: \d+ robots in the table, (\d+) ms after the button, "
                         rb"the longest gap meanwhile ([\d.]+) ms, VmRSS (\d+) kB")
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        m = pattern.search(window._output.kept)
        if m:
            return float(m.group(1)), float(m.group(2)), float(m.group(3))
        window.check_running()
        time.sleep(0.05)
    raise BenchFailure(f"{window.name} did not show the fleet view within {timeout} s")


def wait_shown(window, timeout=90):
    """Waits for the window's "sparkplug view shown" line: (ms from the button
    to the drawn table, the loop's longest gap meanwhile)."""
    pattern = re.compile(rb"sparkplug view shown: \S+ with \d+ metrics, (\d+) ms after the button, "
                         rb"the longest gap meanwhile ([\d.]+) ms")
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        m = pattern.search(window._output.kept)
        if m:
            return float(m.group(1)), float(m.group(2))
        window.check_running()
        time.sleep(0.05)
    raise BenchFailure(f"{window.name} did not show the Sparkplug view within {timeout} s")


def load(args, port, sparkplug, window=None, fleet=False, birth=False, switch=False, edit=False, folder=None):
    """Sends the run's load; for the Sparkplug load with a window, waits for
    it to show its Sparkplug view between the births and the data. Returns
    the Sparkplug view's switch figures (or None) and the messages/s the
    publishers reached after the fill (and births)."""
    if switch:
        fill(args.build, port, args.topics, args.payload, nested=True)
        wait_line(window, "switches without traffic done")
        count = int(args.rate * args.seconds)
        pubs = LoadPublishers(args.build, port, count, args.publishers, args.topics, args.payload, args.rate,
                              prefix="fill", mode="nested")
        start = time.monotonic()
        try:
            sent = pubs.wait(args.seconds * 3 + 30)
        finally:
            pubs.stop()
        return None, sent / (time.monotonic() - start)
    fill(args.build, port, args.fill, args.payload)
    if edit:
        start = time.monotonic()
        send_edit_message(folder, port, args.edit_bytes)
        return None, 1 / (time.monotonic() - start)
    shown = None
    if birth:
        start = time.monotonic()
        births(args.build, port, 1, args.birth_metrics)
        return None, 1 / (time.monotonic() - start)
    count = int(args.rate * args.seconds)
    if sparkplug:
        births(args.build, port, args.nodes, args.metrics)
        if window:
            shown = wait_shown(window)
        pubs = LoadPublishers(args.build, port, count, args.publishers, args.nodes, args.metrics, args.rate,
                              prefix=SPARKPLUG_GROUP, mode="spb-data")
    elif fleet:
        first_states(args.build, port, args.robots)
        if window:
            shown = wait_fleet_shown(window)
        pubs = LoadPublishers(args.build, port, count, args.publishers, args.robots, 0, args.rate,
                              prefix=VDA_PREFIX, mode="vda-state")
    else:
        pubs = LoadPublishers(args.build, port, count, args.publishers, args.topics, args.payload, args.rate)
    start = time.monotonic()
    try:
        sent = pubs.wait(args.seconds * 3 + 30)
    finally:
        pubs.stop()
    return shown, sent / (time.monotonic() - start)


def expected_count(args, sparkplug, fleet=False, birth=False, view=None):
    if view in ("switch", "clicks"):
        return args.topics + int(args.rate * args.seconds)
    if birth or view == "edit":
        return args.fill + 1
    return args.fill + (args.nodes if sparkplug else 0) + (args.robots if fleet else 0) + int(args.rate * args.seconds)


def figures(text, sparkplug, fleet=False):
    """The window's own lines, as numbers."""
    found = {}
    patterns = {
        "buffer": r"buffer: (\d+) held \+ (\d+) dropped = (\d+), (\d+) topics in the tree",
        "loop": r"loop: longest gap between 10 ms ticks ([\d.]+) ms, (\d+) gaps over 50 ms \(the longest ([\d.]+) s after",
        "refresh": r"refresh: (\d+), mean ([\d.]+) ms, p95 ([\d.]+) ms, max ([\d.]+) ms",
        "frames": r"frames: (\d+), mean ([\d.]+) ms, p95 ([\d.]+) ms, max ([\d.]+) ms",
        "received": r"received (\d+) messages in ([\d.]+) s: (\d+) messages/s",
        "cpu": r"cpu: ([\d.]+) s for the (\d+) messages since the measuring began",
        "memory": r"memory: VmRSS (-?\d+) kB idle, VmRSS (-?\d+) kB at the end, VmHWM (-?\d+) kB",
    }
    if sparkplug:
        patterns["sparkplug"] = (r"sparkplug: (\d+) edge nodes took (\d+) messages, (\d+) seq gaps, (\d+) undefined "
                                 r"metrics; the view shows \S+ with (\d+) of (\d+) metrics")
    if fleet:
        patterns["fleet"] = (r"fleet: (\d+) robots in the fleet, (\d+) rows in the table, (\d+) table updates, (\d+) row "
                             r"changes reported, (\d+) resets; VmRSS (\d+) kB at the first build, (\d+) kB at the end, "
                             r"(-?\d+) kB when the buffer reached its cap")
    for key, pattern in patterns.items():
        m = re.search(pattern, text)
        if not m:
            raise BenchFailure(f"the window printed no {key} line")
        found[key] = [float(g) for g in m.groups()]
    found["slow"] = [line.strip() for line in text.splitlines() if line.startswith("  slow event: ")]
    found["switches"] = [(m.group(1), m.group(2), m.group(3), float(m.group(4)), float(m.group(5)), int(m.group(6)),
                          float(m.group(7)) if m.group(7) else None)
                         for m in re.finditer(r"switch (quiet|traffic) (\w+) -> (\w+): first frame ([\d.]+) ms after the "
                                              r"button, the longest gap ([\d.]+) ms, (\d+) messages meanwhile"
                                              r"(?:; the press itself ([\d.]+) ms)?", text)]
    m = re.search(r"edit dialog shown: payload (\d+) bytes, (\d+) characters shown, ([\d.]+) ms after the "
                  r"button, the longest gap meanwhile ([\d.]+) ms", text)
    found["edit"] = [float(g) for g in m.groups()] if m else None
    return found


def run_view(args, folder, view):
    """The window in one view and mosquitto_sub under the same load from one
    broker: (messages the window received, its figures, mosquitto_sub's
    (received, seconds from the start of the load to its end, CPU s), the
    publishers' messages/s)."""
    sparkplug = view == "sparkplug"
    fleet = view == "fleet"
    birth = view == "birth"
    switch = view in ("switch", "clicks")
    edit = view == "edit"
    broker = Mosquitto(folder)
    window = sub = None
    expected = expected_count(args, sparkplug, fleet, birth, view)
    try:
        argv = ["xvfb-run", "-a", "-s", "-screen 0 1400x900x24",
                os.path.join(args.build, "viewer_window"), "127.0.0.1", str(broker.port), str(expected), view]
        if sparkplug:
            argv.append(str(args.nodes))
        if fleet:
            argv.append(str(args.robots))
        if switch:
            argv.append(str(args.topics))
        window = Receiver(f"Ombrix window ({view})", argv, CLIENT_ID)
        # Its -W only catches a hang: the window's start-up, the load and the
        # Sparkplug view's switch fit well within it.
        sub = MosquittoSub(broker.port, "#", expected, args.seconds * 3 + 240, client_id=PEER_ID)
        broker.wait_subscribed(CLIENT_ID, "#", window, timeout=60)
        broker.wait_subscribed(PEER_ID, "#", sub)
        start = time.monotonic()
        shown, sent_rate = load(args, broker.port, sparkplug, window, fleet, birth, switch, edit, folder)
        (received, _, _), (peer_received, peer_cpu, peer_ended) = finish_all([window, sub], expected, 60)
        text = window.text
        broker.stop()
    finally:
        for receiver in (window, sub):
            if receiver:
                receiver.kill()
        broker.kill()
    f = figures(text, sparkplug, fleet)
    if min(f["memory"]) <= 0:
        raise BenchFailure(f"the {view} window could not read its memory from /proc/self/status")
    if int(f["buffer"][2]) != received:
        raise BenchFailure(f"the {view} window's buffer counts {int(f['buffer'][2])} of {received} messages")
    if sparkplug:
        nodes, messages, gaps, undefined, rows, metrics = (int(v) for v in f["sparkplug"])
        wanted = args.nodes + int(args.rate * args.seconds)
        if nodes != args.nodes or messages != wanted:
            raise BenchFailure(f"the Sparkplug state took {messages} of {wanted} messages on {nodes} of "
                               f"{args.nodes} edge nodes")
        if gaps or undefined:
            raise BenchFailure(f"the Sparkplug state counted {gaps} seq gaps and {undefined} undefined metrics "
                               "in a load that has none")
        if rows != metrics or metrics != args.metrics + 2:
            raise BenchFailure(f"the Sparkplug table shows {rows} rows of {metrics} metrics "
                               f"(the birth has {args.metrics + 2})")
        f["shown"] = shown
    if fleet:
        robots, rows, _, _, resets, _, _, _ = (int(v) for v in f["fleet"])
        if robots != args.robots or rows != args.robots:
            raise BenchFailure(f"the fleet holds {robots} and its table {rows} of {args.robots} robots")
        if resets:
            raise BenchFailure(f"the fleet table was reset {resets} times while the states came")
        f["fleet_shown"] = shown
    if view == "clicks" and len(f["switches"]) != 3 * CLICKS:
        raise BenchFailure(f"the window reported {len(f['switches'])} of {3 * CLICKS} clicks")
    if view == "switch" and len(f["switches"]) != 7:
        raise BenchFailure(f"the window reported {len(f['switches'])} of 7 view switches")
    if edit:
        if not f["edit"]:
            raise BenchFailure("the window did not report the edit-and-publish dialog")
        if int(f["edit"][0]) != args.edit_bytes:
            raise BenchFailure(f"the dialog was opened on a message of {int(f['edit'][0])} bytes, not {args.edit_bytes}")
    return received, f, (peer_received, peer_ended - start, peer_cpu), sent_rate


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--rate", type=float, default=50000)
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--payload", type=int, default=100, help="payload bytes of the fill and the load (not Sparkplug)")
    ap.add_argument("--topics", type=int, default=5000)
    ap.add_argument("--fill", type=int, default=5000)
    ap.add_argument("--publishers", type=int, default=4)
    ap.add_argument("--views", default="tree,grouped,sequential")
    ap.add_argument("--nodes", type=int, default=4, help="Sparkplug edge nodes (a multiple of --publishers)")
    ap.add_argument("--metrics", type=int, default=1000, help="metrics in each Sparkplug birth")
    ap.add_argument("--birth-metrics", type=int, default=1000000, help="metrics in the birth view's one NBIRTH")
    ap.add_argument("--robots", type=int, default=10000, help="VDA 5050 robots of the fleet view (a multiple of --publishers)")
    ap.add_argument("--edit-bytes", type=int, default=200000, help="payload bytes of the edit view's message")
    ap.add_argument("--build", default=os.path.join(here, "..", "build", "release", "bench"))
    args = ap.parse_args()
    views = args.views.split(",")
    unknown = [v for v in views if v not in ("tree", "grouped", "sequential", "sparkplug", "fleet", "birth", "switch",
                                             "clicks", "edit")]
    if unknown:
        ap.error(f"unknown view {unknown[0]}")
    if "sparkplug" in views and (args.nodes < 1 or args.nodes % args.publishers or args.metrics < 1):
        ap.error("--nodes must be a positive multiple of --publishers, and --metrics positive")
    if "fleet" in views and (args.robots < 1 or args.robots % args.publishers):
        ap.error("--robots must be a positive multiple of --publishers")
    if not shutil.which("xvfb-run"):
        print("viewer_window: xvfb-run is missing (scripts/screenshot installs it)", file=sys.stderr)
        return 1
    results = {}
    load_at_start = os.getloadavg()[0]
    try:
        with tempfile.TemporaryDirectory() as folder:
            # The window keeps its preferences and database in a home of its own.
            home = os.path.join(folder, "home")
            os.makedirs(home)
            os.environ.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                               "XDG_DATA_HOME": os.path.join(home, ".local", "share")})
            os.environ.pop("QT_QPA_PLATFORM", None)
            os.environ.pop("QT_QUICK_BACKEND", None)
            for view in views:
                results[view] = run_view(args, folder, view)
    except BenchFailure as failure:
        print(f"viewer_window: FAILED: {failure}; no figures are reported", file=sys.stderr)
        return 1

    if "fleet" in views:
        print(f"fleet: {args.fill} fill topics, one state of each of {args.robots} robots, then {args.rate:.0f} states/s "
              f"over the {args.robots} robots for {args.seconds:.0f} s (QoS 0, {args.publishers} publishers): "
              f"{expected_count(args, False, True)} messages")
    if "birth" in views:
        print(f"birth: {args.fill} fill topics, then one NBIRTH of {args.birth_metrics} metrics; the grouped view "
              f"measured until 3 s after it: {expected_count(args, False, birth=True)} messages")
    if "switch" in views:
        print(f"switch: one message on each of {args.topics} topics, the switches without traffic, then "
              f"{args.rate:.0f} messages/s over the same {args.topics} topics for {args.seconds:.0f} s (QoS 0, "
              f"{args.payload}-byte payloads, {args.publishers} publishers) and the switches while they flow: "
              f"{expected_count(args, False, view='switch')} messages")
    if "clicks" in views:
        print(f"clicks: one message on each of {args.topics} topics, the clicks without traffic, then "
              f"{args.rate:.0f} messages/s over the same {args.topics} topics for {args.seconds:.0f} s (QoS 0, "
              f"{args.payload}-byte payloads, {args.publishers} publishers) and the clicks twice while they flow: "
              f"{expected_count(args, False, view='clicks')} messages")
    if "edit" in views:
        print(f"edit: {args.fill} fill topics, then one JSON message of {args.edit_bytes} bytes from mosquitto_pub; "
              f"the edit-and-publish dialog opened on it: {expected_count(args, False, view='edit')} messages")
    for sparkplug in (False, True):
        if not any((v == "sparkplug") == sparkplug and v not in ("fleet", "birth", "switch", "clicks", "edit")
                   for v in views):
            continue
        expected = expected_count(args, sparkplug)
        if sparkplug:
            print(f"sparkplug: {args.fill} fill topics, {args.nodes} NBIRTH of {args.metrics} metrics, then "
                  f"{args.rate:.0f} NDATA/s of 10 metrics by alias over the {args.nodes} nodes for {args.seconds:.0f} s "
                  f"(QoS 0, {args.publishers} publishers): {expected} messages")
        else:
            print(f"{args.fill} fill topics, then {args.rate:.0f} messages/s over {args.topics} topics for "
                  f"{args.seconds:.0f} s (QoS 0, {args.payload}-byte payloads, {args.publishers} publishers): {expected} "
                  f"messages")
    print(f"{os.cpu_count()} CPUs, load average {load_at_start:.1f} at the start, {os.getloadavg()[0]:.1f} at the end; "
          "each view beside mosquitto_sub -t '#' (output to /dev/null) on the same broker in the same run")
    for view, (received, f, peer, sent_rate) in results.items():
        print(f"{view}: the publishers reached {sent_rate:.0f} messages/s (one message in the birth view), the window took {f['received'][2]:.0f} "
              f"messages/s (first measured message to last), mosquitto_sub got {peer[0]} of "
              f"{expected_count(args, view == 'sparkplug', view == 'fleet', view == 'birth', view)} in {peer[1]:.1f} s from the start of the load "
              f"({peer[2]:.2f} CPU s)")
    print(f"{'view':11} {'received':>9} {'buffer':>9} {'topics':>7} {'loop gap ms':>12} {'>50 ms':>7} "
          f"{'refreshes':>9} {'mean ms':>8} {'p95 ms':>7} {'max ms':>7} {'frames':>7} {'frame max':>9}")
    missed = []
    for view, (received, f, _, _) in results.items():
        gap, over, gap_at = f["loop"]
        n, mean, p95, worst = f["refresh"]
        frames, _, _, frame_max = f["frames"]
        print(f"{view:11} {received:9d} {int(f['buffer'][2]):9d} {int(f['buffer'][3]):7d} {gap:12.1f} {int(over):7d} "
              f"{int(n):9d} {mean:8.2f} {p95:7.2f} {worst:7.2f} {int(frames):7d} {frame_max:9.1f}")
        if gap > 50:
            missed.append(f"{view}: the loop was held {gap:.0f} ms (target 50 ms), {gap_at:.1f} s after the first "
                          f"message; {int(over)} gap(s) over 50 ms in all")
        if worst > 20:
            missed.append(f"{view}: the longest refresh took {worst:.1f} ms (target 20 ms)")
    print(f"{'view':11} {'window CPU s':>12} {'messages':>9} {'µs/msg':>7} {'mosquitto_sub CPU s':>19} {'µs/msg':>7} "
          f"{'÷ mosquitto_sub':>15} {'idle MiB':>8} {'full MiB':>8} {'peak MiB':>8} {'above idle':>10}")
    for view, (received, f, peer, _) in results.items():
        cpu, messages = f["cpu"]
        idle, full, peak = (kb * 1024 for kb in f["memory"])
        ours = cpu / messages * 1e6 if messages else 0
        theirs = peer[2] / peer[0] * 1e6
        print(f"{view:11} {cpu:12.2f} {int(messages):9d} {ours:7.2f} {peer[2]:19.2f} {theirs:7.2f} "
              f"{ours / theirs:15.2f} {idle / MIB:8.1f} {full / MIB:8.1f} {peak / MIB:8.1f} {(full - idle) / MIB:10.1f}")
        if full - idle > GROWTH_TARGET:
            missed.append(f"{view}: with the buffer full the window was {(full - idle) / MIB:.0f} MiB above its idle "
                          f"size (target {GROWTH_TARGET // MIB} MiB)")
    for view, (received, f, _, _) in results.items():
        if f.get("shown"):
            ms, gap = f["shown"]
            _, messages, gaps, _, rows, metrics = (int(v) for v in f["sparkplug"])
            print(f"{view}: the view was shown {ms:.0f} ms after its button (the loop's longest gap meanwhile "
                  f"{gap:.1f} ms); its state took {messages} Sparkplug messages with {gaps} seq gaps; the table "
                  f"shows {rows} of {metrics} metrics")
    for view, (received, f, _, _) in results.items():
        if f.get("fleet_shown"):
            ms, gap, rss = f["fleet_shown"]
            robots, rows, updates, changes, resets, first_kb, end_kb, full_kb = (int(v) for v in f["fleet"])
            at_cap = (f"{full_kb / 1024:.1f} MiB when the buffer reached its cap of messages, "
                      f"{(end_kb - full_kb) / 1024:+.1f} MiB from there to the end" if full_kb > 0
                      else "the buffer never reached its cap")
            print(f"{view}: the table's first build of {rows} robots was drawn {ms:.0f} ms after the view's button "
                  f"(the loop's longest gap meanwhile {gap:.1f} ms); then {updates} table updates reported "
                  f"{changes} row changes with {resets} resets; VmRSS {first_kb / 1024:.1f} MiB at the first build, "
                  f"{end_kb / 1024:.1f} MiB at the end ({(end_kb - first_kb) / 1024:+.1f} MiB; the buffer's messages "
                  f"grow it up to its cap), {at_cap}")
    for view, (received, f, _, _) in results.items():
        if f["switches"]:
            print(f"{view}: {'when':8} {'from':13} {'to':13} {'first frame ms':>14} {'loop gap ms':>12} {'messages':>9} "
                  f"{'press ms':>9}")
            for when, a, b, first, gap, messages, press in f["switches"]:
                pressed = f"{press:9.1f}" if press is not None else f"{'':9}"
                print(f"{view}: {when:8} {a:13} {b:13} {first:14.0f} {gap:12.1f} {messages:9d} {pressed}")
                if b == "publish" and first > PUBLISH_TARGET_MS:
                    missed.append(f"{view}: the publish dialog's first frame came {first:.0f} ms after the button "
                                  f"({when}; target {PUBLISH_TARGET_MS} ms)")
                if gap > SWITCH_GAP_TARGET_MS:
                    missed.append(f"{view}: switching {a} -> {b} ({when}) held the loop {gap:.0f} ms "
                                  f"(target {SWITCH_GAP_TARGET_MS} ms)")
        if f["edit"]:
            size, chars, ms, gap = f["edit"]
            print(f"{view}: the edit-and-publish dialog showed the whole payload ({int(size)} bytes, {int(chars)} "
                  f"characters) {ms:.0f} ms after its button (the loop's longest gap meanwhile {gap:.1f} ms)")
            if ms > EDIT_TARGET_MS:
                missed.append(f"{view}: the dialog's first frame came {ms:.0f} ms after the button "
                              f"(target {EDIT_TARGET_MS} ms)")
        if f["slow"]:
            print(f"{view}: the events that held the loop longest:")
            for line in f["slow"]:
                print("  " + line)
    for line in missed:
        print("MISSED " + line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
