#!/usr/bin/env python3
"""The work one paced frame costs, program and X server together, counted rather than timed.

CPU time on a shared or virtual machine moves with everything else on it: the X
server's share of the same program's frames moves by 2x between runs. Counts do
not: for Velmar and the minimal Xlib peer, interleaved, this gives

- the instructions each frame runs in user space, in the program and in the X
  server (both under callgrind, counted over a window of frames between a reset
  and a dump of the counters);
- the system calls each frame makes, in the program and in the X server (strace
  -c over the same kind of window, natively, under a plain Xvfb);

frames counted from outside by the X server's damage reports (damage_counter).
The window's edges are set by a few commands in turn, so each figure is good to
a frame or two in some hundreds.

With --wayland, Velmar and the minimal wl_shm peer as clients of Weston
(headless backend, pixman renderer, --size WxH; --full-screen runs Velmar's
full-screen build): the instructions each frame runs in the program and in
Weston, both under callgrind, frames counted as the frame callbacks each
program took in the same window (calls of its frame listener, from its own
counts).

Usage: bench/frame_work.py [--build build] [--runs 3] [--seconds 8] [--wayland [--size 1024x768] [--full-screen]]
"""
import argparse
import glob
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_bench  # noqa: E402  (Xvfb start-up and the frame counter's protocol)


def control(option, pid):
    subprocess.run(["callgrind_control", option, str(pid)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)


def dumped_instructions(prefix, pid):
    """Instructions in the last dump of `pid`: the count since the counters were reset."""
    dumps = sorted(glob.glob(f"{prefix}.{pid}.*"), key=lambda p: int(p.rsplit(".", 1)[1]))
    with open(dumps[-1]) as f:
        for line in f:
            if line.startswith("totals:"):
                return int(line.split()[1])
    raise RuntimeError(f"no totals in {dumps[-1]}")


def start_counter(counter):
    watch = subprocess.Popen([counter], stdout=subprocess.PIPE, text=True)
    events = run_bench.lines_of(watch)
    run_bench.expect(events, "ready")
    return watch, events


def mark(watch, events):
    watch.send_signal(signal.SIGUSR1)
    return int(run_bench.expect(events, "count", timeout=30)[1])


def stop(program, watch, events):
    program.send_signal(signal.SIGTERM)
    program.wait(timeout=60)
    watch.send_signal(signal.SIGTERM)
    run_bench.expect(events, "total", timeout=30)
    watch.wait()


def instructions_per_frame(command, counter, xvfb_pid, out, seconds):
    watch, events = start_counter(counter)
    program = subprocess.Popen(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}/p.%p", "--dump-instr=no",
                                *command], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        run_bench.expect(events, "first", timeout=60)
        time.sleep(2.0)  # past the start, into the paced frames
        control("-z", xvfb_pid)
        control("-z", program.pid)
        c0 = mark(watch, events)
        time.sleep(seconds)
        control("-d", xvfb_pid)
        control("-d", program.pid)
        c1 = mark(watch, events)
        frames = c1 - c0
        own = dumped_instructions(f"{out}/p", program.pid)
        server = dumped_instructions(f"{out}/x", xvfb_pid)
    finally:
        stop(program, watch, events)
    return {"frames": frames, "own": own / frames, "server": server / frames}


def strace_calls(path):
    """The total of an `strace -c` summary."""
    with open(path) as f:
        for line in f:
            words = line.split()  # % time, seconds, usecs/call, calls, [errors,] total
            if words and words[-1] == "total":
                return int(words[3])
    raise RuntimeError(f"no total in {path}")


