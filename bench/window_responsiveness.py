#!/usr/bin/env python3
"""The shipped program's window under traffic, measured from outside the
process, as a user runs it.

Everything runs on a virtual X server of its own (Xvfb, 1280×800, no window
manager): first bench/minimal_window (a Qt Quick window with one Text, the
idle control), then `ombrix` itself (build/release/bin/ombrix, window mode,
default settings and diagnostics, standard error to /dev/null), which opens
over it. Its preferences hold one project "Bench" on a mosquitto of the run
(a free loopback port) with the subscription "#"; a scripted user clicks the
project's card and the Connect button as a person does. The program's only
help is the line "messages <n> held <h> dropped <d>" that it prints when
OMBRIX_REPORT_MESSAGE_COUNT is set (its topic viewer's buffer count, looked
at every 100 ms): the benchmark counts what the window really took in.

bench/window_probe, an X client of its own, does the rest from outside:
  * responsiveness: it sends the window manager's ping (_NET_WM_PING, which Qt
    answers on its GUI thread) every 10 ms to the Ombrix window and to the
    control window and times each answer; a stop is a run of pings answered
    more than 50 ms late (the pings sent while the window was held, answered
    together). Per scenario it prints, for both windows, the pings, the
    median and longest answer and the stops over 50 ms; and of the
    program's stops, how many the control had at the same time (the
    machine's, or the probe's, own holds) and, for the others, the click
    each followed within a second ("none": traffic alone);
  * a scripted user (XTEST input): rounds of opening the publish dialog and
    closing it with its Cancel button, switching the viewer's views (tree, grouped,
    sequential) and the tabs (recorder, simulator, documentation, back to the
    viewer), a second apart (without a window manager the keyboard's focus
    stays with the window the server gave it, so the user clicks rather than
    types). Every time is taken from the click's release (when a button
    acts; the pointer rests 150 ms on the control and the press is held
    30 ms before it). The publish dialog's: to the first frame on the screen
    that shows it (its modal shade over the menu bar, which traffic never
    changes, read from the screen every millisecond; the dialog fades in
    from there), and to the frame that shows it whole (its title as the
    first quiet opening drew it, once faded in); closing it: to the frame
    without the shade. For the switches: to the first frame that shows the
    new view's command bar or the new tab's page.

The scenarios: the scripted user without traffic; the scripted user while
bench/load_publisher (paced on absolute deadlines, --publishers processes)
sends --rate messages/s (default 30,000, 100-byte payloads) over --topics
topics (default 5,000); the same traffic with no input. --seconds each
(default 40: three rounds of the scripted user).

CPU: the window's CPU per message it counted (its process, all threads, from
/proc, from just before the load to the line that counted its last message),
beside `mosquitto_sub -t '#' -C N > /dev/null` subscribed to the same broker
in the same run (its CPU from its exit), for 100, 1,024 and 4,096-byte
payloads at 10,000 and 30,000 messages/s over the same topics, --cpu-seconds
of load each (default 10), the medians of --runs (default 3), the ratio
against the target (window ≤ 1.0 × mosquitto_sub); and first, the window's
CPU share for 5 s without traffic.

Memory: a fresh window's resident size (VmRSS) idle after connecting, with
its buffer full of 4 KB messages (more than the buffer's 200 MiB), and 3 s
after the scripted user pressed "Clear all messages" (target: within 30 MiB
of the idle size). With --smaps, the resident memory at those three points
by kind of mapping (the main heap, the threads' malloc arenas, other
anonymous mappings, files) and every mapping that moved by 1 MiB or more.

The machine's load averages are printed at the start and at the end. A run
fails, with no figures, when a program exits, a receiver gets fewer messages
than were sent (or mosquitto_sub exits non-zero), a publisher falls short, a
click is not answered on the screen within 10 s, or the window is not found.

    bench/window_responsiveness.py [--parts responsiveness,cpu,memory] [--seconds S] [--rate R]
        [--cpu-seconds S] [--runs N] [--payloads 100,1024,4096] [--rates 10000,30000]
        [--smaps] [--build build/release] [--shots DIR] [--quick-backend software]

Build first: scripts/build ombrix minimal_window window_probe load_publisher
"""
import argparse
import json
import os
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

from intake_run import BenchFailure, LoadPublishers, Mosquitto, MosquittoSub, describe_status_code, stop
from virtual_display import start_display

CLIENT_ID = "ombrix-bench-window"
PEER_ID = "bench-mosquitto-sub"
MIB = 1 << 20
STOP_MS = 50
DIALOG_TARGET_MS = 120
CLEAR_TARGET = 30 * MIB
CPU_TARGET = 1.0

