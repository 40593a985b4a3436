#!/usr/bin/env python3
"""Processor speed beside a reference interpreter, on the same workloads.

The reference is ../shared/perfprobe/ceiling.cpp (beside the source tree), a small
interpreter of the same instructions kept only as a measuring stick. When it is there, this
script builds it into BUILD/perfprobe/, takes its workload sources (`ceiling asm W`), checks
that both end in the same state after 1,000,003 steps, and then runs both, one after the
other, in interleaved rounds pinned to one core, and prints the medians and their ratio.

    python3 tools/cpu-vs-reference.py [--build build] [--core 3] [--rounds 7]
    python3 tools/cpu-vs-reference.py --callgrind      host instructions per instruction

Zelk4 runs the workloads in its own benchmark (build/bench/zelk4_bench, as BM_source/W
through ZELK4_BENCH_SOURCES); the instruction counts come from build/bench/zelk4_cpu_run.
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REFERENCE = os.path.join(TOP, "..", "shared", "perfprobe", "ceiling.cpp")
STATE_STEPS = 1000003


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw).stdout


def build_reference(build):
    out_dir = os.path.join(build, "perfprobe")
    os.makedirs(out_dir, exist_ok=True)
    binary = os.path.join(out_dir, "ceiling")
    if not os.path.exists(binary) or os.path.getmtime(binary) < os.path.getmtime(REFERENCE):
        print("building the reference:", binary)
        run(["g++", "-std=c++20", "-O2", "-o", binary, REFERENCE])
    return binary


def same_end_state(ceiling, cpu_run, name, source, tmp):
    ref_state = os.path.join(tmp, name + ".ceiling.bin")
    our_state = os.path.join(tmp, name + ".zelk4.bin")
    run([ceiling, "state", "ceiling", name, str(STATE_STEPS), ref_state])
    run([cpu_run, source, str(STATE_STEPS), our_state])
    with open(ref_state, "rb") as a, open(our_state, "rb") as b:
        return a.read() == b.read()


def reference_rate(ceiling, core, name, seconds):
    text = run(["taskset", "-c", str(core), ceiling, "bench", "ceiling", name, str(seconds)])
    m = re.search(r"([0-9.]+) Minstr/s", text)
    if not m:
        sys.exit("can't read the reference's rate from: " + text)
    return float(m.group(1))


def zelk4_rate(bench, core, name, sources, seconds):
    env = dict(os.environ, ZELK4_BENCH_SOURCES=sources)
    text = run(["taskset", "-c", str(core), bench, "--benchmark_filter=^BM_source/%s$" % name,
                "--benchmark_min_time=%g" % seconds, "--benchmark_format=json"], env=env)
    for b in json.loads(text)["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit("zelk4 benchmark %s: %s" % (name, b.get("error_message")))
        return b["instr/s"] / 1e6
    sys.exit("zelk4 benchmark %s did not run" % name)


def callgrind_total(cmd, tmp):
    out = os.path.join(tmp, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + cmd,
                   check=True, capture_output=True)
    with open(out) as f:
        for line in f:
            if line.startswith("totals:") or line.startswith("summary:"):
                return int(line.split()[1])
    sys.exit("no totals in the callgrind output of " + " ".join(cmd))


def per_instruction(cmd_for_steps, tmp, low=1000000, high=3000000):
    """Host instructions per emulated instruction: the difference of two step counts."""
    a = callgrind_total(cmd_for_steps(low), tmp)
    b = callgrind_total(cmd_for_steps(high), tmp)
    return (b - a) / (high - low)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--build", default=os.path.join(TOP, "build"))
    p.add_argument("--core", type=int, default=3, help="the core both run on (taskset)")
    p.add_argument("--rounds", type=int, default=7)
    p.add_argument("--seconds", type=float, default=1.0, help="time of each measurement")
    p.add_argument("--workloads", default="copy,arith,cart,mix")
    p.add_argument("--callgrind", action="store_true",
                   help="count host instructions per emulated instruction instead of timing")
    args = p.parse_args()

    if not os.path.exists(REFERENCE):
        print("skipped: no reference interpreter at", os.path.normpath(REFERENCE))
        return 0
    build = os.path.abspath(args.build)
    bench = os.path.join(build, "bench", "zelk4_bench")
    cpu_run = os.path.join(build, "bench", "zelk4_cpu_run")
    for tool in (bench, cpu_run):
        if not os.path.exists(tool):
            sys.exit("%s is missing: build first (cmake --build %s)" % (tool, args.build))
    ceiling = build_reference(build)
    names = [w for w in args.workloads.split(",") if w]

    with tempfile.TemporaryDirectory() as tmp:
        sources = os.path.join(tmp, "sources")
        os.makedirs(sources)
        for name in names:
            with open(os.path.join(sources, name + ".asm"), "w") as f:
                f.write(run([ceiling, "asm", name]))
        for name in names:
            source = os.path.join(sources, name + ".asm")
            if not same_end_state(ceiling, cpu_run, name, source, tmp):
                sys.exit("%s: Zelk4 and the reference end in different states after %d steps"
                         % (name, STATE_STEPS))
        print("same end state after %d steps: %s" % (STATE_STEPS, ", ".join(names)))

        if args.callgrind:
            print("%-8s %14s %14s   (host instructions per emulated instruction)"
                  % ("workload", "zelk4", "reference"))
            for name in names:
                source = os.path.join(sources, name + ".asm")
                ours = per_instruction(lambda n: [cpu_run, source, str(n)], tmp)
                ref = per_instruction(lambda n: [ceiling, "count", "ceiling", name, str(n)], tmp)
                print("%-8s %14.1f %14.1f" % (name, ours, ref))
            return 0

        ours = {n: [] for n in names}
        ref = {n: [] for n in names}
        for r in range(args.rounds):
            line = []
            for name in names:
                ref[name].append(reference_rate(ceiling, args.core, name, args.seconds))
                ours[name].append(zelk4_rate(bench, args.core, name, sources, args.seconds))
                line.append("%s %.1f/%.1f" % (name, ours[name][-1], ref[name][-1]))
            print("round %d (zelk4/reference M instr/s): %s" % (r + 1, "  ".join(line)))
        print("\n%-8s %12s %13s %12s %13s %7s   (medians of %d rounds, core %d)"
              % ("workload", "zelk4 M/s", "(min-max)", "ref M/s", "(min-max)", "ratio",
                 args.rounds, args.core))
        for name in names:
            a, b = statistics.median(ours[name]), statistics.median(ref[name])
            print("%-8s %12.1f %13s %12.1f %13s %7.2f"
                  % (name, a, "%.1f-%.1f" % (min(ours[name]), max(ours[name])),
                     b, "%.1f-%.1f" % (min(ref[name]), max(ref[name])), a / b))
    return 0


if __name__ == "__main__":
    sys.exit(main())
