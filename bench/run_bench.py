#!/usr/bin/env python3
"""Velmar against its peers, interleaved in one run under a private Xvfb.

For each program: frames per second with vsync and their frame-to-frame spread
(counted from outside, by X damage reports on its window), CPU while paced
(program + X server), time from exec to the first frame on the X server, frames
per second and CPU per frame with vsync off, and peak resident memory. Prints
medians of --runs runs and each figure's ratio to the best peer.

With --wayland, instead: Velmar against a minimal wl_shm peer as clients of
Weston (headless backend, pixman renderer): CPU while paced and peak resident
memory, medians of --runs interleaved runs, and the libraries each maps.

Usage: bench/run_bench.py [--build build] [--runs 5] [--wayland]
"""
import argparse
import os
import shutil
import tempfile
import queue
import signal
import statistics
import subprocess
import sys
import threading
import time

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def peak_rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def start_xvfb():
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            sys.exit("Xvfb did not start")
        number += chunk
    os.close(read)
    os.environ["DISPLAY"] = ":" + number.decode().strip()
    return xvfb


def lines_of(process):
    q = queue.Queue()
    threading.Thread(target=lambda: [q.put(l.split()) for l in process.stdout], daemon=True).start()
    return q


def expect(q, word, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            line = q.get(timeout=max(0.01, deadline - time.monotonic()))
        except queue.Empty:
            break
        if line and line[0] == word:
            return line
    raise RuntimeError(f"no '{word}' from the frame counter")


def measure(command, counter, xvfb, paced):
    watch = subprocess.Popen([counter], stdout=subprocess.PIPE, text=True)
    events = lines_of(watch)
    expect(events, "ready")
    started = time.monotonic_ns()
    program = subprocess.Popen(command, stdout=subprocess.PIPE, text=True, stderr=subprocess.DEVNULL)
    try:
        try:
            first = int(expect(events, "first")[1])
        except RuntimeError:
            raise RuntimeError(f"{' '.join(command)}: no frame reached the X server")
        time.sleep(1.0)
        watch.send_signal(signal.SIGUSR1)
        _, c0, t0, _, _ = expect(events, "count")
        p0, x0 = cpu_seconds(program.pid), cpu_seconds(xvfb.pid)
        time.sleep(4.0 if paced else 3.0)
        watch.send_signal(signal.SIGUSR1)
        _, c1, t1, spread, mean_us = expect(events, "count")
        p1, x1 = cpu_seconds(program.pid), cpu_seconds(xvfb.pid)
        rss = peak_rss_mib(program.pid)
    finally:
        program.send_signal(signal.SIGTERM)
        own = program.communicate(timeout=10)[0]
        watch.send_signal(signal.SIGTERM)
        total = int(expect(events, "total")[1])
        watch.wait()
    seconds = (int(t1) - int(t0)) / 1e9
    frames = int(c1) - int(c0)
    own_frames = next((int(l.split()[1]) for l in own.splitlines() if l.startswith("frames ")), None)
    return {
        # From the mean interval between frames: no quantisation to whole frames.
        "fps": 1e6 / float(mean_us) if float(mean_us) > 0 else frames / seconds,
        "spread_ms": float(spread) / 1000,
        "cpu": 100 * (p1 - p0) / seconds,
        "xcpu": 100 * (x1 - x0) / seconds,
        "ms_per_frame": 1000 * ((p1 - p0) + (x1 - x0)) / max(frames, 1),
        "first_ms": (first - started) / 1e6,
        "rss": rss,
        "counted": total,
        "own": own_frames,
    }


def libraries_mapped(pid):
    with open(f"/proc/{pid}/maps") as f:
        return len({line.split()[-1] for line in f if ".so" in line.split()[-1]})


def start_weston(run_dir):
    weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--use-pixman", "--width=1024",
                               "--height=768", "--socket=velmar-bench", "--idle-time=0"],
                              env={**os.environ, "XDG_RUNTIME_DIR": run_dir}, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    socket = os.path.join(run_dir, "velmar-bench")
    for _ in range(200):
        if os.path.exists(socket):
            time.sleep(0.3)  # its shell up
            return weston
        time.sleep(0.05)
    weston.kill()
    sys.exit("Weston did not start")


def measure_wayland(command, run_dir, weston):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env.update(XDG_RUNTIME_DIR=run_dir, WAYLAND_DISPLAY="velmar-bench")
    program = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, text=True, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.0)
        p0, w0, t0 = cpu_seconds(program.pid), cpu_seconds(weston.pid), time.monotonic()
        time.sleep(4.0)
        p1, w1, t1 = cpu_seconds(program.pid), cpu_seconds(weston.pid), time.monotonic()
        rss = peak_rss_mib(program.pid)
        libraries = libraries_mapped(program.pid)
    finally:
        program.send_signal(signal.SIGTERM)
        program.communicate(timeout=10)
    return {"cpu": 100 * (p1 - p0) / (t1 - t0), "wcpu": 100 * (w1 - w0) / (t1 - t0), "rss": rss,
            "libraries": libraries}