# Where the scripted user clicks and looks, in window coordinates at
# 1280×800 (the program's first frame fills the screen), as the program's
# screenshots show them (--shots DIR writes the ones the run passes by). A
# click that changes nothing on the screen within 10 s fails the run, so a
# control that moved is noticed.
UI = {
    "project_card": (300, 267),  # the first card of the recent projects
    "connect": (1187, 71),
    "publish": (1215, 174),
    "dialog_cancel": (730, 523),  # the publish dialog's Cancel button
    "clear": (112, 175),  # "Clear all messages"
    "view_grouped": (249, 175),
    "view_tree": (291, 175),
    "view_sequential": (333, 175),
    "tab_viewer": (213, 74),
    "tab_simulator": (377, 74),
    "tab_recorder": (530, 74),
    "tab_documentation": (704, 74),
    # Regions (x, y, width, height). The menu bar: traffic never changes it,
    # a modal dialog's shade darkens it.
    "menu_bar": (0, 0, 1280, 42),
    "app_bar": (0, 0, 1280, 99),
    # The command bar's right part, which differs between the three views.
    "view_bar": (440, 155, 300, 40),
    # The top of the tab's page, under the tabs.
    "tab_page": (0, 105, 1280, 60),
    # The publish dialog's title ("Publish a message").
    "dialog_title": (270, 240, 460, 40),
    # The topic viewer's messages.
    "messages": (0, 200, 1250, 590),
}


# --- processes ----------------------------------------------------------------

