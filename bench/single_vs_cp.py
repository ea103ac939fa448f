#!/usr/bin/env python3
"""Times a single latmesh run against cp of the file it writes.

In a scratch folder without a latmesh.ini, each round runs
  latmesh -x X -y Y -s STEP -o out.asm
  cp out.asm copy.asm
as whole processes started the same way, in an order that turns from round
to round. Two modes:
  overwrite  both targets are there from the round before (a user's re-run)
  fresh      both targets are removed, untimed, before each timed run
and in the same rounds two more sides to measure against:
  dd if=out.asm of=dd.asm conv=fsync   a copy synced to the disk
  floor floor.asm                      the floor: bench/floor.c, a static C
                                       program built here with the bytes of
                                       out.asm in it, which writes them to a
                                       temporary file, syncs it, renames it
                                       and syncs the folder (with
                                       --extra=--no-sync, neither sync)
Prints p10, median and p90 by the clock, the median processor time (user +
system of the child, which a busy machine disturbs less) and the ratios of
the medians of latmesh to cp, dd and the floor. With --compare, other
latmesh programs (such as the dynamically linked one of the release build)
are timed in the same rounds, each against the others and against the first.

usage: single_vs_cp.py [--program PATH] [--compare PATH ...] [--runs N]
                       [--mode overwrite|fresh|both] [-x X] [-y Y] [--step N]
                       [--extra=ARG ...] [--dir FOLDER]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402


def remove(path):
    if os.path.exists(path):
        os.remove(path)


def build_floor(scratch, bytes_file):
    """The floor program of bench/floor.c with the bytes of `bytes_file`, built in `scratch`."""
    compiler = benchlib.tool(os.environ.get("CC", "cc"))
    program = os.path.join(scratch, "floor")
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "floor.c")
    subprocess.run([compiler, "-std=c11", "-O2", "-Wall", "-Wextra", "-static", '-DBYTES_FILE="%s"' % bytes_file,
                    source, "-o", program], check=True)
    return program


def main():
    parser = argparse.ArgumentParser(description="a single latmesh run against cp of its file")
    benchlib.add_program_argument(parser)
    parser.add_argument("--compare", action="append", default=[], metavar="PATH",
                        help="another latmesh program timed in the same rounds, e.g. "
                             "build/release/latmesh/dynamic/latmesh (repeatable)")
    parser.add_argument("--runs", type=int, default=40, help="timed runs of each side and mode (default: %(default)s)")
    parser.add_argument("--warmup", type=int, default=3, help="untimed rounds first (default: %(default)s)")
    parser.add_argument("--mode", choices=("overwrite", "fresh", "both"), default="both")
    parser.add_argument("-x", default="400")
    parser.add_argument("-y", default="100")
    parser.add_argument("--step", default="1")
    parser.add_argument("--extra", action="append", default=[], metavar="ARG",
                        help="one more latmesh argument, e.g. --extra=--no-sync (repeatable)")
    parser.add_argument("--dir", default=None, help="where the scratch folder goes (default: the temporary folder)")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")

    # (label, path) of each latmesh program: "latmesh" alone, else the paths as given.
    given = [args.program] + args.compare
    programs = [("latmesh" if len(given) == 1 else name, benchlib.program_path(name)) for name in given]
    cp = benchlib.tool("cp")
    modes = ("overwrite", "fresh") if args.mode == "both" else (args.mode,)
    arguments = ["-x", args.x, "-y", args.y, "-s", args.step, "-o", "out.asm"] + args.extra
    copy = [cp, "out.asm", "copy.asm"]
    scratch = tempfile.mkdtemp(prefix="latmesh-single-vs-cp-", dir=args.dir)
    out = os.path.join(scratch, "out.asm")
    target = os.path.join(scratch, "copy.asm")
    sides = [(label, [path] + arguments, out) for label, path in programs] + [("cp", copy, target)]
    try:
        # The floor writes the bytes of a run made now, untimed.
        benchlib.timed(sides[0][1], scratch)
        shutil.copyfile(out, os.path.join(scratch, "bytes.asm"))
        floor = build_floor(scratch, os.path.join(scratch, "bytes.asm"))
        no_sync = "--no-sync" in args.extra
        sides.append(("floor", [floor, "floor.asm"] + (["--no-sync"] if no_sync else []),
                      os.path.join(scratch, "floor.asm")))
        sides.append(("dd", [benchlib.tool("dd"), "if=out.asm", "of=dd.asm", "conv=fsync", "status=none"],
                      os.path.join(scratch, "dd.asm")))
        times = {(mode, side[0]): [] for mode in modes for side in sides}
        for round_number in range(args.warmup + args.runs):
            for mode in modes:
                turn = round_number % len(sides)
                for side, command, written in sides[turn:] + sides[:turn]:
                    if mode == "fresh":
                        remove(written)
                    if side in ("cp", "dd") and not os.path.exists(out):
                        # cp copies the output of a latmesh run; make one first, untimed
                        benchlib.timed(sides[0][1], scratch)
                    measured = benchlib.timed(command, scratch)
                    if round_number >= args.warmup:
                        times[(mode, side)].append(measured)
        size = os.path.getsize(out)
        with open(out, "rb") as a, open(os.path.join(scratch, "floor.asm"), "rb") as b:
            if a.read() != b.read():
                raise SystemExit("the floor wrote other bytes than latmesh")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    print("latmesh -x %s -y %s -s %s%s: one file of %d bytes; %d runs of each, in turns, after %d untimed" %
          (args.x, args.y, args.step, "".join(" " + a for a in args.extra), size, args.runs, args.warmup))
    rows = []
    medians = {}
    for (mode, side), values in times.items():
        p10, median, p90 = benchlib.summary([v[0] for v in values])
        processor = benchlib.summary([v[1] for v in values])[1]
        medians[(mode, side)] = (median, processor)
        rows.append(["%s %s" % (side, mode), benchlib.ms(p10), benchlib.ms(median), benchlib.ms(p90),
                     benchlib.ms(processor)])
    benchlib.print_table(["run", "p10 ms", "median ms", "p90 ms", "processor ms"], rows)
    print()

    def ratio(a, b):
        return ["%.2f" % (a[0] / b[0]), "%.2f" % (a[1] / b[1]) if b[1] > 0 else "-"]

    ratios = []
    for mode in modes:
        for label, _ in programs:
            for other in ("cp", "dd", "floor"):
                ratios.append(["%s / %s, %s" % (label, other, mode)] +
                              ratio(medians[(mode, label)], medians[(mode, other)]))
        for label, _ in programs[1:]:
            first = programs[0][0]
            ratios.append(["%s / %s, %s" % (label, first, mode)] +
                          ratio(medians[(mode, label)], medians[(mode, first)]))
    benchlib.print_table(["ratio of medians", "clock", "processor"], ratios)


if __name__ == "__main__":
    main()
