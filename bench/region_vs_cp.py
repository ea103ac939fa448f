#!/usr/bin/env python3
"""Times a latmesh region run against copying its files with cp.

Each round, in a scratch folder:
  fresh      latmesh --cells ... -o out/grid.asm into an empty folder
  cp fresh   cp -r out copy, into a folder that does not exist yet
  overwrite  the same latmesh run again, every file replacing its old self
  cp over    cp -rT out copy, every file written over its old self
Both sides are whole processes, started the same way. Prints the median of
each, by the clock and in processor time (user + system, which a busy machine
disturbs less), and the ratios latmesh / cp.

usage: region_vs_cp.py LATMESH [--cells X1-X2,Y1-Y2] [--step N] [--rounds N] [--dir FOLDER]
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import tempfile
import time


def processor_time():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(command, cwd):
    """(seconds by the clock, seconds of processor time) of one run of `command`."""
    used = processor_time()
    started = time.perf_counter()
    subprocess.run(command, cwd=cwd, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return time.perf_counter() - started, processor_time() - used


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("latmesh")
    parser.add_argument("--cells", default="380-419,90-114")
    parser.add_argument("--step", default="5")
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--dir", default=None, help="where the scratch folder goes (default: the temporary folder)")
    args = parser.parse_args()

    latmesh = os.path.abspath(args.latmesh)
    scratch = tempfile.mkdtemp(prefix="latmesh-region-vs-cp-", dir=args.dir)
    with open(os.path.join(scratch, "latmesh.ini"), "w"):
        pass
    run = [latmesh, "--cells", args.cells, "-s", args.step, "-o", "out/grid.asm"]
    times = {"fresh": [], "cp fresh": [], "overwrite": [], "cp over": []}
    try:
        for _ in range(args.rounds):
            for name in ("out", "copy"):
                shutil.rmtree(os.path.join(scratch, name), ignore_errors=True)
            os.mkdir(os.path.join(scratch, "out"))
            times["fresh"].append(timed(run, scratch))
            times["cp fresh"].append(timed(["cp", "-r", "out", "copy"], scratch))
            times["overwrite"].append(timed(run, scratch))
            times["cp over"].append(timed(["cp", "-rT", "out", "copy"], scratch))
        files = os.listdir(os.path.join(scratch, "out"))
        size = sum(os.path.getsize(os.path.join(scratch, "out", f)) for f in files)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    print("%d files, %d bytes, median of %d rounds" % (len(files), size, args.rounds))
    median = {}
    for name, values in times.items():
        clock = statistics.median(v[0] for v in values)
        processor = statistics.median(v[1] for v in values)
        median[name] = (clock, processor)
        print("  %-10s %8.1f ms %6.1f us per file   processor %8.1f ms %6.1f us per file" %
              (name, clock * 1e3, clock * 1e6 / len(files), processor * 1e3, processor * 1e6 / len(files)))
    for case, copy in (("fresh", "cp fresh"), ("overwrite", "cp over")):
        print("  ratio %-9s clock %.2f   processor %.2f" %
              (case, median[case][0] / median[copy][0], median[case][1] / median[copy][1]))

if __name__ == "__main__":
    main()