def cpu_seconds(pid):
    """User and system CPU seconds of a running process (all its threads)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_bytes(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise BenchFailure("no VmRSS in /proc")


ARENA_ALIGN = 64 * MIB  # glibc's thread arenas: heaps of 64 MiB, aligned to their size


def smaps(pid):
    """The process's mappings from /proc/<pid>/smaps: a list of (start, end,
    permissions, name, resident bytes), in address order."""
    out = []
    with open(f"/proc/{pid}/smaps") as f:
        current = None
        for line in f:
            head = line.split(None, 5)
            if "-" in head[0] and not head[0].endswith(":"):
                start, end = (int(v, 16) for v in head[0].split("-"))
                current = [start, end, head[1], head[5].strip() if len(head) > 5 else "", 0]
                out.append(current)
            elif head[0] == "Rss:":
                current[4] = int(head[1]) * 1024
    return [tuple(m) for m in out]


def smaps_kind(maps, i):
    """What a mapping is, as far as its place says: the main heap, a thread's
    malloc arena (a 64 MiB-aligned heap: the used part, then its reserve
    without access), a thread's stack (after a guard page), another
    anonymous mapping (large blocks, the drawing's buffers, the QML heap), or
    a file."""
    start, end, perms, name, _ = maps[i]
    if name:
        if name.startswith("["):
            return name
        return "files" if name.startswith("/") and "SYSV" not in name and "memfd:" not in name else "shared memory"
    nxt = maps[i + 1] if i + 1 < len(maps) else None
    prev = maps[i - 1] if i > 0 else None
    if start % ARENA_ALIGN == 0 and nxt and nxt[0] == end and nxt[2].startswith("---") and nxt[1] % ARENA_ALIGN == 0:
        return "arena"
    # (neighbouring heaps of an arena may share one mapping)
    if start % ARENA_ALIGN == 0 and (end - start) % ARENA_ALIGN == 0 and perms.startswith("rw"):
        return "arena"
    if prev and prev[1] == start and prev[2].startswith("---") and prev[1] - prev[0] <= 64 * 1024 and \
            end - start >= 1 * MIB:
        return "stack"
    if perms.startswith("---"):
        return "reserve"
    return "anonymous"


def smaps_snapshot(pid):
    maps = smaps(pid)
    return {(m[0], smaps_kind(maps, i)): m for i, m in enumerate(maps)}


def print_smaps(points):
    """Resident memory by kind of mapping at each point, then every mapping
    that moved by 1 MiB or more."""
    names = [n for n, _ in points]
    kinds = sorted({k for _, snap in points for (_, k) in snap})
    print("resident MiB by kind of mapping: " + " / ".join(names))
    for kind in kinds:
        row = [sum(m[4] for (a, k), m in snap.items() if k == kind) / MIB for _, snap in points]
        print(f"  {kind:14} " + " ".join(f"{v:8.1f}" for v in row))
    keys = sorted({key for _, snap in points for key in snap})
    print("mappings that moved by 1 MiB or more (MiB resident):")
    for key in keys:
        row = [snap[key][4] if key in snap else 0 for _, snap in points]
        if max(row) - min(row) < MIB:
            continue
        size = max((snap[key][1] - snap[key][0]) for _, snap in points if key in snap)
        print(f"  {key[0]:#014x} {key[1]:10} {size / MIB:7.1f} MiB mapped " +
              " ".join(f"{v / MIB:8.1f}" for v in row))


def loads():
    return " / ".join(f"{v:.1f}" for v in os.getloadavg()) + " (1 / 5 / 15 min)"


def ppm_to_png(source, target):
    """The probe's screen (binary PPM) as a PNG, for --shots."""
    with open(source, "rb") as f:
        magic, size, _, pixels = f.read().split(b"\n", 3)
    width, height = (int(v) for v in size.split())
    rows = b"".join(b"\0" + pixels[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    with open(target, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


class Probe:
    """window_probe as the scripted user: one command, one answer."""

    def __init__(self, path, env):
        self.proc = subprocess.Popen([path, "user"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)

    def ask(self, line, timeout=60):
        if self.proc.poll() is not None:
            raise BenchFailure(f"the probe {describe_status_code(self.proc.returncode)}: "
                               f"{self.proc.stderr.read().decode(errors='replace').strip()}")
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()
        fd = self.proc.stdout.fileno()
        answer = b""
        end = time.monotonic() + timeout
        while not answer.endswith(b"\n"):
            left = end - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise BenchFailure(f"the probe did not answer \"{line}\"")
            byte = os.read(fd, 1)
            if not byte:
                raise BenchFailure(f"the probe ended at \"{line}\": "
                                   f"{self.proc.stderr.read().decode(errors='replace').strip()}")
            answer += byte
        return answer.decode().strip()

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                stop(self.proc)


def find_window(probe_path, env, proc, timeout=60):
    """The window of a process that takes the ping: (id, (x, y, w, h))."""
    out = subprocess.run([probe_path, "find", str(proc.pid), str(timeout)], env=env, capture_output=True, text=True,
                         timeout=timeout + 10)
    words = out.stdout.split()
    if out.returncode != 0 or len(words) != 6 or words[0] != "window":
        raise BenchFailure(f"no window of {os.path.basename(proc.args[0])} takes the window manager's ping")
    return int(words[1]), tuple(int(w) for w in words[2:])


class Pinger:
    """window_probe pinging the run's windows every 10 ms."""

    def __init__(self, probe_path, env, folder, windows):
        self.out = os.path.join(folder, "pings.txt")
        self.proc = subprocess.Popen([probe_path, "ping", self.out] + [str(w) for w in windows], env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def finish(self):
        """Stops it; the pings as (window index, sent ns, answered ns or -1)."""
        self.proc.stdin.close()
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            stop(self.proc)
            raise BenchFailure("the ping probe did not end")
        if self.proc.returncode != 0:
            raise BenchFailure(f"the ping probe {describe_status_code(self.proc.returncode)}: "
                               f"{self.proc.stderr.read().decode(errors='replace').strip()}")
        with open(self.out) as f:
            return [tuple(int(v) for v in line.split()) for line in f if line.strip()]

    def kill(self):
        stop(self.proc)


def stops_of(pings, window, start_ns, end_ns):
    """One window's pings sent in [start, end): their answer delays in ms
    and its stops, each (first late ping's sending, last answer, longest ms).
    A stop is a run of pings answered over 50 ms late that the window
    answered together: pings sent before the last late one was answered
    belong to its stop. A ping never answered counts from its sending to a
    second after the end."""
    mine = sorted((s, a) for w, s, a in pings if w == window and start_ns <= s < end_ns)
    if not mine:
        raise BenchFailure("no pings in a measured scenario")
    delays = []
    stops = []
    unanswered = 0
    for sent, answered in mine:
        if answered < 0:
            unanswered += 1
            answered = end_ns + 1_000_000_000
        delay = (answered - sent) / 1e6
        delays.append(delay)
        if delay > STOP_MS:
            if stops and sent <= stops[-1][1]:
                first, last, longest = stops[-1]
                stops[-1] = (first, max(last, answered), max(longest, delay))
            else:
                stops.append((sent, answered, delay))
    return delays, stops, unanswered


def ping_figures(pings, start_ns, end_ns, clicks):
    """Both windows' figures in [start, end): per window (pings, median ms,
    longest ms, stops, late pings, unanswered), the program's stops that the
    control had at the same time, and the program's other stops by the
    click they followed (within a second; "none": no click before them)."""
    figures = []
    both = []
    for window in (0, 1):
        delays, stops, unanswered = stops_of(pings, window, start_ns, end_ns)
        figures.append((len(delays), statistics.median(delays), max(delays), len(stops),
                        sum(1 for d in delays if d > STOP_MS), unanswered))
        both.append(stops)
    shared = 0
    after = {}
    for first, last, _ in both[0]:
        if any(cf <= last and first <= cl for cf, cl, _ in both[1]):
            shared += 1
            continue
        before = [(ns, button) for button, ns in clicks if ns <= first + STOP_MS * 1_000_000]
        ns, button = max(before) if before else (0, None)
        if button is None or first - ns > 1_000_000_000:
            button = "none"
        after[button] = after.get(button, 0) + 1
    return figures[0], figures[1], shared, after


class Control:
    """bench/minimal_window, the idle control: pinged beside the program."""

    def __init__(self, args, env, probe_path):
        self.proc = subprocess.Popen([os.path.join(args.build, "bench", "minimal_window")], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window, _ = find_window(probe_path, env, self.proc)

    def check_running(self):
        if self.proc.poll() is not None:
            raise BenchFailure(f"minimal_window {describe_status_code(self.proc.returncode)}")

    def kill(self):
        stop(self.proc)


class Ombrix:
    """The program in window mode with the run's project in its preferences,
    its count lines read as they come."""

    def __init__(self, args, env, port, probe, probe_path, client_id):
        self.args = args
        self.client_id = client_id
        self.probe = probe
        self.probe_path = probe_path
        conf = os.path.join(env["XDG_CONFIG_HOME"], "Ombrix", "Ombrix.conf")
        project = {"id": "bench", "name": "Bench",
                   "mqttSettings": {"hostname": "127.0.0.1", "clientId": client_id, "port": port},
                   "topicSubscriptions": [{"topic": "#", "qos": "atMostOnce", "color": {"color": 0xFF3F51B5}}],
                   "topicColors": {}, "recentTopics": [], "lastUsed": None}
        # A user who has run the program before: the newsletter question and
        # the first-run hints answered.
        store = {"projects": {"Bench": project}, "newsletterSignpDoNotShow": True, "coachingCompleted": True,
                 "browserPerformanceWarningDoNotShow": True}
        text = json.dumps(store, separators=(",", ":"))
        os.makedirs(os.path.dirname(conf), exist_ok=True)
        with open(conf, "w") as f:
            f.write('[General]\nlocalstore="' + text.replace("\\", "\\\\").replace('"', '\\"') + '"\n')
        self.env = dict(env, OMBRIX_REPORT_MESSAGE_COUNT="1", OMBRIX_REPORT_FIRST_FRAME="1")
        self.proc = subprocess.Popen([os.path.join(args.build, "bin", "ombrix")], env=self.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.lines = []
        self.counted = self.held = self.dropped = -1
        self.count_cpu = None  # its CPU seconds when the last count line came
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.origin = (0, 0)
        self.window = None
        self.name = "ombrix"
        self.clicks = []  # (button, CLOCK_MONOTONIC ns of the click's release)

    def _read(self):
        for raw in self.proc.stdout:
            words = raw.decode(errors="replace").split()
            cpu = None
            if len(words) == 6 and words[0] == "messages":
                try:
                    cpu = cpu_seconds(self.proc.pid)
                except (OSError, IndexError, ValueError):
                    pass
            with self.changed:
                if cpu is not None:
                    self.counted, self.held, self.dropped = int(words[1]), int(words[3]), int(words[5])
                    self.count_cpu = cpu
                else:
                    self.lines.append(" ".join(words))
                self.changed.notify_all()

    def check_running(self):
        if self.proc.poll() is not None:
            raise BenchFailure(f"ombrix {describe_status_code(self.proc.returncode)}")

    def wait_for(self, predicate, timeout, what):
        end = time.monotonic() + timeout
        with self.changed:
            while not predicate():
                self.check_running()
                left = end - time.monotonic()
                if left <= 0:
                    raise BenchFailure(f"ombrix: timed out waiting for {what}")
                self.changed.wait(min(left, 0.2))

    def wait_count(self, counted, timeout):
        """Waits until the window counted `counted` messages; fails on fewer
        in time, or on more. Its CPU seconds when it counted them."""
        try:
            self.wait_for(lambda: self.counted >= counted, timeout, f"{counted} messages")
        except BenchFailure:
            self.check_running()
            raise BenchFailure(f"ombrix counted {self.counted} of {counted} messages within {timeout:.0f} s")
        with self.changed:
            if self.counted != counted:
                raise BenchFailure(f"ombrix counted {self.counted} messages, not the {counted} sent")
            return self.count_cpu

    def start(self, broker, shots):
        self.shots = shots
        self.wait_for(lambda: "screens ready" in self.lines, 120, "its screens")
        self.wait_for(lambda: self.counted >= 0, 30, "its message count (OMBRIX_REPORT_MESSAGE_COUNT)")
        self.window, geometry = find_window(self.probe_path, self.env, self.proc)
        self.origin = geometry[:2]
        if geometry[2:] != (1280, 800):
            raise BenchFailure(f"the window is {geometry[2]}×{geometry[3]}, not 1280×800")
        time.sleep(1.0)
        shots.take(self, "start")
        self.click("project_card", "app_bar")
        time.sleep(1.0)
        self.click("connect", "app_bar")
        broker.wait_subscribed(self.client_id, "#", self, timeout=30)
        time.sleep(1.0)
        shots.take(self, "connected")

    def at(self, name):
        x, y = UI[name][:2]
        return x + self.origin[0], y + self.origin[1]

    def region(self, name):
        x, y, w, h = UI[name]
        return f"{x + self.origin[0]} {y + self.origin[1]} {w} {h}"

    def click(self, button, watched, until=None, timeout_ms=10000):
        """Clicks `button`; ms from the release to the first frame that
        changes the region `watched` (or shows it as kept under `until`)."""
        x, y = self.at(button)
        answer = self.probe.ask(f"clickwatch {x} {y} {self.region(watched)} {timeout_ms}" + (f" {until}" if until else ""))
        ms = self._seen(answer, f"clicking {button}")
        self.clicks.append((button, int(answer.split()[2])))
        return ms

    def click_shown(self, button, watched, whole, kept, timeout_ms=10000):
        """Clicks `button`: ms to the first frame that changes `watched`,
        and to the one that shows `whole` as kept under `kept`."""
        x, y = self.at(button)
        answer = self.probe.ask(f"clickwatch2 {x} {y} {self.region(watched)} {self.region(whole)} {kept} "
                                f"{timeout_ms}").split()
        if answer[0] != "seen":
            self.shots.take(self, "failed")
            raise BenchFailure(f"clicking {button} did not show it within {timeout_ms / 1000:.0f} s")
        self.clicks.append((button, int(answer[3])))
        return float(answer[1]), float(answer[2])

    def _seen(self, answer, what):
        words = answer.split()
        if words[0] != "seen":
            self.shots.take(self, "failed")
            raise BenchFailure(f"{what} changed nothing on the screen within 10 s")
        return float(words[1])

    def keep(self, name, region):
        """Keeps how the region looks now, under `name`."""
        if self.probe.ask(f"keep {name} {self.region(region)}") != "kept":
            raise BenchFailure(f"the probe cannot read the region {region}")

    def stop(self):
        """Ends it as a window manager closes a program; fails if it had ended
        on its own."""
        self.check_running()
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(20)
        except subprocess.TimeoutExpired:
            stop(self.proc)

    def kill(self):
        stop(self.proc)


class Shots:
    """--shots: the screen at the run's steps, as PNG files."""

    def __init__(self, folder):
        self.folder = folder
        self.n = 0
        if folder:
            os.makedirs(folder, exist_ok=True)

    def take(self, window, name):
        if not self.folder:
            return
        self.n += 1
        path = os.path.join(self.folder, f"{self.n:02d}-{name}")
        if window.probe.ask(f"shot {path}.ppm") == "shot":
            ppm_to_png(path + ".ppm", path + ".png")
            os.remove(path + ".ppm")


# --- the scripted user --------------------------------------------------------

class ScriptedUser:
    """Rounds of clicks about a second apart: the publish dialog opened and
    closed with its Cancel button, the views tree -> sequential -> grouped (the default),
    the tabs recorder -> simulator -> documentation -> the topic viewer."""

    PAUSE_S = 1.0

    def __init__(self, window, shots):
        self.window = window
        self.shots = shots

    def calibrate(self):
        """One quiet opening of the dialog: how the menu bar looks without
        its shade, and its title once it has faded in."""
        w = self.window
        w.keep("plain", "menu_bar")
        w.click("publish", "menu_bar")
        time.sleep(1.5)
        self.shots.take(w, "publish-dialog")
        w.keep("dialog", "dialog_title")
        w.click("dialog_cancel", "menu_bar", until="plain")
        time.sleep(self.PAUSE_S)

    def round(self, figures):
        w = self.window
        first, whole = w.click_shown("publish", "menu_bar", "dialog_title", "dialog")
        figures["dialog first frame"].append(first)
        figures["dialog whole"].append(whole)
        time.sleep(self.PAUSE_S)
        figures["dialog closed"].append(w.click("dialog_cancel", "menu_bar", until="plain"))
        time.sleep(self.PAUSE_S)
        for view in ("view_tree", "view_sequential", "view_grouped"):
            figures["view switch"].append(w.click(view, "view_bar"))
            if view == "view_tree":
                self.shots.take(w, "tree")
            time.sleep(self.PAUSE_S)
        for tab in ("tab_recorder", "tab_simulator", "tab_documentation", "tab_viewer"):
            figures["tab switch"].append(w.click(tab, "tab_page"))
            time.sleep(self.PAUSE_S)

    def run(self, seconds, round_s=12.0):
        """Rounds while one more fits into `seconds`; the figures by kind."""
        figures = {k: [] for k in ("dialog first frame", "dialog whole", "dialog closed", "view switch", "tab switch")}
        end = time.monotonic() + seconds
        while time.monotonic() + round_s <= end or not figures["dialog first frame"]:
            self.round(figures)
        return figures


# --- the parts ----------------------------------------------------------------

def send_load(args, broker, count, payload, rate):
    """--publishers paced load publishers over --topics topics: the
    messages/s they reached. Fails unless they sent every message."""
    pubs = LoadPublishers(os.path.join(args.build, "bench"), broker.port, count, args.publishers, args.topics, payload,
                          rate)
    start = time.monotonic()
    try:
        pubs.wait(count / rate * 3 + 60)
    finally:
        pubs.stop()
    return count / (time.monotonic() - start)


def responsiveness(args, broker, window, control, env, folder, shots):
    """The three scenarios, with both windows pinged throughout."""
    user = ScriptedUser(window, shots)
    user.calibrate()
    pinger = Pinger(os.path.join(args.build, "bench", "window_probe"), env, folder, [window.window, control.window])
    results = []
    try:
        time.sleep(1.0)
        for name, traffic, clicks in (("clicks, no traffic", False, True),
                                      (f"clicks, {args.rate:.0f} msg/s", True, True),
                                      (f"no input, {args.rate:.0f} msg/s", True, False)):
            start = time.monotonic_ns()
            figures = {}
            sent_rate = None
            if traffic:
                counted = window.counted
                count = int(args.rate * args.seconds)
                box = {}

                def publish():
                    try:
                        box["rate"] = send_load(args, broker, count, args.payload, args.rate)
                    except BenchFailure as failure:
                        box["failure"] = failure
                publisher = threading.Thread(target=publish)
                publisher.start()
                if clicks:
                    figures = user.run(args.seconds - 1)
                publisher.join()
                if "failure" in box:
                    raise box["failure"]
                sent_rate = box["rate"]
                end = time.monotonic_ns()
                window.wait_count(counted + count, args.seconds * 3 + 60)
            else:
                figures = user.run(args.seconds)
                end = time.monotonic_ns()
            control.check_running()
            results.append((name, start, end, figures, sent_rate, os.getloadavg()[0]))
            time.sleep(2.0)
        pings = pinger.finish()
    finally:
        pinger.kill()
    return [(name, figures, sent_rate, load) + ping_figures(pings, start, end, window.clicks)
            for name, start, end, figures, sent_rate, load in results]


def cpu(args, broker, window):
    """Per payload and rate, --runs runs of the window beside mosquitto_sub
    on one stream: (window µs/msg, mosquitto_sub µs/msg, publishers' msg/s,
    window's msg/s) for each run; under "idle" the window's CPU share
    without traffic, measured first for 5 s."""
    before = cpu_seconds(window.proc.pid)
    time.sleep(5.0)
    idle = (cpu_seconds(window.proc.pid) - before) / 5.0
    results = {"idle": idle}
    for payload in args.payloads:
        for rate in args.rates:
            for run in range(args.runs):
                count = int(rate * args.cpu_seconds)
                sub = MosquittoSub(broker.port, "#", count, args.cpu_seconds * 3 + 60, client_id=PEER_ID)
                try:
                    broker.wait_subscribed(PEER_ID, "#", sub)
                    time.sleep(0.5)
                    window.check_running()
                    with window.changed:
                        counted = window.counted
                    cpu_before = cpu_seconds(window.proc.pid)
                    start = time.monotonic()
                    sent_rate = send_load(args, broker, count, payload, rate)
                    cpu_after = window.wait_count(counted + count, args.cpu_seconds * 3 + 60)
                    window_rate = count / (time.monotonic() - start)
                    _, peer_cpu, _ = sub.finish(count, 60)
                finally:
                    sub.kill()
                ours = (cpu_after - cpu_before) / count * 1e6
                theirs = peer_cpu / count * 1e6
                results.setdefault((payload, rate), []).append((ours, theirs, sent_rate, window_rate))
                print(f"  cpu run: {payload} B at {rate} msg/s, run {run + 1}: window {ours:.2f} µs/msg, "
                      f"mosquitto_sub {theirs:.2f} µs/msg (load average {os.getloadavg()[0]:.1f})", flush=True)
                time.sleep(1.0)
    return results


def memory(args, broker, window, shots):
    """Resident memory idle, with the buffer full of 4 KB messages and after
    "Clear all messages"."""
    time.sleep(3.0)
    idle = rss_bytes(window.proc.pid)
    points = [("idle", smaps_snapshot(window.proc.pid))] if args.smaps else []
    count = args.memory_messages
    counted = window.counted
    send_load(args, broker, count, 4096, 10000)
    window.wait_count(counted + count, 120)
    time.sleep(2.0)
    full = rss_bytes(window.proc.pid)
    if args.smaps:
        points.append(("full", smaps_snapshot(window.proc.pid)))
    with window.changed:
        held, dropped = window.held, window.dropped
    if dropped <= 0:
        raise BenchFailure(f"the buffer held all {held} messages: it never reached its limit (raise --memory-messages)")
    shots.take(window, "full")
    window.click("clear", "messages")
    window.wait_for(lambda: window.counted == 0, 30, "the cleared buffer's count")
    time.sleep(3.0)
    cleared = rss_bytes(window.proc.pid)
    if args.smaps:
        points.append(("cleared", smaps_snapshot(window.proc.pid)))
        print_smaps(points)
    shots.take(window, "cleared")
    return idle, full, cleared, held


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description="The window under traffic, measured from outside.")
    ap.add_argument("--parts", default="memory,responsiveness,cpu")
    ap.add_argument("--seconds", type=float, default=40, help="length of each responsiveness scenario")
    ap.add_argument("--rate", type=float, default=30000, help="messages/s of the responsiveness scenarios")
    ap.add_argument("--payload", type=int, default=100, help="payload bytes of the responsiveness scenarios")
    ap.add_argument("--topics", type=int, default=5000)
    ap.add_argument("--publishers", type=int, default=4)
    ap.add_argument("--cpu-seconds", type=float, default=10, help="seconds of load of each CPU run")
    ap.add_argument("--runs", type=int, default=3, help="CPU runs per payload and rate (the median is printed)")
    ap.add_argument("--payloads", default="100,1024,4096")
    ap.add_argument("--rates", default="10000,30000")
    ap.add_argument("--memory-messages", type=int, default=60000, help="4 KB messages that fill the buffer")
    ap.add_argument("--smaps", action="store_true",
                    help="memory: print the resident memory by mapping idle, full and after clearing")
    ap.add_argument("--build", default=os.path.join(here, "..", "build", "release"))
    ap.add_argument("--shots", default=None, help="a folder for screenshots of the run's steps")
    ap.add_argument("--quick-backend", default=None,
                    help="QT_QUICK_BACKEND for both windows (default: none set, Qt's own choice as a user gets it)")
    args = ap.parse_args()
    parts = args.parts.split(",")
    if any(p not in ("memory", "responsiveness", "cpu") for p in parts):
        ap.error("--parts takes memory, responsiveness and cpu")
    args.payloads = [int(v) for v in args.payloads.split(",")]
    args.rates = [float(v) for v in args.rates.split(",")]
    needed = [os.path.join(args.build, "bin", "ombrix")] + [os.path.join(args.build, "bench", n) for n in
                                                            ("minimal_window", "window_probe", "load_publisher")]
    for path in needed:
        if not os.access(path, os.X_OK):
            print(f"window_responsiveness: {path} is not built (scripts/build ombrix minimal_window window_probe "
                  "load_publisher)", file=sys.stderr)
            return 1
    for tool in ("Xvfb", "mosquitto", "mosquitto_sub"):
        if not shutil.which(tool):
            print(f"window_responsiveness: {tool} is missing (scripts/install-deps installs it)", file=sys.stderr)
            return 1
    probe_path = os.path.join(args.build, "bench", "window_probe")
    shots = Shots(args.shots)
    load_start = loads()
    print(f"{os.cpu_count()} CPUs, load average {load_start} at the start; Qt Quick backend: "
          f"{args.quick_backend or 'the default (OpenGL; Mesa llvmpipe on Xvfb)'}", flush=True)
    xvfb = None
    running = []
    try:
        with tempfile.TemporaryDirectory() as folder:
            xvfb, display = start_display(BenchFailure)
            home = os.path.join(folder, "home")
            os.makedirs(home)
            env = {k: v for k, v in os.environ.items()
                   if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_QUICK_BACKEND", "QSG_RHI_BACKEND")}
            env.update({"DISPLAY": display, "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                        "XDG_DATA_HOME": os.path.join(home, ".local", "share")})
            if args.quick_backend:
                env["QT_QUICK_BACKEND"] = args.quick_backend
            probe = Probe(probe_path, env)
            running.append(probe)
            broker = Mosquitto(folder)
            running.append(broker)
            mem = resp = cpu_results = None
            if "memory" in parts:
                window = Ombrix(args, env, broker.port, probe, probe_path, CLIENT_ID + "-memory")
                running.append(window)
                window.start(broker, shots)
                mem = memory(args, broker, window, shots)
                window.stop()
                time.sleep(1.0)
            if "responsiveness" in parts or "cpu" in parts:
                control = Control(args, env, probe_path)
                running.append(control)
                window = Ombrix(args, env, broker.port, probe, probe_path, CLIENT_ID)
                running.append(window)
                window.start(broker, shots)
                if "responsiveness" in parts:
                    resp = responsiveness(args, broker, window, control, env, folder, shots)
                if "cpu" in parts:
                    cpu_results = cpu(args, broker, window)
                window.stop()
                control.check_running()
            broker.stop()
    except BenchFailure as failure:
        print(f"window_responsiveness: FAILED: {failure}; no figures are reported", file=sys.stderr)
        return 1
    finally:
        for p in reversed(running):
            p.kill() if not isinstance(p, Probe) else p.close()
        if xvfb:
            xvfb.terminate()
            xvfb.wait()

    print(f"load average {load_start} at the start, {loads()} at the end; the machine is shared: a figure "
          "taken under a high load is worth repeating")
    missed = []
    if mem:
        idle, full, cleared, held = mem
        print(f"memory (a fresh window, VmRSS): idle {idle / MIB:.1f} MiB; buffer full of {held} 4 KB messages "
              f"{full / MIB:.1f} MiB; 3 s after \"Clear all messages\" {cleared / MIB:.1f} MiB "
              f"({(cleared - idle) / MIB:+.1f} MiB from idle, target within {CLEAR_TARGET // MIB} MiB)")
        if cleared - idle > CLEAR_TARGET:
            missed.append(f"memory: {(cleared - idle) / MIB:.0f} MiB above idle after clearing "
                          f"(target {CLEAR_TARGET // MIB} MiB)")
    if resp:
        print(f"responsiveness: pings every 10 ms; a stop is a run of pings answered over {STOP_MS} ms late; "
              f"{args.seconds:.0f} s per scenario, {args.payload}-byte payloads over {args.topics} topics")
        print(f"{'scenario':24} {'window':14} {'pings':>6} {'median ms':>9} {'longest ms':>10} {'stops':>6} "
              f"{'late pings':>10} {'unanswered':>10} {'load':>5}")
        for name, figures, sent_rate, load, ours, control_fig, shared, after in resp:
            for who, f in (("ombrix", ours), ("minimal_window", control_fig)):
                n, med, longest, stops, late, unanswered = f
                print(f"{name:24} {who:14} {n:6d} {med:9.2f} {longest:10.1f} {stops:6d} {late:10d} {unanswered:10d} "
                      f"{load:5.1f}")
            if ours[3]:
                missed.append(f"{name}: {ours[3]} stops over {STOP_MS} ms, the longest {ours[2]:.0f} ms "
                              f"(the control: {control_fig[3]}, {control_fig[2]:.0f} ms)")
        for name, figures, sent_rate, load, ours, control_fig, shared, after in resp:
            if ours[3]:
                print(f"{name}: ombrix's stops: {shared} at the same time as one of the control's; the others by the "
                      "click they followed within a second: "
                      + (", ".join(f"{button} {n}" for button, n in sorted(after.items())) or "none"))
            if sent_rate:
                print(f"{name}: the publishers reached {sent_rate:.0f} msg/s")
            for kind, values in figures.items():
                if values:
                    print(f"{name}: {kind}: median {statistics.median(values):.0f} ms, max {max(values):.0f} ms "
                          f"({len(values)}: " + ", ".join(f"{v:.0f}" for v in values) + ")")
            first = figures.get("dialog first frame")
            if first and max(first) > DIALOG_TARGET_MS:
                missed.append(f"{name}: the publish dialog's first frame came {max(first):.0f} ms after the click "
                              f"(target {DIALOG_TARGET_MS} ms)")
    if cpu_results:
        print(f"CPU per message (medians of {args.runs}; the window's process from /proc, mosquitto_sub's from its "
              f"exit; {args.cpu_seconds:.0f} s of load over {args.topics} topics each)")
        print(f"{'payload':>8} {'msg/s':>7} {'sent msg/s':>10} {'window msg/s':>12} {'window µs':>9} "
              f"{'mosquitto_sub µs':>16} {'ratio':>6}")
        print(f"  (the window without traffic, the topic viewer in front: {cpu_results['idle'] * 100:.1f} % of a core)")
        for (payload, rate), runs in ((k, v) for k, v in cpu_results.items() if k != "idle"):
            ours = statistics.median(r[0] for r in runs)
            theirs = statistics.median(r[1] for r in runs)
            sent = statistics.median(r[2] for r in runs)
            got = statistics.median(r[3] for r in runs)
            print(f"{payload:8d} {rate:7.0f} {sent:10.0f} {got:12.0f} {ours:9.2f} {theirs:16.2f} {ours / theirs:6.2f}")
            if ours / theirs > CPU_TARGET:
                missed.append(f"CPU: {payload} B at {rate:.0f} msg/s: {ours / theirs:.2f} × mosquitto_sub "
                              f"(target {CPU_TARGET})")
    for line in missed:
        print("MISSED " + line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