def calls_per_frame(command, counter, xvfb_pid, out, seconds):
    watch, events = start_counter(counter)
    program = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        run_bench.expect(events, "first", timeout=30)
        time.sleep(1.0)
        tracers = [subprocess.Popen(["strace", "-c", "-f", "-o", f"{out}/{name}.strace", "-p", str(pid)],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                   for name, pid in (("own", program.pid), ("server", xvfb_pid))]
        time.sleep(0.5)  # attached
        c0 = mark(watch, events)
        time.sleep(seconds)
        c1 = mark(watch, events)
        for tracer in tracers:
            tracer.send_signal(signal.SIGINT)
            tracer.wait(timeout=30)
        frames = c1 - c0
    finally:
        stop(program, watch, events)
    # The tracers ran about half a second longer than the marked frames, both alike.
    traced = frames * (seconds + 0.5) / seconds
    return {"own_calls": strace_calls(f"{out}/own.strace") / traced,
            "server_calls": strace_calls(f"{out}/server.strace") / traced}


def calls_into(prefix, pid, pattern):
    """Calls, in the last dump of `pid`, of the functions whose names hold `pattern`."""
    dumps = sorted(glob.glob(f"{prefix}.{pid}.*"), key=lambda p: int(p.rsplit(".", 1)[1]))
    names = {}  # callgrind's compressed names: "(id) name" the first time, "(id)" after
    total = 0
    callee = None
    with open(dumps[-1]) as f:
        for line in f:
            if line.startswith("cfn="):
                ref = line[4:].strip()
                if ref.startswith("("):
                    key, _, name = ref.partition(")")
                    name = name.strip()
                    if name:
                        names[key] = name
                    ref = names.get(key, "")
                callee = ref
            elif line.startswith("fn="):
                ref = line[3:].strip()
                if ref.startswith("("):
                    key, _, name = ref.partition(")")
                    if name.strip():
                        names[key] = name.strip()
            elif line.startswith("calls=") and callee is not None:
                if pattern in callee:
                    total += int(line[6:].split()[0])
                callee = None
    return total


# The function each program runs once for each frame callback it takes.
FRAME_LISTENERS = {"velmar": "Toplevel::frameAnswered", "wl_shm peer": "frameTaken"}


def wayland_instructions_per_frame(name, command, weston_pid, env, out, seconds):
    program = subprocess.Popen(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}/p.%p", "--dump-instr=no",
                                *command], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(4.0)  # past the start, into the paced frames
        control("-z", weston_pid)
        control("-z", program.pid)
        time.sleep(seconds)
        control("-d", weston_pid)
        control("-d", program.pid)
        frames = calls_into(f"{out}/p", program.pid, FRAME_LISTENERS[name])
        own = dumped_instructions(f"{out}/p", program.pid)
        server = dumped_instructions(f"{out}/w", weston_pid)
    finally:
        program.send_signal(signal.SIGTERM)
        program.wait(timeout=60)
    if frames == 0:
        raise RuntimeError(f"{name}: no frame callback taken")
    return {"frames": frames, "own": own / frames, "server": server / frames}


