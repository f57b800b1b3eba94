"""What the intake benchmarks share: a mosquitto on a free loopback port, the
receivers they measure and the checks that make a run count.

A receiver counts only what it really took in: mosquitto_sub prints one line
per message, counted on its standard output through a pipe; our receiver
prints "received <n> messages" itself. A run fails (BenchFailure, naming the
receiver) on a non-zero exit, a signal, a missing count, a short count or a
timeout, and its figures are never reported.
"""
import os
import select
import socket
import subprocess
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


def reap(proc, timeout, what):
    """Waits at most `timeout` s for a process started by Popen and reaps it
    here, for its resource usage: (wait status, CPU seconds, time reaped).
    Kills it and raises BenchFailure when it does not end in time."""
    end = time.monotonic() + timeout
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid == proc.pid:
            reaped = time.monotonic()
            proc.returncode = os.waitstatus_to_exitcode(status)
            return status, usage.ru_utime + usage.ru_stime, reaped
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

    def __init__(self, folder):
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
                    f"log_dest file {self.log}\nlog_type error\nlog_type warning\nlog_type subscribe\n")
        self.proc = subprocess.Popen(["mosquitto", "-c", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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


def describe_status_code(code):
    return f"was killed by signal {-code}" if code < 0 else f"exited with status {code}"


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


class _Output(threading.Thread):
    """Reads a pipe to its end in chunks: counts its lines and keeps at most
    the first `keep` bytes (never the whole output of a receiver that prints
    one line per message)."""

    def __init__(self, pipe, keep):
        super().__init__(daemon=True)
        self.pipe = pipe
        self.keep = keep
        self.lines = 0
        self.kept = b""
        self.changed = threading.Event()

    def run(self):
        fd = self.pipe.fileno()
        while True:
            chunk = os.read(fd, 1 << 16)
            if not chunk:
                break
            self.lines += chunk.count(b"\n")
            if len(self.kept) < self.keep:
                self.kept += chunk[:self.keep - len(self.kept)]
                self.changed.set()
        self.pipe.close()
        self.changed.set()


class Receiver:
    """One measured receiver process. `counts_lines`: its count is the number
    of lines it prints (mosquitto_sub); otherwise it prints
    "received <n> messages" itself (bench/mqtt_receiver)."""

    def __init__(self, name, argv, counts_lines):
        self.name = name
        self.counts_lines = counts_lines
        # Standard error goes where a terminal user would not see it either;
        # the receiver still formats and writes every line it has by default.
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._output = _Output(self.proc.stdout, 4096 if counts_lines else 1 << 16)
        self._output.start()

    def check_running(self):
        if self.proc.poll() is not None:
            self._wait_output(2)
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

    def _wait_output(self, timeout):
        self._output.join(timeout)

    def _output_tail(self):
        text = self._output.kept.decode(errors="replace").strip()
        if self.counts_lines or not text:
            return ""
        return ": " + " | ".join(text.splitlines()[-3:])

    def finish(self, expected, timeout):
        """Waits for the receiver to end by itself; returns
        (received, CPU seconds, time it ended). Fails on a timeout, a
        non-zero exit, a missing count or fewer than `expected` messages."""
        end = time.monotonic() + timeout
        self._output.join(timeout)
        if self._output.is_alive():
            stop(self.proc)
            raise BenchFailure(f"{self.name} did not end within {timeout:.0f} s"
                               + (f" ({self._output.lines} messages so far)" if self.counts_lines else ""))
        status, cpu, ended = reap(self.proc, max(end - time.monotonic(), 5), self.name)
        if status != 0:
            timed_out = self.counts_lines and os.WIFEXITED(status) and os.WEXITSTATUS(status) == MOSQUITTO_SUB_TIMED_OUT
            raise BenchFailure(f"{self.name} {describe_status(status)}"
                               + (f" (timed out with {self._output.lines} messages)" if timed_out else "")
                               + self._output_tail())
        if self.counts_lines:
            received = self._output.lines
        else:
            received = None
            for line in self._output.kept.decode(errors="replace").splitlines():
                words = line.split()
                if len(words) > 1 and words[0] == "received" and words[1].isdigit():
                    received = int(words[1])
            if received is None:
                raise BenchFailure(f"{self.name} printed no count" + self._output_tail())
        if received < expected:
            raise BenchFailure(f"{self.name} received {received} of {expected} messages")
        if self.counts_lines and received > expected:
            # -C ends it at the count: more lines than that are no messages.
            raise BenchFailure(f"{self.name} printed {received} lines for {expected} messages")
        return received, cpu, ended

    def kill(self):
        stop(self.proc)
        self._output.join(5)


def per_message_us(cpu, received):
    return cpu / received * 1e6
