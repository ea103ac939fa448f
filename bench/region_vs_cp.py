#!/usr/bin/env python3
"""Times a latmesh region run against copying its files with cp.

For each step, in a scratch folder with an empty latmesh.ini (so that no
settings file beside the program is read), an untimed run first makes the
region's files and keeps a copy of them in ref/. Then each round times
  fresh      latmesh --cells ... -s STEP -o out/grid.asm into an empty out/
  cp fresh   cp -r ref copy, into a folder that does not exist yet
  overwrite  the same latmesh run again, every file replacing its old self
  cp over    cp -rT ref copy, every file written over its old self
Both sides are whole processes started the same way; within each pair the
one that goes first alternates from round to round. Prints p10, median and
p90 by the clock, the median processor time (user + system of the child,
which a busy machine disturbs less) and the ratios latmesh / cp of the
medians. With several jobs latmesh may use more processor time than clock
time; the clock ratio is the one a user waits for.

usage: region_vs_cp.py [--program PATH] [--cells X1-X2,Y1-Y2] [--steps 1,5] [--rounds N]
                       [--jobs N] [--extra=ARG ...] [--dir FOLDER]
"""

import argparse
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

CASES = (("fresh", "cp fresh"), ("overwrite", "cp over"))


def measure_step(program, cp, args, step):
    """{case: [(clock, processor), ...]} and (files, bytes) of the region at one step."""
    scratch = tempfile.mkdtemp(prefix="latmesh-region-vs-cp-", dir=args.dir)
    out, ref, copy = (os.path.join(scratch, name) for name in ("out", "ref", "copy"))
    run = [program, "--cells", args.cells, "-s", step, "-o", "out/grid.asm"]
    if args.jobs is not None:
        run += ["-j", str(args.jobs)]
    run += args.extra
    times = {name: [] for case in CASES for name in case}
    try:
        with open(os.path.join(scratch, "latmesh.ini"), "w"):
            pass
        os.mkdir(out)
        benchlib.timed(run, scratch)
        benchlib.timed([cp, "-r", "out", "ref"], scratch)
        for round_number in range(args.warmup + args.rounds):
            shutil.rmtree(out)
            shutil.rmtree(copy, ignore_errors=True)
            os.mkdir(out)
            for latmesh_case, cp_case, cp_command in (
                    ("fresh", "cp fresh", [cp, "-r", "ref", "copy"]),
                    ("overwrite", "cp over", [cp, "-rT", "ref", "copy"])):
                pair = [(latmesh_case, run), (cp_case, cp_command)]
                if round_number % 2:
                    pair.reverse()
                for name, command in pair:
                    measured = benchlib.timed(command, scratch)
                    if round_number >= args.warmup:
                        times[name].append(measured)
        files = sorted(os.listdir(out))
        if files != sorted(os.listdir(ref)) or files != sorted(os.listdir(copy)):
            raise SystemExit("the folders of the step %s run differ in their files" % step)
        size = sum(os.path.getsize(os.path.join(out, name)) for name in files)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return times, (len(files), size)


def main():
    parser = argparse.ArgumentParser(description="a latmesh region run against cp -r of its files")
    benchlib.add_program_argument(parser)
    parser.add_argument("latmesh", nargs="?", help="the latmesh binary, as --program (kept for old command lines)")
    parser.add_argument("--cells", default="400-439,100-124", help="the region (default: %(default)s, 1,000 cells)")
    parser.add_argument("--steps", default="1,5", help="comma-separated steps, each timed in turn (default: %(default)s)")
    parser.add_argument("--step", dest="steps", help="the same as --steps with one step")
    parser.add_argument("--rounds", type=int, default=11, help="timed rounds at each step (default: %(default)s)")
    parser.add_argument("--warmup", type=int, default=1, help="untimed rounds first (default: %(default)s)")
    parser.add_argument("--jobs", type=int, default=None, metavar="N", help="pass -j N to latmesh")
    parser.add_argument("--extra", action="append", default=[], metavar="ARG",
                        help="one more latmesh argument, e.g. --extra=--no-sync (repeatable)")
    parser.add_argument("--dir", default=None, help="where the scratch folders go (default: the temporary folder)")
    args = parser.parse_args()
    if args.rounds < 1:
        parser.error("--rounds must be at least 1")

    program = benchlib.program_path(args.latmesh or args.program)
    cp = benchlib.tool("cp")
    options = "".join(" " + a for a in (["-j", str(args.jobs)] if args.jobs is not None else []) + args.extra)
    ratios = []
    for step in args.steps.split(","):
        times, (files, size) = measure_step(program, cp, args, step)
        print("latmesh --cells %s -s %s%s: %d files, %d bytes; %d rounds, alternating, after %d untimed" %
              (args.cells, step, options, files, size, args.rounds, args.warmup))
        rows = []
        medians = {}
        for name, values in times.items():
            p10, median, p90 = benchlib.summary([v[0] for v in values])
            processor = benchlib.summary([v[1] for v in values])[1]
            medians[name] = (median, processor)
            rows.append([name, benchlib.ms(p10), benchlib.ms(median), benchlib.ms(p90),
                         "%.1f" % (median * 1e6 / files), benchlib.ms(processor)])
        benchlib.print_table(["run", "p10 ms", "median ms", "p90 ms", "us/file", "processor ms"], rows)
        print()
        for case, copied in CASES:
            latmesh, cp_median = medians[case], medians[copied]
            processor = "%.2f" % (latmesh[1] / cp_median[1]) if cp_median[1] > 0 else "-"
            ratios.append(["step %s %s" % (step, case), "%.2f" % (latmesh[0] / cp_median[0]), processor])
    print("latmesh / cp of the medians")
    benchlib.print_table(["case", "clock", "processor"], ratios)


if __name__ == "__main__":
    main()