def wayland_main(args, b):
    width, height = (int(v) for v in args.size.split("x"))
    velmar = f"{b}/tests/velmar_full_screen" if args.full_screen else f"{b}/velmar"
    programs = {"velmar": [velmar], "wl_shm peer": [f"{b}/bench/peer_wl_shm"]}
    if args.full_screen:
        programs["wl_shm peer"].append("--full-screen")
    run_dir = tempfile.mkdtemp()
    os.chmod(run_dir, 0o700)
    results = {name: [] for name in programs}
    weston = run_bench.start_weston(run_dir, wrapper=["valgrind", "--tool=callgrind",
                                                      f"--callgrind-out-file={run_dir}/w.%p", "--dump-instr=no"],
                                    width=width, height=height, settle=3.0)  # its shell up, under callgrind
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env.update(XDG_RUNTIME_DIR=run_dir, WAYLAND_DISPLAY="velmar-bench")
    try:
        for run in range(args.runs):
            for name, command in programs.items():
                results[name].append(wayland_instructions_per_frame(name, command, weston.pid, env, run_dir,
                                                                    args.seconds))
            print(f"counted run {run + 1} of {args.runs}", file=sys.stderr)
    finally:
        weston.terminate()
        weston.wait()
        shutil.rmtree(run_dir, ignore_errors=True)

    def med(name, key):
        return statistics.median(r[key] for r in results[name])

    print(f"Work per paced frame, medians of {args.runs} interleaved runs of {args.seconds:g} s as clients of Weston "
          f"(headless, pixman, {args.size}{', full screen' if args.full_screen else ''}; instructions under "
          "callgrind).")
    print("| program | frames counted | instructions, program | instructions, Weston | instructions, both |")
    print("|---|---|---|---|---|")
    for name in programs:
        print(f"| {name} | {med(name, 'frames'):.0f} | {med(name, 'own'):,.0f} | {med(name, 'server'):,.0f} | "
              f"{med(name, 'own') + med(name, 'server'):,.0f} |")
    print()
    v, p = "velmar", "wl_shm peer"
    both = (med(v, "own") + med(v, "server")) / (med(p, "own") + med(p, "server"))
    print(f"velmar / {p}: program {med(v, 'own') / med(p, 'own'):.3f}×; program + Weston {both:.3f}×")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=8.0)
    parser.add_argument("--wayland", action="store_true")
    parser.add_argument("--size", default="1024x768")
    parser.add_argument("--full-screen", action="store_true")
    args = parser.parse_args()
    for tool in ("valgrind", "callgrind_control", "strace"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is needed")
    b = os.path.abspath(args.build)
    if args.wayland:
        wayland_main(args, b)
        return
    programs = {"velmar": [f"{b}/velmar"], "minimal xlib": [f"{b}/bench/peer_xlib"],
                "minimal xcb": [f"{b}/bench/peer_xcb"]}
    counter = f"{b}/bench/damage_counter"
    out = tempfile.mkdtemp()
    results = {name: [] for name in programs}
    try:
        xvfb = run_bench.start_xvfb(wrapper=["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}/x.%p",
                                             "--dump-instr=no"])
        try:
            for run in range(args.runs):
                for name, command in programs.items():
                    results[name].append(instructions_per_frame(command, counter, xvfb.pid, out, args.seconds))
                print(f"counted run {run + 1} of {args.runs}", file=sys.stderr)
        finally:
            xvfb.terminate()
            xvfb.wait()
        xvfb = run_bench.start_xvfb()
        try:
            for run in range(args.runs):
                for name, command in programs.items():
                    results[name][run].update(calls_per_frame(command, counter, xvfb.pid, out, args.seconds))
                print(f"traced run {run + 1} of {args.runs}", file=sys.stderr)
        finally:
            xvfb.terminate()
            xvfb.wait()
    finally:
        shutil.rmtree(out, ignore_errors=True)

    def med(name, key):
        return statistics.median(r[key] for r in results[name])

    print(f"Work per paced frame, medians of {args.runs} interleaved runs of {args.seconds:g} s under Xvfb "
          "(instructions under callgrind, system calls under strace -c).")
    print("| program | frames counted | instructions, program | instructions, X server | instructions, both | "
          "system calls, program | system calls, X server | system calls, both |")
    print("|---|---|---|---|---|---|---|---|")
    for name in programs:
        print(f"| {name} | {med(name, 'frames'):.0f} | {med(name, 'own'):,.0f} | {med(name, 'server'):,.0f} | "
              f"{med(name, 'own') + med(name, 'server'):,.0f} | {med(name, 'own_calls'):.2f} | "
              f"{med(name, 'server_calls'):.2f} | {med(name, 'own_calls') + med(name, 'server_calls'):.2f} |")
    print()
    v = "velmar"
    for p in ("minimal xlib", "minimal xcb"):
        both = (med(v, "own") + med(v, "server")) / (med(p, "own") + med(p, "server"))
        calls = (med(v, "own_calls") + med(v, "server_calls")) / (med(p, "own_calls") + med(p, "server_calls"))
        own = med(v, "own") / med(p, "own")
        print(f"velmar / {p}: program {own:.3f}×; program + X server: instructions {both:.3f}×, "
              f"system calls {calls:.3f}×")


if __name__ == "__main__":
    main()