def wayland_main(b, runs):
    programs = {"velmar": [f"{b}/velmar"], "wl_shm peer": [f"{b}/bench/peer_wl_shm"]}
    run_dir = tempfile.mkdtemp()
    os.chmod(run_dir, 0o700)
    weston = start_weston(run_dir)
    results = {name: [] for name in programs}
    try:
        for run in range(runs):
            for name, command in programs.items():
                results[name].append(measure_wayland(command, run_dir, weston))
            print(f"run {run + 1} of {runs} done", file=sys.stderr)
    finally:
        weston.terminate()
        weston.wait()
        shutil.rmtree(run_dir, ignore_errors=True)

    def med(name, key):
        return statistics.median(r[key] for r in results[name])

    print(f"Medians of {runs} interleaved runs as clients of Weston (headless, pixman, 1024x768), 4 s each.")
    print("| program | cpu % paced | Weston cpu % | peak rss MiB | libraries mapped |")
    print("|---|---|---|---|---|")
    for name in programs:
        print(f"| {name} | {med(name, 'cpu'):.2f} | {med(name, 'wcpu'):.2f} | {med(name, 'rss'):.1f} | "
              f"{med(name, 'libraries'):.0f} |")
    peer = "wl_shm peer"
    print(f"\nvelmar / peer: cpu {med('velmar', 'cpu') / max(med(peer, 'cpu'), 1e-9):.2f}×, "
          f"peak memory {med('velmar', 'rss') / med(peer, 'rss'):.2f}×")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", default="", help="comma-separated peers to measure beside velmar")
    parser.add_argument("--wayland", action="store_true", help="Velmar and a wl_shm peer under Weston instead")
    args = parser.parse_args()
    b = os.path.abspath(args.build)
    if args.wayland:
        wayland_main(b, args.runs)
        return
    programs = {
        "velmar": ([f"{b}/velmar"], [f"{b}/bench/velmar_no_vsync"]),
        "sdl renderer": ([f"{b}/bench/peer_sdl_renderer"], [f"{b}/bench/peer_sdl_renderer", "--no-vsync"]),
        "glfw + gl": ([f"{b}/bench/peer_glfw"], [f"{b}/bench/peer_glfw", "--no-vsync"]),
        "sdl surface": ([f"{b}/bench/peer_sdl_surface"], [f"{b}/bench/peer_sdl_surface", "--no-vsync"]),
        "raw mit-shm": ([f"{b}/bench/peer_xshm"], [f"{b}/bench/peer_xshm", "--no-vsync"]),
    }
    if args.only:
        wanted = {"velmar", *args.only.split(",")}
        programs = {n: c for n, c in programs.items() if n in wanted}
    counter = f"{b}/bench/damage_counter"
    xvfb = start_xvfb()
    results = {name: {"paced": [], "unpaced": []} for name in programs}
    try:
        for run in range(args.runs):
            for name, (paced, unpaced) in programs.items():
                results[name]["paced"].append(measure(paced, counter, xvfb, True))
                results[name]["unpaced"].append(measure(unpaced, counter, xvfb, False))
            print(f"run {run + 1} of {args.runs} done", file=sys.stderr)
    finally:
        xvfb.terminate()
        xvfb.wait()

    def med(name, kind, key):
        return statistics.median(r[key] for r in results[name][kind])

    columns = [
        ("fps vsync", "paced", "fps", "{:.2f}", None),
        ("spread ms", "paced", "spread_ms", "{:.3f}", min),
        ("cpu % paced (prog+X)", "paced", None, "{:.2f}", min),
        ("first frame ms", "paced", "first_ms", "{:.1f}", min),
        ("fps no vsync", "unpaced", "fps", "{:.0f}", max),
        ("cpu ms/frame no vsync", "unpaced", "ms_per_frame", "{:.3f}", min),
        ("peak rss MiB", "paced", "rss", "{:.1f}", min),
    ]

    def value(name, column):
        _, kind, key, _, _ = column
        if key is None:
            return med(name, kind, "cpu") + med(name, kind, "xcpu")
        return med(name, kind, key)

    peers = [n for n in programs if n != "velmar"]
    print(f"Medians of {args.runs} interleaved runs under Xvfb (1280x1024, no window manager); "
          "frames counted from X damage reports.")
    print("| program | " + " | ".join(c[0] for c in columns) + " |")
    print("|---" * (len(columns) + 1) + "|")
    for name in programs:
        cells = []
        for column in columns:
            v = value(name, column)
            text = column[3].format(v)
            if name == "velmar" and column[4] is not None:
                # Pacing figures compare with the peers that are paced at all.
                rivals = [p for p in peers if column[1] == "unpaced" or abs(value(p, columns[0]) - 60) < 1.5]
                best = column[4](value(p, column) for p in rivals)
                text += f" ({v / best:.2f}× best peer)" if best else ""
            cells.append(text)
        print(f"| {name} | " + " | ".join(cells) + " |")
    cpu_parts = {n: (med(n, "paced", "cpu"), med(n, "paced", "xcpu")) for n in programs}
    print()
    print("CPU while paced, program + X server: " +
          "; ".join(f"{n} {p:.2f} % + {x:.2f} %" for n, (p, x) in cpu_parts.items()))
    check = results["sdl surface"]["paced"][-1]
    print(f"Frame count check (sdl surface, whole life): damage reports {check['counted']}, "
          f"its own count {check['own']}")


if __name__ == "__main__":
    main()
