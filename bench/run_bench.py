#!/usr/bin/env python3
"""Velmar against its peers, interleaved in one run under a private Xvfb.

For each program: frames per second with vsync and their frame-to-frame spread
(counted from outside, by X damage reports on its window), CPU while paced
(program + X server), time from exec to the first frame on the X server, frames
per second and CPU per frame with vsync off, peak resident memory, the shared
libraries it maps and the X connections it holds. Each program is started
through exec_stamp, so its first frame is timed from its exec. Prints medians
of --runs runs and each figure's ratio to the best peer; then Velmar against the
minimal Xlib and XCB peers (the visible job only), and Velmar's way to its first
frame in steps.

With --wayland, instead: Velmar against a minimal wl_shm peer as clients of
Weston (headless backend, pixman renderer): CPU while paced and peak resident
memory, medians of --runs interleaved runs, and the libraries each maps.

Usage: bench/run_bench.py [--build build] [--runs 5] [--before OLD_VELMAR] [--wayland]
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

def cpu_seconds(pid):
    """Time on a CPU, every thread of the process, from the scheduler's nanosecond count."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total / 1e9


def peak_rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def libraries_mapped(pid):
    with open(f"/proc/{pid}/maps") as f:
        return len({line.split()[-1] for line in f if ".so" in line.split()[-1]})


def sockets_held(pid):
    """Socket descriptors: the X connections of a program that opens no other socket."""
    count = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            count += os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:")
        except OSError:
            pass
    return count


def start_xvfb(*options, wrapper=()):
    """Xvfb without a reset between clients, so modes and the first client's costs do not come again.
    `wrapper` runs it under another program (valgrind), which must keep its process id."""
    read, write = os.pipe()
    xvfb = subprocess.Popen([*wrapper, "Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                             "-noreset", *options], pass_fds=(write,), stderr=subprocess.DEVNULL)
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


def launch(stamp, command):
    """Starts `command` through exec_stamp: the process, and the moment of its exec
    (CLOCK_MONOTONIC ns, the clock the frame counter reports on)."""
    read, write = os.pipe()
    program = subprocess.Popen([stamp, str(write), *command], stdout=subprocess.PIPE, text=True,
                               stderr=subprocess.DEVNULL, pass_fds=(write,))
    os.close(write)
    with os.fdopen(read) as f:
        started = int(f.readline() or 0)
    return program, started


def measure(command, counter, xvfb, paced, stamp):
    watch = subprocess.Popen([counter], stdout=subprocess.PIPE, text=True)
    events = lines_of(watch)
    expect(events, "ready")
    program, started = launch(stamp, command)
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
        libraries = libraries_mapped(program.pid)
        connections = sockets_held(program.pid)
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
        "libraries": libraries,
        "connections": connections,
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
    parser.add_argument("--before", default="", help="an older velmar build to measure beside this one")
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
        "minimal xlib": ([f"{b}/bench/peer_xlib"], [f"{b}/bench/peer_xlib", "--no-vsync"]),
        "minimal xcb": ([f"{b}/bench/peer_xcb"], [f"{b}/bench/peer_xcb", "--no-vsync"]),
    }
    if args.before:
        programs["velmar before"] = ([args.before], [args.before])
    if args.only:
        wanted = {"velmar", "velmar before", "minimal xlib", "minimal xcb", *args.only.split(",")}
        programs = {n: c for n, c in programs.items() if n in wanted}
    counter = f"{b}/bench/damage_counter"
    stamp = f"{b}/bench/exec_stamp"
    xvfb = start_xvfb()
    results = {name: {"paced": [], "unpaced": []} for name in programs}
    try:
        for run in range(args.runs):
            for name, (paced, unpaced) in programs.items():
                results[name]["paced"].append(measure(paced, counter, xvfb, True, stamp))
                results[name]["unpaced"].append(measure(unpaced, counter, xvfb, False, stamp))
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
        ("libraries", "paced", "libraries", "{:.0f}", None),
        ("X connections", "paced", "connections", "{:.0f}", None),
    ]

    def value(name, column):
        _, kind, key, _, _ = column
        if key is None:
            return med(name, kind, "cpu") + med(name, kind, "xcpu")
        return med(name, kind, key)

    peers = [n for n in programs if n not in ("velmar", "velmar before")]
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
    if "sdl surface" in results:
        check = results["sdl surface"]["paced"][-1]
        print(f"Frame count check (sdl surface, whole life): damage reports {check['counted']}, "
              f"its own count {check['own']}")
    print()
    for floor in ("minimal xlib", "minimal xcb"):
        print(f"Velmar against {floor} (the visible job: open, create borderless with a blank cursor, map and "
              f"wait for it, fill, sync; then paced fills; timed from exec): first frame "
              f"{med('velmar', 'paced', 'first_ms'):.2f} ms against {med(floor, 'paced', 'first_ms'):.2f} ms "
              f"({med('velmar', 'paced', 'first_ms') / med(floor, 'paced', 'first_ms'):.2f}×); paced CPU, program + X "
              f"server, {value('velmar', columns[2]):.2f} % against {value(floor, columns[2]):.2f} % "
              f"({value('velmar', columns[2]) / value(floor, columns[2]):.2f}×); peak memory "
              f"{med('velmar', 'paced', 'rss') / med(floor, 'paced', 'rss'):.2f}×; libraries "
              f"{med('velmar', 'paced', 'libraries'):.0f} against {med(floor, 'paced', 'libraries'):.0f}")
    # The X11 host is a module of its own: its imports are the module's.
    imports = subprocess.run(["nm", "-D", "--undefined-only", programs["velmar"][0][0],
                              f"{b}/lib/velmar/hosts/velmar-x11.so"], capture_output=True, text=True).stdout
    im = [name for name in ("XOpenIM", "XCreateIC", "XmbLookupString", "Xutf8LookupString") if name in imports]
    print(f"Velmar imports {', '.join(im) if im else 'no input-method call (XOpenIM, XCreateIC, lookups)'}: "
          "it opens no input method and reads no compose table")
    print_breakdown(b, programs["velmar"][0][0], args.runs)


def print_breakdown(b, velmar, runs):
    """Velmar's way to its first frame: the loader before main (early_signal), then
    the X11 host's connection, window and first fill, timed in process."""
    xvfb = start_xvfb()
    loading, steps = [], {"connection": [], "window": [], "fill": []}
    try:
        for _ in range(runs):
            out = subprocess.run([f"{b}/tests/early_signal", "TERM", "main", velmar], capture_output=True,
                                 text=True).stdout.split()
            loading.append(int(out[1]) / 1000)
            words = subprocess.run([f"{b}/bench/x11_start_benchmark"], capture_output=True, text=True).stdout.split()
            for name, figure in zip(words[0::2], words[1::2]):
                steps[name].append(float(figure))
    finally:
        xvfb.terminate()
        xvfb.wait()
    print(f"Velmar's first frame in steps, medians of {runs}: loading (exec to main) "
          f"{statistics.median(loading):.2f} ms; " +
          "; ".join(f"{name} {statistics.median(v):.2f} ms" for name, v in steps.items()))


if __name__ == "__main__":
    main()
