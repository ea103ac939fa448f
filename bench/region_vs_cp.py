#!/usr/bin/env python3
"""Times a latmesh region run against copying its files with cp.

Each round, in a scratch folder:
  fresh      latmesh --cells ... -o out/grid.asm into an empty folder
  cp fresh   cp -r out copy, into a folder that does not exist yet
  overwrite  the same latmesh run again, every file replacing its old self
  cp over    cp -rT out copy, every file written over its old self
Both sides are whole processes, started the same way. Prints the median of
each and the two ratios latmesh / cp.

usage: region_vs_cp.py LATMESH [--cells X1-X2,Y1-Y2] [--step N] [--rounds N] [--dir FOLDER]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time


def timed(command, cwd):
    started = time.perf_counter()
    subprocess.run(command, cwd=cwd, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return time.perf_counter() - started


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

    median = {name: statistics.median(values) for name, values in times.items()}
    print("%d files, %d bytes, median of %d rounds" % (len(files), size, args.rounds))
    for name, value in median.items():
        print("  %-10s %8.1f ms  %6.1f us per file" % (name, value * 1e3, value * 1e6 / len(files)))
    print("  ratio fresh:     %.2f" % (median["fresh"] / median["cp fresh"]))
    print("  ratio overwrite: %.2f" % (median["overwrite"] / median["cp over"]))


if __name__ == "__main__":
    main()
