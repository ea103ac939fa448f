"""Interrupts a region at random moments, by every signal that ends a process.

    python3 bench/interrupt_stress.py [--runs 2000] [--cells 0-99,0-29] [--step 1]
                                      [--jobs 256] [--extra=--no-sync] [--signals INT,TERM]

Each run overwrites the files of a region of `--cells` (default 3,000 cells)
with `-j --jobs` (default 256) and gets a signal after a random delay, from 0
to a quarter more than an uninterrupted run takes (every 25th run is one, to
follow the machine's load), so that it lands anywhere: before the first file,
among the temporary files, in the syncs, in the renames, or after the run
has ended. In every third round of the signals each run gets its signal at
a rename of its own instead, chosen at random and seen through inotify
(Linux), since the renames are a small part of a run's time. The signals take turns: every signal whose
default action ends a process and that comes from outside it. Runs
alternate between two steps (`--step` and twice it), so that the files a run
finds ("old") and those it writes ("new") differ in every cell.

After each run it checks that the run ended within 5 seconds of its signal
(else it is slow while its renames still go, or a hang when nothing moves
for 5 seconds: its threads' stacks are printed, through gdb when there is
one, and a hang is killed), that its exit status is the signal's (or 0 when
it ended before the signal came), that no temporary file or other stray file
is left, that every file is the old or the new one by its digest, and that
the region is all old or all new. A run that fails a check is counted and
the folder is made whole again by an uninterrupted run. The figures at the
end: runs by outcome and by signal, and the longest time from a signal to
the run's end. The exit status is 0 only when every run passed.

`--program` names the latmesh binary (default the release build). Standard
library only.
"""

import argparse
import collections
import ctypes
import hashlib
import os
import random
import resource
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

SIGNAL_NAMES = ["INT", "TERM", "HUP", "QUIT", "ALRM", "USR1", "USR2", "VTALRM", "PROF", "XCPU", "IO", "PWR",
                "STKFLT", "RTMIN", "RTMAX"]
TIME_TO_END = 5.0  # seconds a run may take to end after its signal


def available_signals(names):
    found = []
    for name in names:
        number = getattr(signal, "SIG" + name, None)
        if number is not None:
            found.append((name, number))
    return found


def child_setup(signals):
    """What each run's process does before the program starts: every signal it may be sent at its default
    action, since the script itself may have been started with some ignored (nohup ignores SIGHUP, a
    shell's background job SIGINT and SIGQUIT) and a run keeps a signal it was given ignored; and no core
    dump (SIGQUIT and SIGXCPU dump core by default), not into the scratch folder."""
    def setup():
        for _, number in signals:
            signal.signal(number, signal.SIG_DFL)
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    return setup


def digests(folder):
    """{name: sha256} of every file of `folder`."""
    found = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            found[name] = hashlib.sha256(f.read()).hexdigest()
    return found


