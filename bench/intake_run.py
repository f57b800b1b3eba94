"""What the intake benchmarks share: a mosquitto on a free loopback port, the
load publishers, the receivers they measure, the checks that make a run
count, and the loads, runs and table of mqtt_intake.py and viewer_intake.py.

A receiver counts only what it really took in. Our receiver prints
"received <n> messages" itself. mosquitto_sub runs as a user runs it, its
default output (each payload and a newline) written to /dev/null, never
through a pipe (the wake-ups of a pipe's reader would cost it CPU of its
own): -C <n> ends it once it has received n messages, so its exit status 0
is its count; -W ends it with status 27 when time runs out. A run fails
(BenchFailure, naming the receiver) on a non-zero exit, a signal, a missing
count, a short count or a timeout, and its figures are never reported.
"""
import math
import os
import re
import select
import socket
import statistics
import subprocess
import tempfile
import threading
import time


class BenchFailure(Exception):
    pass


# mosquitto_sub's exit status when its -W timeout ends it.
MOSQUITTO_SUB_TIMED_OUT = 27


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout, what):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.01)
    raise BenchFailure("timed out waiting for " + what)


def describe_status(status):
    if os.WIFSIGNALED(status):
        return f"was killed by signal {os.WTERMSIG(status)}"
    return f"exited with status {os.WEXITSTATUS(status)}"


def describe_status_code(code):
    return f"was killed by signal {-code}" if code < 0 else f"exited with status {code}"


def try_reap(proc):
    """Reaps a process started by Popen if it has ended, for its resource
    usage: (wait status, CPU seconds, time reaped), or None while it runs."""
    pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
    if pid != proc.pid:
        return None
    proc.returncode = os.waitstatus_to_exitcode(status)
    return status, usage.ru_utime + usage.ru_stime, time.monotonic()


def reap(proc, timeout, what):
    """Waits at most `timeout` s for a process started by Popen and reaps it
    here: (wait status, CPU seconds, time reaped). Kills it and raises
    BenchFailure when it does not end in time."""
    end = time.monotonic() + timeout
    while True:
        reaped = try_reap(proc)
        if reaped:
            return reaped
        if time.monotonic() >= end:
            stop(proc)
            raise BenchFailure(f"{what} did not end within {timeout:.0f} s")
        time.sleep(0.001)


def read_line(proc, timeout, what):
    """The first line a process prints on its binary stdout pipe, waiting at
    most `timeout` s; fails if it ends or stays silent."""
    fd = proc.stdout.fileno()
    line = b""
    end = time.monotonic() + timeout
    while not line.endswith(b"\n"):
        left = end - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise BenchFailure(f"{what} printed nothing within {timeout} s")
        byte = os.read(fd, 1)
        if not byte:
            raise BenchFailure(f"{what} ended before it printed a line")
        line += byte
    return line.decode(errors="replace").strip()


def stop(proc):
    """Ends a process we started, if it still runs, and reaps it."""
    if proc is None or proc.returncode is not None:
        return
    try:
        proc.kill()
    except ProcessLookupError:
        pass
    proc.wait()


