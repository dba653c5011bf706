#!/usr/bin/env python3
"""Velmar's presents per second against the exact rate of the display's mode.

Under a private Xvfb (1280 x 1024) with RandR modes of exact rational rates, the
program runs through 59.94 Hz (60000/1001), a faster 75.47 Hz (8487500/112463),
back, a slower 50 Hz and back, switched while it runs. In each mode, after half
a second of settling, the frames seen from outside (X damage reports on its
window) over --seconds give the rate as the least-squares slope of the frame
times over their refresh numbers, so neither a frame seen late nor a missed
refresh moves it. Prints the medians of --runs runs: the rate, its error against
the exact one in per cent (target: within 0.1 %), and the longest gap between
frames from the switch on.

Usage: bench/refresh_bench.py [--build build] [--runs 3] [--seconds 5]
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache of run_bench beside the sources
from run_bench import expect, lines_of, start_xvfb  # noqa: E402

# name, mode line (dot clock in MHz and the timings), exact rate
MODES = {
    "ntsc": ("108 1280 1328 1440 1716 1024 1025 1028 1050", (60000, 1001)),
    "odd": ("135.8 1280 1296 1440 1688 1024 1025 1028 1066", (8487500, 112463)),
    "fifty": ("90 1280 1328 1440 1500 1024 1025 1028 1200", (50, 1)),
}
SEQUENCE = ["ntsc", "odd", "ntsc", "fifty", "ntsc"]


def presents_per_second(times):
    """The slope fit: refresh numbers for each frame, then 1e9 / least-squares slope."""
    t = [x - times[0] for x in times]
    gaps = sorted(t[i] - t[i - 1] for i in range(1, len(t)))
    period = gaps[len(gaps) // 2]
    k = [0]

    def fit(upto):
        sk = sum(k[:upto])
        st = sum(t[:upto])
        skk = sum(r * r for r in k[:upto])
        skt = sum(k[i] * t[i] for i in range(upto))
        return (upto * skt - sk * st) / (upto * skk - sk * sk)

    for i in range(1, len(t)):
        # A frame is never early, only late: it takes the last refresh at or before
        # it on the grid through the least late of the twenty frames before it.
        low = min(t[j] - period * k[j] for j in range(max(0, i - 20), i))
        step = int((t[i] - low) / period - k[i - 1] + 0.15)
        k.append(k[i - 1] + max(step, 1))
        if i % 20 == 0:
            period = fit(i + 1)
    return 1e9 / fit(len(t)), len(t), k[-1] + 1


def xrandr(*arguments):
    subprocess.run(["xrandr", *arguments], check=True)


def one_run(velmar, counter, seconds):
    """Per phase of SEQUENCE: (name, rate, frames, refreshes, longest gap in ns)."""
    watch = subprocess.Popen([counter, "--each"], stdout=subprocess.PIPE, text=True)
    events = lines_of(watch)
    expect(events, "ready")
    xrandr("--output", "screen", "--mode", SEQUENCE[0])
    program = subprocess.Popen([velmar], stderr=subprocess.DEVNULL)
    results = []
    try:
        expect(events, "first")
        current = SEQUENCE[0]
        for mode in SEQUENCE:
            switched = time.monotonic_ns()
            if mode != current:
                xrandr("--output", "screen", "--mode", mode)
            time.sleep(0.5)
            watch.send_signal(signal.SIGUSR1)
            time.sleep(seconds)
            watch.send_signal(signal.SIGUSR1)
            # Frames from the switch on; those after the first mark are measured.
            frames, measured, marks = [], [], 0
            while marks < 2:
                line = events.get(timeout=10)
                if line[0] == "count":
                    marks += 1
                elif line[0] == "frame" and int(line[1]) >= switched:
                    frames.append(int(line[1]))
                    if marks == 1:
                        measured.append(int(line[1]))
            rate, count, refreshes = presents_per_second(measured)
            longest = max(b - a for a, b in zip(frames, frames[1:]))
            results.append((f"{current} -> {mode}", mode, rate, count, refreshes, longest))
            current = mode
    finally:
        program.send_signal(signal.SIGTERM)
        program.wait(timeout=10)
        watch.send_signal(signal.SIGTERM)
        watch.wait(timeout=10)
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=5.0)
    args = parser.parse_args()
    b = os.path.abspath(args.build)
    xvfb = start_xvfb()  # no reset: the modes outlive each client
    runs = []
    try:
        for name, (line, _) in MODES.items():
            xrandr("--newmode", name, *line.split())
            xrandr("--addmode", "screen", name)
        for run in range(args.runs):
            runs.append(one_run(f"{b}/velmar", f"{b}/bench/damage_counter", args.seconds))
            print(f"run {run + 1} of {args.runs} done", file=sys.stderr)
    finally:
        xvfb.terminate()
        xvfb.wait()

    print(f"Medians of {args.runs} runs under Xvfb (1280x1024, no window manager), {args.seconds:g} s per mode; "
          "frames counted from X damage reports.")
    print("| switch | exact rate | presents/s | error % | frames | refreshes | longest gap ms |")
    print("|---|---|---|---|---|---|---|")
    worst = 0.0
    for i, mode in enumerate(SEQUENCE):
        num, den = MODES[mode][1]
        exact = num / den
        rates = [r[i][2] for r in runs]
        errors = [(rate - exact) / exact * 100 for rate in rates]
        worst = max(worst, max(abs(e) for e in errors))
        print(f"| {runs[0][i][0]} | {num}/{den} = {exact:.4f} Hz | {statistics.median(rates):.4f} | "
              f"{statistics.median(errors):+.3f} | {statistics.median(r[i][3] for r in runs):.0f} | "
              f"{statistics.median(r[i][4] for r in runs):.0f} | "
              f"{statistics.median(r[i][5] for r in runs) / 1e6:.1f} |")
    print(f"Largest error of any run: {worst:.3f} % (target: 0.1 %)")


if __name__ == "__main__":
    main()
