#!/usr/bin/env python3
"""Times shell commands by turns: every round runs each command once, in an
order that rotates, so a load that drifts during the run weighs on all of
them alike (one command's runs back to back would take one stretch of it).

  interleave.py WARMUP RUNS OUT.json NAME CMD [NAME CMD ...]

Writes {"results": [{"command": NAME, "median": seconds, "times": [...]}]},
the shape bench/run.sh reads. A shell's own start (timed on `true`) is taken
off each time, as for every command it is the same.
"""
import json
import statistics
import subprocess
import sys
import time


def run(cmd):
    start = time.perf_counter()
    done = subprocess.run(cmd, shell=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"interleave: '{cmd}' failed with status {done.returncode}")
    return elapsed


def main():
    warmup, runs, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    pairs = sys.argv[4:]
    if runs < 1 or len(pairs) < 2 or len(pairs) % 2:
        sys.exit(__doc__)
    names, cmds = pairs[0::2], pairs[1::2]
    shell = statistics.median(run("true") for _ in range(20))
    for _ in range(warmup):
        for cmd in cmds:
            run(cmd)
    times = [[] for _ in cmds]
    for round_ in range(runs):
        for k in range(len(cmds)):
            i = (round_ + k) % len(cmds)
            times[i].append(max(run(cmds[i]) - shell, 0.0))
    results = [{"command": n, "median": statistics.median(t), "times": t} for n, t in zip(names, times)]
    with open(out, "w") as f:
        json.dump({"results": results}, f)


if __name__ == "__main__":
    main()
