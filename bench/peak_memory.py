#!/usr/bin/env python3
"""Peak memory of large latmesh runs, as /usr/bin/time -v reports it.

Each case runs once under `/usr/bin/time -v` in a scratch folder of its own
with an empty latmesh.ini (so that no settings file beside the program is
read); the folder and everything written into it are removed after the case.
  region  latmesh --cells 0-199,0-99 -s 1 -o out/grid.asm       (20,000 files)
  world   latmesh --cells 0-767,0-511 --force --where -s 1 --svg w.svg --kml w.kml
          (standard output to /dev/null; the maps are big, see --dir)
  input   latmesh cell.txt -o cell.asm, where cell.txt is a sparse file of
          --input-mb MB (default 1024) with "Gridcell 400, 100" on its first
          line: the run reads only as far as the cell, not the whole file
  wine    wine PROGRAM.EXE --cells 0-199,0-199 -s 1 --where --kml m.kml
          (standard output into a file: Wine writes to /dev/null slowly;
          only with --wine-program; in a Wine prefix made for the purpose
          unless --wine-prefix names one; first an untimed start makes the
          prefix and starts Wine's server, then `wine-base` times the program
          printing its version, Wine's own share of the figure)
Prints for each the exit status, "Maximum resident set size" in MB (1 MB =
1024 kB), the seconds by the clock and what the run wrote. Under Wine the
figure is that of the wine process, which holds the Windows program and
Wine's own libraries; Wine's server is a process of its own, not counted.

usage: peak_memory.py [--program PATH] [--cases region,world,input] [--wine-program EXE]
                      [--limit-mb N] [--input-mb N] [--jobs N] [--extra=ARG ...] [--dir FOLDER]
"""

import argparse
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

TIME = "/usr/bin/time"
WINE_RUN = os.path.join(benchlib.REPO_ROOT, "cmake", "wine-run.sh")


