#!/usr/bin/env python3
"""Clicks N times where the mouse is and measures what each click costs the
program PID: from the button's release until its processor time stops
growing, the wall time and the processor time of all its threads (threads
that end keep what they had at their last sample, taken every 0.5 ms). The
growth has stopped at the first pause of GAP s: a drawing pumps events every
few milliseconds, and what comes after such a pause is a timer of the
toolkit's (the press starts one of about 0.2 s), not the drawing. Used by
window_draw.sh; prints one line per click and the medians.

  window_draw_clicks.py PID N [GAP]
"""
import ctypes
import os
import statistics
import sys
import time

pid, runs = int(sys.argv[1]), int(sys.argv[2])
gap = float(sys.argv[3]) if len(sys.argv) > 3 else 0.05
task_dir = f"/proc/{pid}/task"

# The click through the X test extension from this process: no program is
# started between the clock and the click.
x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")


def runtimes():
    """Nanoseconds each live thread of the program has run."""
    out = {}
    for tid in os.listdir(task_dir):
        try:
            with open(f"{task_dir}/{tid}/schedstat") as f:
                out[tid] = int(f.read().split()[0])
        except OSError:
            pass  # the thread ended meanwhile
    return out


walls, cpus = [], []
for run in range(runs):
    time.sleep(0.5)
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    x11.XSync(display, 0)
    time.sleep(0.1)  # a press as long as a person's
    last = runtimes()
    # The button acts on the release.
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XFlush(display)
    clicked = time.monotonic()
    used = 0
    last_growth = clicked
    while time.monotonic() - last_growth < gap:
        time.sleep(0.0005)
        now = runtimes()
        grown = sum(ns - last.get(tid, 0) for tid, ns in now.items())
        last = now
        if grown > 0:
            used += grown
            last_growth = time.monotonic()
    walls.append(last_growth - clicked)
    cpus.append(used / 1e9)
    print(f"click {run + 1}: wall {walls[-1]:.4f} s, processor {cpus[-1]:.4f} s", flush=True)
print(f"median of {runs}: wall {statistics.median(walls):.4f} s, processor {statistics.median(cpus):.4f} s")
