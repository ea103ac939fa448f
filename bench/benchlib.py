"""Pieces shared by the whole-process benchmarks in this folder.

Standard library only. Each script puts this folder on sys.path and imports
it, so the scripts run from anywhere as `python3 bench/NAME.py`.
"""

import os
import resource
import shutil
import statistics
import subprocess
import time

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_PROGRAM = os.path.join("build", "release", "latmesh", "latmesh")


def add_program_argument(parser):
    """--program PATH: the latmesh binary, relative paths taken from the repo root."""
    parser.add_argument("--program", default=DEFAULT_PROGRAM,
                        help="the latmesh binary (default: %(default)s, from the repo root)")


def program_path(given):
    """The absolute path of the latmesh binary; ends the script when there is none."""
    path = given if os.path.isabs(given) else os.path.join(REPO_ROOT, given)
    if not os.path.isfile(path) and os.path.isfile(os.path.abspath(given)):
        path = os.path.abspath(given)
    if not os.access(path, os.X_OK):
        raise SystemExit("no program at %s: build it with `cmake --preset release && "
                         "cmake --build --preset release`, or give --program" % path)
    return path


def tool(name):
    """The absolute path of a command such as cp, so that both sides start a binary by path."""
    path = shutil.which(name)
    if path is None:
        raise SystemExit("%s not found" % name)
    return path


def processor_time():
    """User + system seconds of every child waited for so far."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(command, cwd):
    """(seconds by the clock, seconds of processor time) of one run of `command`.

    Standard input is empty and standard output is discarded, so a run prints
    nothing into a terminal; a non-zero exit status ends the script with the
    command's own output, from one more untimed run of it.
    """
    used = processor_time()
    started = time.perf_counter()
    status = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL).returncode
    elapsed = time.perf_counter() - started, processor_time() - used
    if status != 0:
        again = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, errors="replace")
        raise SystemExit("%s ended with status %d:\n%s" % (" ".join(command), status, again.stdout.rstrip()))
    return elapsed


def summary(values):
    """(p10, median, p90) of a list of numbers; the percentiles need two values or more."""
    median = statistics.median(values)
    if len(values) < 2:
        return median, median, median
    deciles = statistics.quantiles(values, n=10, method="inclusive")
    return deciles[0], median, deciles[-1]


def print_table(header, rows, left_last=False):
    """Prints rows of strings in columns, the first (and with left_last the last) left-aligned, the others right-aligned."""
    table = [header] + rows
    widths = [max(len(row[i]) for row in table) for i in range(len(header))]
    last = len(header) - 1
    for number, row in enumerate(table):
        cells = [cell.ljust(width) if i == 0 or (i == last and left_last) else cell.rjust(width)
                 for i, (cell, width) in enumerate(zip(row, widths))]
        print("  " + "  ".join(cells).rstrip())
        if number == 0:
            print("  " + "  ".join("-" * width for width in widths))


def ms(seconds):
    """Seconds as milliseconds text."""
    return "%.2f" % (seconds * 1e3)