def wine_environment(prefix):
    """The environment cmake/wine-run.sh gives a program: a 32-bit prefix, no debug output, no installers."""
    environment = dict(os.environ, WINEARCH="win32", WINEPREFIX=prefix, WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=")
    environment.pop("DISPLAY", None)
    environment.pop("WAYLAND_DISPLAY", None)
    return environment


def measure(command, cwd, limit_mb=None, environment=None, stdout_file=None):
    """(exit status text, peak RSS in kB, seconds, last line of standard error) of one run of `command`
    under /usr/bin/time -v.

    Standard output goes to /dev/null, or into `stdout_file` in `cwd` when given.
    """
    report = os.path.join(cwd, ".time-v.txt")

    def limit():
        if limit_mb is not None:
            size = limit_mb * 1024 * 1024
            resource.setrlimit(resource.RLIMIT_AS, (size, size))

    output = open(os.path.join(cwd, stdout_file), "wb") if stdout_file else subprocess.DEVNULL
    try:
        started = time.perf_counter()
        errors = subprocess.run([TIME, "-v", "-o", report] + command, cwd=cwd, env=environment,
                                preexec_fn=limit, stdin=subprocess.DEVNULL, stdout=output,
                                stderr=subprocess.PIPE).stderr
        seconds = time.perf_counter() - started
    finally:
        if stdout_file:
            output.close()
    with open(report) as f:
        text = f.read()
    os.remove(report)
    rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", text)
    signal = re.search(r"Command terminated by signal (\d+)", text)
    status = re.search(r"Exit status: (\d+)", text)
    if signal:
        status_text = "signal %s" % signal.group(1)
    elif status:
        status_text = status.group(1)
    else:
        status_text = "?"
    lines = errors.decode(errors="replace").strip().splitlines()
    return status_text, int(rss.group(1)) if rss else None, seconds, lines[-1] if lines else ""


def megabytes(size):
    return "%.1f MB" % (size / 1048576)


def folder_size(path):
    """(files, bytes) of the plain files directly in `path`."""
    names = os.listdir(path) if os.path.isdir(path) else []
    return len(names), sum(os.path.getsize(os.path.join(path, name)) for name in names)


def file_note(path, name, closing=None):
    """`name SIZE` of a written file, `name missing` when there is none; with `closing`, whether the file ends with it."""
    if not os.path.exists(path):
        return "%s missing" % name
    note = "%s %s" % (name, megabytes(os.path.getsize(path)))
    if closing is not None:
        with open(path, "rb") as f:
            f.seek(max(0, os.path.getsize(path) - 256))
            complete = f.read().rstrip().endswith(closing)
        note += " (complete)" if complete else " (INCOMPLETE)"
    return note


def scratch_folder(args, name):
    folder = tempfile.mkdtemp(prefix="latmesh-peak-memory-%s-" % name, dir=args.dir)
    with open(os.path.join(folder, "latmesh.ini"), "w"):
        pass
    return folder


def case_region(args, program, passthrough):
    folder = scratch_folder(args, "region")
    try:
        os.mkdir(os.path.join(folder, "out"))
        command = [program, "--cells", args.region_cells, "-s", "1", "-o", "out/grid.asm"] + passthrough
        status, rss, seconds, error = measure(command, folder, args.limit_mb)
        files, size = folder_size(os.path.join(folder, "out"))
        return [("region", command, status, rss, seconds, "%d files, %s" % (files, megabytes(size)), error)]
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def case_world(args, program, passthrough):
    folder = scratch_folder(args, "world")
    try:
        command = [program, "--cells", args.world_cells, "--force", "--where", "-s", "1",
                   "--svg", "w.svg", "--kml", "w.kml"] + passthrough
        status, rss, seconds, error = measure(command, folder, args.limit_mb)
        written = "%s, %s" % (file_note(os.path.join(folder, "w.svg"), "svg", b"</svg>"),
                              file_note(os.path.join(folder, "w.kml"), "kml", b"</kml>"))
        return [("world", command, status, rss, seconds, written, error)]
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def case_input(args, program, passthrough):
    folder = scratch_folder(args, "input")
    try:
        cell = os.path.join(folder, "cell.txt")
        with open(cell, "wb") as f:
            f.write(b"Gridcell 400, 100\r\n")
        os.truncate(cell, args.input_mb * 1024 * 1024)  # sparse: no room taken on the disk
        command = [program, "cell.txt", "-o", "cell.asm"] + passthrough
        status, rss, seconds, error = measure(command, folder, args.limit_mb)
        written = "input %s, %s" % (megabytes(os.path.getsize(cell)), file_note(os.path.join(folder, "cell.asm"), "asm"))
        return [("input", command, status, rss, seconds, written, error)]
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def case_wine(args, passthrough):
    exe = os.path.abspath(args.wine_program)
    if not os.path.isfile(exe):
        raise SystemExit("no Windows program at %s" % exe)
    if shutil.which("wine") is None:
        raise SystemExit("wine not found: install the Debian packages wine and wine32")
    folder = scratch_folder(args, "wine")
    prefix = os.path.abspath(args.wine_prefix) if args.wine_prefix else os.path.join(folder, "wineprefix")
    environment = wine_environment(prefix)
    try:
        subprocess.run([WINE_RUN, prefix, "--init"], check=True, stdin=subprocess.DEVNULL)
        rows = []
        base = ["wine", exe, "-v"]
        status, rss, seconds, error = measure(base, folder, environment=environment)
        rows.append(("wine-base", base, status, rss, seconds, "version only", error))
        # Wine writes to /dev/null many times slower than to a file: the --where text goes to a file
        command = ["wine", exe, "--cells", args.wine_cells, "-s", "1", "--where", "--kml", "m.kml"] + passthrough
        status, rss, seconds, error = measure(command, folder, environment=environment, stdout_file="stdout.txt")
        written = "%s, %s" % (file_note(os.path.join(folder, "m.kml"), "kml", b"</kml>"),
                              file_note(os.path.join(folder, "stdout.txt"), "stdout"))
        rows.append(("wine", command, status, rss, seconds, written, error))
        return rows
    finally:
        if not args.wine_prefix:
            # the server of the prefix made here ends before the prefix goes
            subprocess.run(["wineserver", "-k"], env=environment, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=environment, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description="peak memory of large latmesh runs under /usr/bin/time -v")
    benchlib.add_program_argument(parser)
    parser.add_argument("--cases", default="region,world,input",
                        help="comma-separated cases among region, world, input, wine (default: %(default)s, "
                             "and wine with --wine-program)")
    parser.add_argument("--input-mb", type=int, default=1024, metavar="N",
                        help="size of the sparse input file of the input case (default: %(default)s)")
    parser.add_argument("--region-cells", default="0-199,0-99", help="cells of the region case (default: %(default)s)")
    parser.add_argument("--world-cells", default="0-767,0-511", help="cells of the world case (default: %(default)s)")
    parser.add_argument("--wine-program", default=None, metavar="EXE", help="a Windows build to run under Wine")
    parser.add_argument("--wine-cells", default="0-199,0-199", help="cells of the wine case (default: %(default)s)")
    parser.add_argument("--wine-prefix", default=None, metavar="FOLDER",
                        help="an existing Wine prefix to use, e.g. build/windows/wineprefix (default: a new one, removed after)")
    parser.add_argument("--limit-mb", type=int, default=None, metavar="N",
                        help="address space limit of the native runs, so that a run that would exhaust the "
                             "machine fails instead (default: none)")
    parser.add_argument("--jobs", type=int, default=None, metavar="N", help="pass -j N to latmesh")
    parser.add_argument("--extra", action="append", default=[], metavar="ARG",
                        help="one more latmesh argument, e.g. --extra=--no-sync (repeatable)")
    parser.add_argument("--dir", default=None,
                        help="where the scratch folders go (default: the temporary folder); the world "
                             "case writes several GB of maps there")
    args = parser.parse_args()

    if not os.access(TIME, os.X_OK):
        raise SystemExit("%s not found: install the Debian package time" % TIME)
    cases = [name for name in args.cases.split(",") if name]
    if args.wine_program and "wine" not in cases:
        cases.append("wine")
    unknown = [name for name in cases if name not in ("region", "world", "input", "wine")]
    if unknown:
        parser.error("unknown case %s" % ", ".join(unknown))
    if "wine" in cases and not args.wine_program:
        parser.error("the wine case needs --wine-program")
    passthrough = (["-j", str(args.jobs)] if args.jobs is not None else []) + args.extra
    program = benchlib.program_path(args.program) if any(c in cases for c in ("region", "world", "input")) else None

    rows = []
    errors = []
    for name in cases:
        if name == "region":
            found = case_region(args, program, passthrough)
        elif name == "world":
            found = case_world(args, program, passthrough)
        elif name == "input":
            found = case_input(args, program, passthrough)
        else:
            found = case_wine(args, passthrough)
        for case, command, status, rss, seconds, written, error in found:
            if error:
                errors.append("%s: %s" % (case, error))
            print("%s: %s" % (case, " ".join(os.path.basename(command[0]) if i == 0 else part
                                            for i, part in enumerate(command))))
            rows.append([case, status, "%.1f" % (rss / 1024) if rss is not None else "?", "%.1f" % seconds, written])
        sys.stdout.flush()
    if args.limit_mb is not None:
        print("native runs limited to %d MB of address space" % args.limit_mb)
    print()
    benchlib.print_table(["case", "exit", "peak RSS MB", "seconds", "written"], rows, left_last=True)
    if errors:
        print()
        print("last line of standard error:")
        for line in errors:
            print("  " + line)


if __name__ == "__main__":
    main()