class Mosquitto:
    """A mosquitto on a free loopback port that queues without limit (no
    message may be dropped for a slow subscriber) and logs subscriptions (one
    line each, nothing per message) so that a run knows when a receiver's
    subscription stands."""

    def __init__(self, folder, extra_config="", preexec_fn=None):
        self.port = free_port()
        conf = os.path.join(folder, "mosquitto.conf")
        self.log = os.path.join(folder, "mosquitto.log")
        if os.path.exists(self.log):
            os.remove(self.log)
        with open(conf, "w") as f:
            if os.geteuid() == 0:
                f.write("user root\n")
            f.write(f"listener {self.port} 127.0.0.1\nallow_anonymous true\npersistence false\n"
                    "max_queued_messages 0\nmax_queued_bytes 0\n"
                    f"log_dest file {self.log}\nlog_type error\nlog_type warning\nlog_type subscribe\n" + extra_config)
        self.proc = subprocess.Popen(["mosquitto", "-c", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     preexec_fn=preexec_fn)
        try:
            wait_for(self._accepting, 10, "mosquitto to accept connections")
        except BaseException:
            stop(self.proc)
            raise

    def _accepting(self):
        if self.proc.poll() is not None:
            raise BenchFailure(f"mosquitto {describe_status_code(self.proc.returncode)} at start")
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                return True
        except OSError:
            return False

    def subscribed(self, client_id, topic_filter):
        try:
            with open(self.log, "rb") as f:
                return f" {client_id} 0 {topic_filter}\n".encode() in f.read()
        except FileNotFoundError:
            return False

    def wait_subscribed(self, client_id, topic_filter, receiver, timeout=30):
        def ready():
            receiver.check_running()
            return self.subscribed(client_id, topic_filter)
        wait_for(ready, timeout, f"the subscription of {receiver.name}")

    def stop(self):
        """Stops the broker; returns its CPU seconds. Fails if it had ended
        on its own during the run."""
        if self.proc.returncode is None and self.proc.poll() is None:
            self.proc.terminate()
            _, cpu, _ = reap(self.proc, 10, "mosquitto")
            return cpu
        raise BenchFailure(f"mosquitto {describe_status_code(self.proc.returncode)} during the run")

    def kill(self):
        stop(self.proc)


class LoadPublishers:
    """bench/load_publisher processes sharing a load of `count` QoS 0
    messages: publisher n sends on load/<n * topics/publishers + i> for its
    share of the topics, held to `rate` messages/s in all (0: flat out)."""

    def __init__(self, build, port, count, publishers, topics, payload, rate=0, json=False, prefix="load", mode=None):
        """`mode` is load_publisher's last argument ("spb-data": `topics`
        Sparkplug edge nodes of the group `prefix` with `payload` metrics)."""
        self.count = count
        self.procs = []
        per_topics = max(topics // publishers, 1)
        try:
            for n in range(publishers):
                share = count // publishers + (1 if n < count % publishers else 0)
                self.procs.append(subprocess.Popen(
                    [os.path.join(build, "load_publisher"), "127.0.0.1", str(port), f"bench-load-{n}", str(share),
                     str(per_topics), str(payload), str(rate / publishers if rate else 0), prefix, str(n * per_topics)]
                    + (["json"] if json else [mode] if mode else []),
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE))
        except BaseException:
            self.stop()
            raise

    def wait(self, timeout):
        """Waits for every publisher to end; fails unless each ended with 0
        and all together sent the whole load. Returns the number sent."""
        end = time.monotonic() + timeout
        sent = 0
        for n, pub in enumerate(self.procs):
            status, _, _ = reap(pub, max(end - time.monotonic(), 1), f"load publisher {n}")
            out = pub.stdout.read().decode(errors="replace").split()
            if status != 0 or len(out) < 2 or out[0] != "sent" or not out[1].isdigit():
                raise BenchFailure(f"load publisher {n} {describe_status(status)}: {' '.join(out)} "
                                   f"{pub.stderr.read().decode(errors='replace').strip()}")
            sent += int(out[1])
        if sent != self.count:
            raise BenchFailure(f"the load publishers sent {sent} of {self.count} messages")
        return sent

    def stop(self):
        for pub in self.procs:
            stop(pub)


class PipeReader(threading.Thread):
    """Reads a pipe to its end in chunks and keeps at most the first `keep`
    bytes."""

    def __init__(self, pipe, keep):
        super().__init__(daemon=True)
        self.pipe = pipe
        self.keep = keep
        self.kept = b""
        self.changed = threading.Event()

    def run(self):
        fd = self.pipe.fileno()
        while True:
            chunk = os.read(fd, 1 << 16)
            if not chunk:
                break
            if len(self.kept) < self.keep:
                self.kept += chunk[:self.keep - len(self.kept)]
                self.changed.set()
        self.pipe.close()
        self.changed.set()


class Receiver:
    """One of our measured receiver processes: it prints
    "received <n> messages" itself (bench/mqtt_receiver, bench/viewer_window,
    bench/recorder_run), and its other figures, on standard output."""

    def __init__(self, name, argv, client_id=None):
        self.name = name
        self.client_id = client_id
        # Standard error goes where a terminal user would not see it either;
        # the receiver still formats and writes every line it has by default.
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._output = PipeReader(self.proc.stdout, 1 << 16)
        self._output.start()
        self._ended = None

    @property
    def text(self):
        return self._output.kept.decode(errors="replace")

    def check_running(self):
        if self.proc.poll() is not None:
            self._output.join(2)
            raise BenchFailure(f"{self.name} {describe_status_code(self.proc.returncode)} before the load"
                               + self._output_tail())

    def wait_ready(self, timeout=30):
        """For a receiver that prints "ready" once its subscription stands."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self._output.kept.startswith(b"ready\n"):
                return
            if self._output.kept and not b"ready\n".startswith(self._output.kept[:6]):
                raise BenchFailure(f"{self.name} did not get ready" + self._output_tail())
            self.check_running()
            self._output.changed.wait(0.05)
            self._output.changed.clear()
        raise BenchFailure(f"{self.name} did not get ready within {timeout} s")

    def _output_tail(self):
        """Its count and failure lines, else its last three lines."""
        lines = self.text.strip().splitlines()
        telling = [line for line in lines if line.startswith(("received ", "failed"))]
        return ": " + " | ".join((telling or lines)[-3:]) if lines else ""

    def poll_end(self):
        """True once the process has ended (and was reaped here)."""
        if self._ended is None:
            self._ended = try_reap(self.proc)
        return self._ended is not None

    def result(self, expected):
        """After poll_end: (received, CPU seconds, time it ended). Fails on a
        non-zero exit, a missing count or fewer than `expected` messages."""
        status, cpu, ended = self._ended
        self._output.join(10)
        if status != 0:
            raise BenchFailure(f"{self.name} {describe_status(status)}" + self._output_tail())
        received = None
        for line in self.text.splitlines():
            words = line.split()
            if len(words) > 1 and words[0] == "received" and words[1].isdigit():
                received = int(words[1])
        if received is None:
            raise BenchFailure(f"{self.name} printed no count" + self._output_tail())
        if received < expected:
            raise BenchFailure(f"{self.name} received {received} of {expected} messages")
        return received, cpu, ended

    def finish(self, expected, timeout):
        """Waits for the receiver to end by itself; returns
        (received, CPU seconds, time it ended)."""
        return finish_all([self], expected, timeout)[0]

    def kill(self):
        stop(self.proc)
        self._output.join(5)


class MosquittoSub:
    """The peer: mosquitto_sub as a user runs it, its default output written
    to /dev/null. -C `count` ends it once it has received that many messages,
    so its exit status 0 is its count; -W `timeout` s (counted from its
    connection) ends it with status 27, a failure like any other non-zero
    exit. Its standard error, a few lines at most, goes to a file for the
    failure's message."""

    def __init__(self, port, topic_filter, count, timeout, version="3.1.1", client_id="bench-mosquitto-sub",
                 name=None):
        self.name = name or mosquitto_sub_name(version, topic_filter)
        self.client_id = client_id
        self.count = count
        self.timeout = max(1, math.ceil(timeout))
        self._errors = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(
            ["mosquitto_sub", *(["-V", "mqttv5"] if version == "5" else []), "-i", client_id, "-h", "127.0.0.1",
             "-p", str(port), "-t", topic_filter, "-C", str(count), "-W", str(self.timeout)],
            stdout=subprocess.DEVNULL, stderr=self._errors)
        self._ended = None

    def _stderr(self):
        self._errors.seek(0)
        text = self._errors.read(4096).decode(errors="replace").strip()
        return ": " + " | ".join(text.splitlines()[-3:]) if text else ""

    def check_running(self):
        if self.proc.poll() is not None:
            raise BenchFailure(f"{self.name} {describe_status_code(self.proc.returncode)} before the load"
                               + self._stderr())

    def poll_end(self):
        if self._ended is None:
            self._ended = try_reap(self.proc)
        return self._ended is not None

    def result(self, expected):
        status, cpu, ended = self._ended
        if os.WIFEXITED(status) and os.WEXITSTATUS(status) == MOSQUITTO_SUB_TIMED_OUT:
            raise BenchFailure(f"{self.name} timed out (-W {self.timeout}) before it received {self.count} messages"
                               + self._stderr())
        if status != 0:
            raise BenchFailure(f"{self.name} {describe_status(status)}" + self._stderr())
        if self.count < expected:
            raise BenchFailure(f"{self.name} was asked for {self.count} of {expected} messages")
        return self.count, cpu, ended

    def finish(self, expected, timeout):
        return finish_all([self], expected, timeout)[0]

    def kill(self):
        stop(self.proc)


def mosquitto_sub_name(version, topic_filter):
    return f"mosquitto_sub {'-V mqttv5 ' if version == '5' else ''}-t '{topic_filter}'"


def finish_all(receivers, expected, timeout):
    """Waits for receivers that run at the same time to end by themselves,
    each reaped as soon as it ends (so that each one's end time is its own);
    returns each one's (received, CPU seconds, time it ended). Fails on a
    timeout or any failure of one of them (see their result())."""
    end = time.monotonic() + timeout
    waiting = list(receivers)
    while waiting:
        waiting = [r for r in waiting if not r.poll_end()]
        if waiting and time.monotonic() >= end:
            for r in waiting:
                r.kill()
            raise BenchFailure(f"{waiting[0].name} did not end within {timeout:.0f} s")
        time.sleep(0.001)
    return [r.result(expected) for r in receivers]


def per_message_us(cpu, received):
    return cpu / received * 1e6


def median(values):
    return statistics.median(values)


# --- The loads of mqtt_intake.py and viewer_intake.py ---

# A paced load up to this rate is taken by all receivers at once from one
# broker: the broker relays a few thousand messages/s to each without
# effort, each receiver still wakes for nearly every message, and a run
# takes as long as the load lasts, not that times the receivers. A faster
# load, and flat out, is taken by each receiver alone against its own broker.
TOGETHER_UP_TO = 10000


def default_count(payload):
    """Messages of a flat-out run: about 20 MB of 100-byte payloads, 100 MB
    of 1 KB, 200 MB of 4 KB."""
    return 200000 if payload <= 100 else 100000 if payload <= 1024 else 50000


class Load:
    """`count` messages with `payload`-byte payloads, sent flat out (rate 0)
    or held to `rate` messages/s."""

    def __init__(self, payload, rate, count):
        self.payload = payload
        self.rate = rate
        self.count = count

    @property
    def label(self):
        return f"{self.rate:,.0f}/s" if self.rate else "flat out"

    @property
    def together(self):
        return 0 < self.rate <= TOGETHER_UP_TO

    def timeout(self, fixed=None):
        """Seconds a receiver may take from the start of the load."""
        if fixed is not None:
            return fixed
        return 30 + self.count / 10000 + (self.count / self.rate if self.rate else 0)


def _numbers(kind, convert):
    def parse(text):
        try:
            values = [convert(v) for v in text.split(",")]
        except ValueError:
            raise ValueError(f"not a list of {kind}: {text}")
        if not values or any(v < 0 for v in values):
            raise ValueError(f"not a list of {kind}: {text}")
        return values
    parse.__name__ = kind
    return parse


payload_list = _numbers("payload sizes", int)
rate_list = _numbers("rates", lambda v: 0.0 if v.strip() == "flat" else float(v))


def add_load_options(ap, payloads="100,1024,4096", rates="flat,2000,50000", runs=3, count_help=None, paced_seconds=True):
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--payloads", type=payload_list, default=payload_list(payloads),
                    help=f"payload sizes in bytes (default {payloads})")
    ap.add_argument("--rates", type=rate_list, default=rate_list(rates),
                    help=f"messages/s of the loads, 'flat' for flat out (default {rates})")
    ap.add_argument("--count", type=int, default=None, help=count_help or (
        "messages of a flat-out run (default by payload: 200,000 up to 100 bytes, 100,000 up to 1 KB, 50,000 "
        "beyond); a paced run sends the smaller of this and rate x --seconds"))
    if paced_seconds:
        ap.add_argument("--seconds", type=float, default=10, help="seconds a paced load lasts at most (default 10)")
    ap.add_argument("--runs", type=int, default=runs, help=f"runs of each load; figures are their medians (default {runs})")
    ap.add_argument("--publishers", type=int, default=4, help="load publishers sharing the load")
    ap.add_argument("--build", default=os.path.join(here, "..", "build", "release", "bench"),
                    help="the folder of the built benchmarks (load_publisher, load_broker, mqtt_receiver)")
    ap.add_argument("--timeout", type=float, default=None,
                    help="seconds one receiver may take from the start of the load "
                         "(default 30 + count / 10,000 + count / rate)")


def loads_of(args):
    """Every payload at every rate, in that order."""
    loads = []
    for payload in args.payloads:
        for rate in args.rates:
            count = args.count if args.count is not None else default_count(payload)
            if rate:
                count = min(count, max(1, int(rate * args.seconds)))
            loads.append(Load(payload, rate, count))
    return loads


class Contender:
    """A measured receiver: its name, MQTT version, whether it is ours, and
    how it starts: start(port, client id, count, timeout) -> Receiver or
    MosquittoSub."""

    def __init__(self, name, version, ours, start):
        self.name = name
        self.version = version
        self.ours = ours
        self.start = start


def ombrix_receiver(name, version, receiver_bin, topic_filter, mode):
    """bench/mqtt_receiver in one of its modes (session, adapter, viewer)."""
    protocol = "v5" if version == "5" else "v311"

    def start(port, client_id, count, timeout):
        return Receiver(name, [receiver_bin, "127.0.0.1", str(port), topic_filter, str(count), protocol, mode,
                               client_id], client_id)
    return Contender(name, version, True, start)


def mosquitto_sub(version, topic_filter):
    name = mosquitto_sub_name(version, topic_filter)

    def start(port, client_id, count, timeout):
        return MosquittoSub(port, topic_filter, count, timeout, version, client_id, name)
    return Contender(name, version, False, start)


class Figures:
    """One receiver's run: messages received, CPU seconds, seconds from the
    start of the load to its end, its lag behind the publishers' end, the
    publishers' messages/s and the broker's CPU seconds (both None for the
    stand-in), and what it printed (ours only)."""

    def __init__(self, received, cpu, seconds, lag=None, sent_rate=None, broker_cpu=None, text=""):
        self.received = received
        self.text = text
        self.cpu = cpu
        self.seconds = seconds
        self.lag = lag
        self.sent_rate = sent_rate
        self.broker_cpu = broker_cpu

    @property
    def rate(self):
        return self.received / self.seconds

    @property
    def us_per_message(self):
        return per_message_us(self.cpu, self.received)


def run_load(args, folder, contenders, load, topics, topic_filter):
    """The contenders under one load from a fresh mosquitto, all at once:
    each is started with a client id of its own, the load starts once the
    broker has logged every subscription, and each must end by itself with
    the whole load. Returns their Figures in order."""
    broker = Mosquitto(folder)
    receivers = []
    pubs = None
    timeout = load.timeout(args.timeout)
    try:
        for i, contender in enumerate(contenders):
            client_id = f"bench-{'ombrix' if contender.ours else 'mosquitto-sub'}-{i}"
            receivers.append(contender.start(broker.port, client_id, load.count, timeout))
        for receiver in receivers:
            broker.wait_subscribed(receiver.client_id, topic_filter, receiver)
        start = time.monotonic()
        pubs = LoadPublishers(args.build, broker.port, load.count, args.publishers, topics, load.payload, load.rate)
        sent = pubs.wait(timeout)
        published = time.monotonic()
        # mosquitto_sub ends itself at its timeout (-W); the extra 10 s only
        # catch a receiver that hangs.
        ends = finish_all(receivers, sent, max(start + timeout - time.monotonic(), 1) + 10)
        broker_cpu = broker.stop()
    finally:
        if pubs:
            pubs.stop()
        for receiver in receivers:
            receiver.kill()
        broker.kill()
    return [Figures(received, cpu, ended - start, ended - published, sent / (published - start), broker_cpu,
                    getattr(receiver, "text", "")) for receiver, (received, cpu, ended) in zip(receivers, ends)]


def run_standin(args, contender, load, topics):
    """One contender fed flat out by bench/load_broker, a stand-in broker that
    streams the load as fast as the receiver reads it; messages/s = messages
    received / the stand-in's time from its first message to the receiver's
    close."""
    port = free_port()
    standin = subprocess.Popen([os.path.join(args.build, "load_broker"), str(port), str(load.count), str(topics),
                                str(load.payload)], stdout=subprocess.PIPE)
    receiver = None
    timeout = load.timeout(args.timeout)
    try:
        if read_line(standin, 10, "bench/load_broker") != "listening":
            raise BenchFailure("the stand-in broker did not start")
        receiver = contender.start(port, "bench-standin", load.count, timeout)
        received, cpu, _ = receiver.finish(load.count, timeout + 10)
        status, _, _ = reap(standin, 10, "bench/load_broker")
        streamed = standin.stdout.read().decode(errors="replace").split()
        if status != 0 or len(streamed) < 4 or streamed[0] != "streamed" \
                or not streamed[1].isdigit() or int(streamed[1]) != load.count:
            raise BenchFailure(f"bench/load_broker failed ({status}) for {contender.name}: {' '.join(streamed)}")
        seconds = float(streamed[3])
    finally:
        if receiver:
            receiver.kill()
        stop(standin)
    return Figures(received, cpu, seconds)


def measure(args, contenders, topics, topic_filter, standin=False):
    """Every load of loads_of(args), --runs times: a paced load up to
    TOGETHER_UP_TO msg/s taken by all contenders at once, any other by each
    alone; with `standin`, each contender alone fed flat out by the stand-in
    broker too, once per payload. Returns (rows, results): rows are
    (payload, load label), results[(payload, label, contender index)] the
    Figures of the runs."""
    loads = loads_of(args)
    rows = [(load.payload, load.label) for load in loads]
    if standin:
        for payload in args.payloads:
            rows.append((payload, "stand-in"))
    results = {(payload, label, i): [] for payload, label in rows for i in range(len(contenders))}
    with tempfile.TemporaryDirectory() as folder:
        for _ in range(args.runs):
            for load in loads:
                if load.together:
                    for i, figures in enumerate(run_load(args, folder, contenders, load, topics, topic_filter)):
                        results[(load.payload, load.label, i)].append(figures)
                else:
                    for i, contender in enumerate(contenders):
                        figures = run_load(args, folder, [contender], load, topics, topic_filter)[0]
                        results[(load.payload, load.label, i)].append(figures)
            if standin:
                for payload in args.payloads:
                    load = Load(payload, 0, args.count if args.count is not None else default_count(payload))
                    for i, contender in enumerate(contenders):
                        results[(payload, "stand-in", i)].append(run_standin(args, contender, load, topics))
    return rows, results


def print_table(contenders, rows, results):
    """One line per load and contender, each figure the median of the runs;
    Ombrix's CPU per message divided by that of mosquitto_sub of the same
    MQTT version under the same load."""
    print(f"{'payload':>7} {'load':>9} {'receiver':36} {'MQTT':>5} {'received':>9} {'messages/s':>11} {'lag s':>6} "
          f"{'CPU s':>7} {'CPU µs/msg':>11} {'÷ mosquitto_sub':>15} {'sent/s':>9} {'broker CPU s':>12}")

    def column(runs, value, fmt, width):
        values = [value(r) for r in runs]
        if any(v is None for v in values):
            return f"{'-':>{width}}"
        return f"{median(values):{width}{fmt}}"

    for payload, label in rows:
        runs_of = [results[(payload, label, i)] for i in range(len(contenders))]
        peer = {c.version: median([r.us_per_message for r in runs_of[i]])
                for i, c in enumerate(contenders) if not c.ours}
        for i, contender in enumerate(contenders):
            runs = runs_of[i]
            us = median([r.us_per_message for r in runs])
            print(f"{payload:7d} {label:>9} {contender.name:36} {contender.version:>5} "
                  f"{column(runs, lambda r: r.received, '.0f', 9)} {column(runs, lambda r: r.rate, '.0f', 11)} "
                  f"{column(runs, lambda r: r.lag, '.2f', 6)} {column(runs, lambda r: r.cpu, '.3f', 7)} "
                  f"{us:11.3f} {us / peer[contender.version]:15.2f} "
                  f"{column(runs, lambda r: r.sent_rate, '.0f', 9)} {column(runs, lambda r: r.broker_cpu, '.3f', 12)}")


# --- One measured program, or one peer, under a load from a fresh broker ---

def receiver_figures(receiver, convert=int):
    """A receiver's "<name> <value>" lines as a dict; lines whose value does
    not convert are left out."""
    out = {}
    for line in receiver.text.splitlines():
        words = line.split()
        if len(words) >= 2:
            try:
                out[words[0]] = convert(words[1])
            except ValueError:
                pass
    return out


def subscription_line(client_id, qos, topic_filter, client_suffix=b""):
    """The broker log's line of a subscription: the client id (optionally
    followed by a suffix pattern, e.g. the recorder's "-rec-" and four hex
    digits), the QoS and the filter."""
    return re.compile(rb" " + re.escape(client_id.encode()) + client_suffix + b" " + str(qos).encode() + b" "
                      + re.escape(topic_filter.encode()) + rb"\n")


def log_matches(broker, pattern):
    try:
        with open(broker.log, "rb") as f:
            return pattern.search(f.read()) is not None
    except FileNotFoundError:
        return False


def run_receiver_under_load(build, folder, name, argv_of, subscribed, count, rate, timeout, publishers, topics,
                            payload, json=False, grace=10):
    """A fresh broker; the measured program `argv_of(port)` started, ready
    (it prints "ready") and subscribed (`subscribed`, a subscription_line
    pattern, seen in the broker's log); the load; then the program's own end.
    Returns (sent, received, CPU seconds, the Receiver for its figures)."""
    broker = Mosquitto(folder)
    receiver = pubs = None
    try:
        receiver = Receiver(name, argv_of(broker.port))
        receiver.wait_ready()

        def ready():
            receiver.check_running()
            return log_matches(broker, subscribed)
        wait_for(ready, 30, f"the subscription of {name}")
        start = time.monotonic()
        pubs = LoadPublishers(build, broker.port, count, publishers, topics, payload, rate, json=json)
        sent = pubs.wait(timeout)
        received, cpu, _ = receiver.finish(sent, max(start + timeout - time.monotonic(), 1) + grace)
        broker.stop()
        return sent, received, cpu, receiver
    finally:
        if pubs:
            pubs.stop()
        if receiver:
            receiver.kill()
        broker.kill()


class PeerProcess:
    """A peer's process (mosquitto_sub): enough of a receiver for the
    subscription wait."""
    name = "mosquitto_sub"

    def __init__(self, proc):
        self.proc = proc

    def check_running(self):
        if self.proc.poll() is not None:
            raise BenchFailure(f"mosquitto_sub ended with {self.proc.returncode} before the load")


def run_peer_under_load(build, folder, start_peer, client_id, topic_filter, finish, count, rate, timeout, publishers,
                        topics, payload, json=False):
    """A fresh broker; the peer `start_peer(port)` (a Popen subscribing as
    `client_id` at QoS 0 to `topic_filter`); the load; then `finish(proc,
    sent)` waits for the peer and returns its figures. Returns (sent, those
    figures)."""
    broker = Mosquitto(folder)
    pubs = proc = None
    try:
        proc = start_peer(broker.port)
        broker.wait_subscribed(client_id, topic_filter, PeerProcess(proc))
        pubs = LoadPublishers(build, broker.port, count, publishers, topics, payload, rate, json=json)
        sent = pubs.wait(timeout)
        figures = finish(proc, sent)
        broker.stop()
        return sent, figures
    finally:
        if pubs:
            pubs.stop()
        stop(proc)
        broker.kill()


def mosquitto_sub_cpu(build, folder, count, rate, timeout, publishers, topics, payload, json=False):
    """`mosquitto_sub -t '#' -C count > /dev/null` on the load: (sent, its
    CPU seconds). Fails when it ends short."""
    def start(port):
        return subprocess.Popen(["mosquitto_sub", "-i", "bench-sub", "-h", "127.0.0.1", "-p", str(port), "-t", "#",
                                 "-C", str(count), "-W", str(int(timeout))],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def finish(proc, sent):
        status, cpu, _ = reap(proc, timeout + 10, "mosquitto_sub")
        if status != 0:
            raise BenchFailure(f"mosquitto_sub ended with status {status} (fewer than {count} messages)")
        return cpu
    return run_peer_under_load(build, folder, start, "bench-sub", "#", finish, count, rate, timeout, publishers,
                               topics, payload, json)


def mosquitto_sub_lines(build, folder, count, rate, timeout, publishers, topics, payload, json=False):
    """`mosquitto_sub -t 'load/#' | wc -l` on the load: (sent, lines)."""
    def start(port):
        cmd = (f"mosquitto_sub -i bench-sub -h 127.0.0.1 -p {port} -t 'load/#' -C {count} -W {int(timeout)} "
               f"| wc -l")
        return subprocess.Popen(["sh", "-c", cmd], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def finish(proc, sent):
        out, _ = proc.communicate(timeout=timeout + 10)
        if proc.returncode != 0:
            raise BenchFailure(f"mosquitto_sub | wc -l ended with status {proc.returncode}")
        return int(out.strip() or 0)
    return run_peer_under_load(build, folder, start, "bench-sub", "load/#", finish, count, rate, timeout, publishers,
                               topics, payload, json)
