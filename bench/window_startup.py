#!/usr/bin/env python3
"""Wall time from exec to the main window's first frame on the screen, and
to its screens.

Starts one virtual X display (Xvfb) for the whole run, then starts
`ombrix` (window mode, as a user starts it) and, as the peer,
`build/release/bench/minimal_window` (a QGuiApplication, a
QQmlApplicationEngine and a Window with one Text, on the same Qt) by turns,
with OMBRIX_REPORT_FIRST_FRAME set: each prints "first frame" once its first
frame has been swapped, and the time from just before the exec to that line
is one run. The main window's first frame shows its chrome; it prints
"screens ready" once the first frame with its main page has been swapped,
and the time to that line is its second figure (a build whose first frame
already shows the whole page never prints it: its first frame is then also
its screens' time, which the warm-up run finds out by waiting up to 5 s for
the line). The program is then stopped. It does so for Qt Quick's OpenGL
backend (the default; Mesa's llvmpipe on the virtual display) and for its
software backend (QT_QUICK_BACKEND=software), one warm-up run and N measured
runs each, and prints the medians, the ratios of the first frames to the
peer's and whether each stays within 1.3 times the peer's. A program that
exits, or shows no first frame (or announced screens) within 60 s, fails
the run. The main window keeps its preferences and database in a home of
its own for the run (made by the warm-up run, as on a machine where Ombrix
ran before).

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

from virtual_display import start_display

TARGET_RATIO = 1.3
TIMEOUT_S = 60.0


class BenchFailure(Exception):
    pass


def start_times_ms(argv, env, extra_env=None, screens_wait=None):
    """Starts argv, waits for its "first frame" line and for its "screens
    ready" line, then stops it: screens_wait None waits for the screens as
    long as for the frame, 0 not at all, else that many seconds after the
    frame. Milliseconds to the first frame and to the screens (None when not
    waited for or not seen in time)."""
    errors = tempfile.TemporaryFile()
    if extra_env:
        env = dict(env, **extra_env)
    start = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=errors)
    first = screens = None
    try:
        fd = proc.stdout.fileno()
        seen = b""
        while first is None or (screens is None and screens_wait != 0):
            elapsed = time.perf_counter() - start
            left = TIMEOUT_S - elapsed
            if first is not None and screens_wait is not None:
                left = first / 1000.0 + screens_wait - elapsed
                if left <= 0:
                    break
            ready, _, _ = select.select([fd], [], [], max(0.0, left))
            if not ready:
                if first is not None and screens_wait is not None:
                    break
                what = "first frame" if first is None else "screens"
                raise BenchFailure(f"{os.path.basename(argv[0])} showed no {what} within {TIMEOUT_S:.0f} s")
            chunk = os.read(fd, 4096)
            now = (time.perf_counter() - start) * 1000.0
            if not chunk:
                code = proc.wait()
                errors.seek(0)
                said = errors.read().decode(errors="replace").strip().splitlines()[-5:]
                raise BenchFailure(f"{os.path.basename(argv[0])} exited with {code} before its "
                                   + ("first frame" if first is None else "screens")
                                   + (": " + " / ".join(said) if said else ""))
            seen += chunk
            if first is None and b"first frame\n" in seen:
                first = now
            if screens is None and b"screens ready\n" in seen:
                screens = now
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
    return first, screens


def measure(programs, env, runs):
    """Runs the programs by turns, one warm-up each. Per program the times to
    the first frame and to the screens (the latter None for the peer, and
    for a build that shows its screens in its first frame)."""
    screens_wait = {}
    for name, (argv, extra_env, main_window) in programs.items():
        _, screens = start_times_ms(argv, env, extra_env, 5.0 if main_window else 0)
        # None: waits for the screens as for the first frame.
        screens_wait[name] = None if screens is not None else 0
    times = {name: ([], [] if screens_wait[name] is None else None) for name in programs}
    for _ in range(runs):
        for name, (argv, extra_env, _) in programs.items():
            first, screens = start_times_ms(argv, env, extra_env, screens_wait[name])
            times[name][0].append(first)
            if times[name][1] is not None:
                times[name][1].append(screens)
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
    programs = {"ombrix": ([ombrix], None, True), "minimal_window": ([peer], None, False)}
    if other:
        # Its libraries from its own folder, before those its files name.
        folders = [os.path.join(args.compare, "app"), os.path.join(args.compare, "bin")]
        programs["ombrix (--compare)"] = ([other], {"LD_LIBRARY_PATH": os.pathsep.join(folders)}, True)
    load_before = os.getloadavg()[0]
    xvfb = None
    try:
        with tempfile.TemporaryDirectory() as folder:
            xvfb, display = start_display(BenchFailure)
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
        print(f"{backend} backend, {args.runs} runs each:")
        medians = {}
        print("  exec to first frame swapped:")
        for name, (firsts, _) in times.items():
            medians[name] = statistics.median(firsts)
            print(f"    {name:18} median {medians[name]:7.1f} ms  (min {min(firsts):7.1f}, max {max(firsts):7.1f})")
        print("  exec to the main window's screens shown (its first frame where it shows them at once):")
        for name, (firsts, screens) in times.items():
            if not programs[name][2]:
                continue
            values = screens if screens is not None else firsts
            note = "" if screens is not None else "  (= its first frame)"
            print(f"    {name:18} median {statistics.median(values):7.1f} ms  (min {min(values):7.1f}, "
                  f"max {max(values):7.1f}){note}")
        for name in medians:
            if name == "minimal_window":
                continue
            ratio = medians[name] / medians["minimal_window"]
            verdict = "met" if ratio <= TARGET_RATIO else "MISSED"
            print(f"  ratio of first frames {name} / minimal_window: {ratio:.2f} (target <= {TARGET_RATIO}: {verdict})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
