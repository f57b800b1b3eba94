"""A virtual X display of its own for the window benchmarks."""
import os
import select
import subprocess
import time


def start_display(failure=RuntimeError):
    """An Xvfb of its own at 1280×800 (the main window takes the screen's
    size up to 1920×1080); returns the process and its display name. Raises
    `failure` when Xvfb does not start within 30 s."""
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
            os.close(read_end)
            raise failure("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()