def thread_stacks(pid):
    """What each thread of `pid` is doing, for the report of a hang."""
    gdb = shutil.which("gdb")
    if gdb:
        done = subprocess.run([gdb, "-p", str(pid), "-batch", "-ex", "thread apply all bt"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        return done.stdout.decode("latin-1", "replace")
    lines = []
    for task in sorted(os.listdir("/proc/%d/task" % pid)):
        try:
            with open("/proc/%d/task/%s/wchan" % (pid, task)) as f:
                lines.append("thread %s waits in %s" % (task, f.read()))
        except OSError:
            pass
    return "\n".join(lines)


def ended_within(child, seconds):
    """Waits `seconds`, or less when `child` ends before; True when it did.
    Its end is seen at once through a descriptor of the process (Linux)."""
    try:
        watched = os.pidfd_open(child.pid)
    except (AttributeError, OSError):
        time.sleep(seconds)
        return False
    try:
        waiting = select.poll()
        waiting.register(watched, select.POLLIN)
        return bool(waiting.poll(seconds * 1000))
    finally:
        os.close(watched)


class Renames:
    """The renames into a folder as they happen, through inotify (Linux)."""

    IN_MOVED_TO = 0x80

    def __init__(self, folder):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, folder.encode(), self.IN_MOVED_TO) < 0:
            raise OSError(ctypes.get_errno(), "inotify")

    def drain(self):
        """Forgets the renames seen so far."""
        while self.read(0):
            pass

    def read(self, timeout_ms):
        """How many renames came (waiting up to `timeout_ms` for the first)."""
        waiting = select.poll()
        waiting.register(self.fd, select.POLLIN)
        if not waiting.poll(timeout_ms):
            return 0
        data = os.read(self.fd, 1 << 16)
        count, offset = 0, 0
        while offset < len(data):
            length = int.from_bytes(data[offset + 12:offset + 16], sys.byteorder)
            offset += 16 + length
            count += 1
        return count

    def wait_for(self, count, child):
        """Returns once `count` renames have come, or `child` has ended."""
        seen = 0
        while seen < count and child.poll() is None:
            seen += self.read(10)


class Stress:
    def __init__(self, args):
        self.program = benchlib.program_path(args.program)
        self.args = args
        self.signals = available_signals(args.signals.split(","))
        if not self.signals:
            raise SystemExit("no signal of --signals exists here")
        self.top = tempfile.mkdtemp(prefix="latmesh-stress-", dir=args.dir)
        self.out = os.path.join(self.top, "out")
        os.mkdir(self.out)
        open(os.path.join(self.top, "latmesh.ini"), "wb").close()
        self.steps = [args.step, args.step * 2]
        try:
            self.renames = Renames(self.out)
        except (OSError, AttributeError):
            self.renames = None
        self.random = random.Random(args.seed)

    def command(self, step):
        return [self.program, "--cells", self.args.cells, "-s", str(step), "-j", str(self.args.jobs),
                "-o", "out/grid.asm"] + self.args.extra

    def whole_run(self, step):
        """Writes the region at `step` without an interrupt; its seconds."""
        started = time.perf_counter()
        done = subprocess.run(self.command(step), cwd=self.top, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        if done.returncode != 0:
            raise SystemExit("an uninterrupted run failed:\n%s" % done.stdout.decode("latin-1", "replace"))
        return time.perf_counter() - started

    def prepare(self):
        """The digests of both steps' files, and the length of an uninterrupted run."""
        self.expected = {}
        durations = []
        for step in self.steps * 3:
            durations.append(self.whole_run(step))
            self.expected[step] = digests(self.out)
        self.names = set(self.expected[self.steps[0]])
        self.current = self.steps[1]
        # The first run makes the files; the others overwrite them, as the interrupted runs do.
        self.durations = collections.deque(durations[1:], maxlen=5)
        print("%d cells, an uninterrupted run takes %.0f ms (median of %d)"
              % (len(self.names), statistics.median(self.durations) * 1000, len(self.durations)))

    def latest_signal(self):
        """The longest delay: a quarter more than an uninterrupted run takes (the
        median of the last uninterrupted runs), as the machine's load changes."""
        return statistics.median(self.durations) * 1.25

    def calibrate(self):
        """One uninterrupted run, to time the delays by."""
        step = self.steps[0] if self.current == self.steps[1] else self.steps[1]
        self.durations.append(self.whole_run(step))
        self.current = step

    def restore(self):
        """Makes the folder whole again after a run that left it otherwise."""
        for name in os.listdir(self.out):
            os.remove(os.path.join(self.out, name))
        self.whole_run(self.current)

    def strays(self):
        return sum(1 for name in os.listdir(self.out) if name not in self.names)

    def wait_for_end(self, child, name, problems):
        """The exit status of `child`, which got SIG`name`. One that has not
        ended after TIME_TO_END is slow while its temporary files still go
        (its renames, which the signal waits for, go on at the disk's pace):
        it is waited for as long as one more goes every TIME_TO_END. One that
        makes no progress so long has hung: its stacks are printed and it is
        killed."""
        try:
            return child.wait(TIME_TO_END)
        except subprocess.TimeoutExpired:
            pass
        left = self.strays()
        stacks = thread_stacks(child.pid)
        while True:
            try:
                status = child.wait(TIME_TO_END)
                problems.append("slow: not ended %.0f s after SIG%s, its renames still going\n%s"
                                % (TIME_TO_END, name, stacks))
                return status
            except subprocess.TimeoutExpired:
                now = self.strays()
                if now >= left:
                    problems.append("hang: not ended %.0f s after SIG%s, and no progress\n%s"
                                    % (TIME_TO_END, name, thread_stacks(child.pid)))
                    child.kill()
                    return child.wait()
                left = now

    def one_run(self, index):
        name, number = self.signals[index % len(self.signals)]
        old, new = self.current, self.steps[0] if self.current == self.steps[1] else self.steps[1]
        # Every third round of the signals is sent at a rename of each run,
        # chosen at random: the renames are a small part of a run's time.
        at_rename = self.renames is not None and (index // len(self.signals)) % 3 == 2
        if at_rename:
            self.renames.drain()
        delay = self.random.uniform(0, self.latest_signal())
        child = subprocess.Popen(self.command(new), cwd=self.top, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, preexec_fn=child_setup(self.signals))
        if at_rename:
            self.renames.wait_for(self.random.randint(1, len(self.names)), child)
        else:
            ended_within(child, delay)
        sent = child.poll() is None
        if sent:
            child.send_signal(number)
        signalled = time.perf_counter()
        problems = []
        status = self.wait_for_end(child, name, problems)
        to_end = time.perf_counter() - signalled if sent else 0.0
        if sent and status not in (-number, 0) and not problems:
            problems.append("wrong exit status: %d, not that of SIG%s (%d)" % (status, name, -number))
        if not sent and status != 0:
            problems.append("wrong exit status: %d, ending before its signal" % status)
        found = digests(self.out)
        strays = sorted(set(found) - self.names)
        if strays:
            problems.append("files left beside the region: %d (%s)" % (len(strays), ", ".join(strays[:5])))
        kinds = collections.Counter()
        for cell in self.names:
            digest = found.get(cell)
            kinds["old" if digest == self.expected[old][cell] else
                  "new" if digest == self.expected[new][cell] else "missing" if digest is None else "other"] += 1
        if len([kind for kind in kinds if kinds[kind]]) > 1 or kinds["missing"] or kinds["other"]:
            problems.append("the region is mixed: %s" % dict(kinds))
        if status == 0 and kinds["new"] != len(self.names):
            problems.append("old files after a finished run: %d" % kinds["old"])
        outcome = ("finished" if status == 0 else "new" if kinds["new"] == len(self.names) else
                   "old" if kinds["old"] == len(self.names) else "mixed")
        if not problems and outcome in ("finished", "new"):
            self.current = new
        if problems:
            self.restore()
        return name, outcome, at_rename, to_end, problems

    def run(self):
        self.prepare()
        outcomes = collections.Counter()
        at_renames = collections.Counter()
        by_signal = collections.defaultdict(collections.Counter)
        failures = collections.Counter()
        slowest = 0.0
        for index in range(self.args.runs):
            if index % 25 == 24:
                self.calibrate()
            name, outcome, at_rename, to_end, problems = self.one_run(index)
            outcomes[outcome] += 1
            if at_rename:
                at_renames[outcome] += 1
            by_signal[name][outcome] += 1
            slowest = max(slowest, to_end)
            for problem in problems:
                failures[problem.split(":")[0]] += 1
                print("run %d, SIG%s: %s" % (index + 1, name, problem))
            if (index + 1) % 100 == 0:
                print("%d runs: %s" % (index + 1, dict(outcomes)), flush=True)
        print()
        print("%d runs of %s with -j %d %s" % (self.args.runs, self.args.cells, self.args.jobs,
                                                " ".join(self.args.extra)))
        print("  the region left old: %d, new: %d, finished before the signal: %d, mixed: %d"
              % (outcomes["old"], outcomes["new"], outcomes["finished"], outcomes["mixed"]))
        print("  of them signalled at a rename chosen at random: %d (new %d, mixed %d, finished %d, old %d)"
              % (sum(at_renames.values()), at_renames["new"], at_renames["mixed"], at_renames["finished"],
                 at_renames["old"]))
        print("  longest time from a signal to the end: %.0f ms" % (slowest * 1000))
        for name, _ in self.signals:
            counts = by_signal[name]
            print("  SIG%-7s old %4d  new %4d  finished %4d  mixed %4d"
                  % (name, counts["old"], counts["new"], counts["finished"], counts["mixed"]))
        if failures:
            print("FAILED: %s" % dict(failures))
        else:
            print("every run: ended within %.0f s of its signal, by it; no file left beside the region; "
                  "the region all old or all new" % TIME_TO_END)
        return 1 if failures else 0

    def close(self):
        shutil.rmtree(self.top, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    benchlib.add_program_argument(parser)
    parser.add_argument("--runs", type=int, default=2000, help="interrupted runs (default %(default)s)")
    parser.add_argument("--cells", default="0-99,0-29", help="the region's cells (default %(default)s)")
    parser.add_argument("--step", type=int, default=1, help="the step of every other run; the others take twice it")
    parser.add_argument("--jobs", type=int, default=256, help="-j of every run (default %(default)s)")
    parser.add_argument("--signals", default=",".join(SIGNAL_NAMES), help="the signals, in turn (default: all)")
    parser.add_argument("--extra", action="append", default=[], help="an option added to every run")
    parser.add_argument("--seed", type=int, default=None, help="the seed of the random delays")
    parser.add_argument("--dir", default=None, help="where the scratch folder goes")
    args = parser.parse_args()
    stress = Stress(args)
    try:
        return stress.run()
    finally:
        stress.close()


if __name__ == "__main__":
    sys.exit(main())
