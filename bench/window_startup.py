#!/usr/bin/env python3
"""Wall time from exec to the main window's first frame on the screen.

Starts one virtual X display (Xvfb) for the whole run, then starts
`ombrix` (window mode, as a user starts it) and, as the peer,
`build/release/bench/minimal_window` (a QGuiApplication, a
QQmlApplicationEngine and a Window with one Text, on the same Qt) by turns,
with OMBRIX_REPORT_FIRST_FRAME set: each prints "first frame" once its first
frame has been swapped, and the time from just before the exec to that line
is one run; the program is then stopped. It does so for Qt Quick's OpenGL
backend (the default; Mesa's llvmpipe on the virtual display) and for its
software backend (QT_QUICK_BACKEND=software), one warm-up run and N measured
runs each, and prints the medians, the ratios to the peer and whether each
stays within 1.3 times the peer's. A program that exits, or shows no first
frame within 60 s, fails the run. The main window keeps its preferences and
database in a home of its own for the run (made by the warm-up run, as on a
machine where Ombrix ran before).

With --compare BUILD, the ombrix of another build folder (say, one from
before a change, its libraries in BUILD/app and BUILD/bin) starts by turns
with the two, so that a change is judged under one machine load.

    bench/window_startup.py [--runs N] [--build build/release] [--compare BUILD]
"""
import argparse
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TARGET_RATIO = 1.3
TIMEOUT_S = 60.0


class BenchFailure(Exception):
    pass


def start_display():
    """An Xvfb of its own; returns the process and its display name. Its
    screen is the minimal window's size, which the main window takes too (it
    fills the screen up to 1920×1080)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 30
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(read_end, 16) if ready else b""
        if not chunk:
            xvfb.kill()
            raise BenchFailure("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def first_frame_ms(argv, env, extra_env=None):
    """Starts argv, waits for its "first frame" line, stops it; milliseconds."""
    errors = tempfile.TemporaryFile()
    if extra_env:
        env = dict(env, **extra_env)
    start = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=errors)
    try:
        fd = proc.stdout.fileno()
        seen = b""
        while b"first frame\n" not in seen:
            left = TIMEOUT_S - (time.perf_counter() - start)
            ready, _, _ = select.select([fd], [], [], max(0.0, left))
            if not ready:
                raise BenchFailure(f"{os.path.basename(argv[0])} showed no first frame within {TIMEOUT_S:.0f} s")
            chunk = os.read(fd, 4096)
            if not chunk:
                code = proc.wait()
                errors.seek(0)
                said = errors.read().decode(errors="replace").strip().splitlines()[-5:]
                raise BenchFailure(f"{os.path.basename(argv[0])} exited with {code} before its first frame"
                                   + (": " + " / ".join(said) if said else ""))
            seen += chunk
        elapsed = (time.perf_counter() - start) * 1000.0
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        proc.stdout.close()
        errors.close()
    return elapsed


def measure(programs, env, runs):
    """Runs the programs by turns, one warm-up each; the times per program."""
    times = {name: [] for name in programs}
    for name, (argv, extra_env) in programs.items():
        first_frame_ms(argv, env, extra_env)
    for _ in range(runs):
        for name, (argv, extra_env) in programs.items():
            times[name].append(first_frame_ms(argv, env, extra_env))
    return times


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--build", default=os.path.join(here, "..", "build", "release"))
    ap.add_argument("--compare", default=None, help="another build folder whose ombrix starts by turns with ours")
    args = ap.parse_args()
    ombrix = os.path.join(args.build, "bin", "ombrix")
    peer = os.path.join(args.build, "bench", "minimal_window")
    other = os.path.join(args.compare, "bin", "ombrix") if args.compare else None
    for path in (ombrix, peer) + ((other,) if other else ()):
        if not os.access(path, os.X_OK):
            print(f"window_startup: {path} is not built", file=sys.stderr)
            return 1
    if not shutil.which("Xvfb"):
        print("window_startup: Xvfb is missing (scripts/screenshot installs it)", file=sys.stderr)
        return 1
    programs = {"ombrix": ([ombrix], None), "minimal_window": ([peer], None)}
    if other:
        # Its libraries from its own folder, before those its files name.
        folders = [os.path.join(args.compare, "app"), os.path.join(args.compare, "bin")]
        programs["ombrix (--compare)"] = ([other], {"LD_LIBRARY_PATH": os.pathsep.join(folders)})
    load_before = os.getloadavg()[0]
    xvfb = None
    try:
        with tempfile.TemporaryDirectory() as folder:
            xvfb, display = start_display()
            home = os.path.join(folder, "home")
            os.makedirs(home)
            env = {k: v for k, v in os.environ.items()
                   if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_QUICK_BACKEND", "QSG_RHI_BACKEND")}
            env.update({"DISPLAY": display, "QT_QPA_PLATFORM": "xcb", "OMBRIX_REPORT_FIRST_FRAME": "1",
                        "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                        "XDG_DATA_HOME": os.path.join(home, ".local", "share")})
            results = {}
            for backend in ("opengl", "software"):
                backend_env = dict(env)
                if backend == "software":
                    backend_env["QT_QUICK_BACKEND"] = "software"
                results[backend] = measure(programs, backend_env, args.runs)
    except BenchFailure as failure:
        print(f"window_startup: FAILED: {failure}; no figures are reported", file=sys.stderr)
        return 1
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
    # Other work on the machine slows both sides; a figure taken under a
    # high load is worth repeating.
    print(f"machine load (1 min average): {load_before:.2f} before, {os.getloadavg()[0]:.2f} after")
    for backend, times in results.items():
        print(f"{backend} backend, exec to first frame swapped, {args.runs} runs each:")
        medians = {}
        for name, values in times.items():
            medians[name] = statistics.median(values)
            print(f"  {name:18} median {medians[name]:7.1f} ms  (min {min(values):7.1f}, max {max(values):7.1f})")
        for name in medians:
            if name == "minimal_window":
                continue
            ratio = medians[name] / medians["minimal_window"]
            verdict = "met" if ratio <= TARGET_RATIO else "MISSED"
            print(f"  ratio {name} / minimal_window: {ratio:.2f} (target <= {TARGET_RATIO}: {verdict})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
