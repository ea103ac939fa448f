"""The calls a run makes to the system to put its files on the disk, as
strace sees them: each file synced before the rename that gives it its name,
its folder synced after; a region's file system synced once before its
renames and its folder after them; the folders -b makes synced in their
parents; none of it with --no-sync. And the flags that keep a file the run
makes or changes its own: O_EXCL on a named temporary file, O_NOFOLLOW on the
descriptor through which a replacement gets the old file's mode."""

import os
import re
import shutil
import stat
import subprocess
import unittest

import harness
from harness import crlf

TRACED = "fsync,fdatasync,syncfs,sync_file_range,rename,renameat,renameat2,linkat,openat,mkdir,mkdirat,fchmod"
SYNCS = ("fsync", "fdatasync", "syncfs")
NAMINGS = ("rename", "renameat", "renameat2", "linkat")

CALL = re.compile(r"^(\d+)\s+(\w+)\((.*)\)\s+=\s+(-?\d+)")
UNFINISHED = re.compile(r"^(\d+)\s+(.*) <unfinished \.\.\.>$")
RESUMED = re.compile(r"^(\d+)\s+<\.\.\. \w+ resumed>(.*)$")


class Call:
    """One system call as strace saw it: its name, its arguments as text, its
    result, and for a call on a descriptor the path that descriptor was opened on."""

    def __init__(self, name, arguments, result):
        self.name = name
        self.arguments = arguments
        self.result = result
        self.path = None
        self.names = []

    def argument(self, n):
        return [part.strip() for part in self.arguments.split(",")][n]

    def __repr__(self):
        return "%s(%s) = %d%s" % (self.name, self.arguments, self.result,
                                  " [%s]" % self.path if self.path is not None else "")


def strings(text):
    """The quoted strings among the arguments `text`, in order."""
    return re.findall(r'"((?:[^"\\]|\\.)*)"', text)


def resolved(opened, descriptor, name):
    """`name` as a path from the current folder: relative to the folder that
    `descriptor` was opened on, unless that is AT_FDCWD or the name is absolute."""
    if descriptor != "AT_FDCWD" and not name.startswith("/"):
        name = os.path.join(opened.get(int(descriptor), "?"), name)
    return os.path.normpath(name)


def parse(log):
    """The calls of a `strace -f -o` log, in the order they returned, unfinished
    calls joined with their ends; each call on a descriptor is given the path of the
    openat that last returned that descriptor (descriptors are shared by the threads)."""
    calls, pending, opened = [], {}, {}
    for line in log.splitlines():
        unfinished = UNFINISHED.match(line)
        if unfinished:
            pending[unfinished.group(1)] = unfinished.group(2)
            continue
        resumed = RESUMED.match(line)
        if resumed:
            line = resumed.group(1) + " " + pending.pop(resumed.group(1)) + resumed.group(2)
        match = CALL.match(line)
        if not match:
            continue
        call = Call(match.group(2), match.group(3), int(match.group(4)))
        if call.name == "openat":
            if call.result >= 0:
                opened[call.result] = resolved(opened, call.argument(0), strings(call.arguments)[0])
        elif call.name in ("fsync", "fdatasync", "syncfs", "sync_file_range", "fchmod"):
            call.path = opened.get(int(call.argument(0)))
        elif call.name == "linkat":
            call.path = opened.get(int(call.argument(0)))
            call.names = [call.path, resolved(opened, call.argument(2), strings(call.arguments)[-1])]
        elif call.name == "rename":
            call.names = [os.path.normpath(name) for name in strings(call.arguments)]
        elif call.name in ("renameat", "renameat2"):
            old, new = strings(call.arguments)[:2]
            call.names = [resolved(opened, call.argument(0), old), resolved(opened, call.argument(2), new)]
        calls.append(call)
    return calls


def folder(path):
    """A path as the program opens a folder, without the slash it may end with."""
    return path.rstrip("/") or "/"


@unittest.skipIf(harness.WINDOWS, "POSIX system calls")
@unittest.skipUnless(shutil.which("strace"), "no strace (scripts/test-all.sh installs it)")
class SyncCallsTest(harness.ScratchTestCase):
    def setUp(self):
        super().setUp()
        self.write("latmesh.ini", "")

    def traced(self, args, cwd=None, program=None, environment=None):
        """Runs the program with `args` under strace; returns its calls. The log is kept beside the run."""
        log = os.path.join(self.dir, "strace.log")
        environment = dict(environment or {})
        if harness.SANITIZED:
            # LeakSanitizer cannot work in a process that strace traces.
            options = os.environ.get("ASAN_OPTIONS", "")
            environment["ASAN_OPTIONS"] = (options + ":" if options else "") + "detect_leaks=0"
        result = harness.run(args, cwd or self.dir, program=program, environment=environment,
                             prefix=["strace", "-f", "-qq", "-s", "4096", "-o", log, "-e", "trace=" + TRACED])
        self.assertEqual((result.stdout, result.status), ("", 0), result)
        with open(log) as f:
            calls = parse(f.read())
        os.remove(log)
        return calls

    def index(self, calls, test, about):
        """The place in `calls` of the first call for which `test` holds."""
        for i, call in enumerate(calls):
            if test(call):
                return i
        self.fail("no %s among %s" % (about, calls))

    def assert_synced_before_and_after(self, calls, name, folder_path="."):
        """The temporary file that becomes `name` was synced before its rename (or
        link) to that name, and the folder `folder_path` was synced after it."""
        named = self.index(calls, lambda c: c.name in NAMINGS and c.result == 0 and
                           c.names[-1] == os.path.normpath(name), "rename or link to " + name)
        source = calls[named]
        temporary = source.names[0]
        synced = [i for i, c in enumerate(calls[:named]) if c.name in ("fsync", "fdatasync") and c.path == temporary]
        self.assertTrue(synced, "%s not synced before %r in %s" % (temporary, source, calls))
        self.index(calls[named + 1:], lambda c: c.name == "fsync" and folder(c.path or "") == folder_path,
                   "fsync of the folder %s after %r" % (folder_path, source))

    def test_a_single_run_syncs_its_file_then_its_folder(self):
        for about, before in (("a new file", None), ("a replaced file", b"old")):
            with self.subTest(about):
                if before is not None:
                    self.write("g.asm", before)
                calls = self.traced(["-x", "400", "-y", "100", "-o", "g.asm"])
                self.assert_synced_before_and_after(calls, "g.asm")
                os.remove(self.path("g.asm"))

    def test_a_named_temporary_file_is_made_with_o_excl(self):
        self.write("g.asm", b"old")
        calls = self.traced(["-x", "400", "-y", "100", "-o", "g.asm"])
        made = [c for c in calls if c.name == "openat" and "~latmesh-" in c.arguments and "O_CREAT" in c.arguments]
        self.assertTrue(made, calls)
        for call in made:
            self.assertIn("O_EXCL", call.argument(2).split("|"), call)

    def test_the_mode_of_a_replaced_file_is_set_through_a_descriptor_that_follows_no_link(self):
        self.write("g.asm", b"old")
        os.chmod(self.path("g.asm"), 0o640)
        calls = self.traced(["-x", "400", "-y", "100", "-o", "g.asm"])
        self.assertEqual(stat.S_IMODE(os.stat(self.path("g.asm")).st_mode), 0o640)
        changed = self.index(calls, lambda c: c.name == "fchmod", "fchmod")
        opened = [c for c in calls[:changed] if c.name == "openat" and strings(c.arguments)[0] == calls[changed].path]
        self.assertTrue(opened and "~latmesh-" in opened[-1].arguments, (calls[changed], calls))
        self.assertIn("O_NOFOLLOW", opened[-1].argument(2).split("|"), opened[-1])

    def test_a_region_syncs_its_file_system_before_the_renames_and_its_folder_after(self):
        for about, before in (("new files", None), ("replaced files", b"old")):
            with self.subTest(about):
                names = ["r_400_100.asm", "r_401_100.asm", "r_402_100.asm"]
                for name in names if before is not None else ():
                    self.write(name, before)
                calls = self.traced(["--cells", "400-402,100", "-o", "r.asm", "-j", "2"])
                renames = [i for i, c in enumerate(calls) if c.name in NAMINGS and c.names[-1] in names]
                self.assertEqual(sorted(calls[i].names[-1] for i in renames), names, calls)
                syncfs = [i for i, c in enumerate(calls) if c.name == "syncfs"]
                self.assertTrue(syncfs and syncfs[0] < renames[0], calls)
                self.assertEqual(folder(calls[syncfs[0]].path), ".")
                self.index(calls[renames[-1] + 1:], lambda c: c.name == "fsync" and folder(c.path or "") == ".",
                           "fsync of the region's folder after its last rename")
                for name in names:
                    os.remove(self.path(name))

    def test_b_syncs_the_parent_of_each_folder_it_makes(self):
        os.mkdir(self.path("bin"))
        program = self.path("bin", os.path.basename(harness.PROGRAM))
        shutil.copy2(harness.PROGRAM, program)
        os.mkdir(self.path("work"))
        self.write(os.path.join("work", "bglc.exe"), b"")
        xdg = os.path.join(os.path.realpath(self.dir), "xdg")
        calls = self.traced(["-b", "bglc.exe", "-x", "400", "-y", "100", "-o", "out.asm"], cwd=self.path("work"),
                            program=program,
                            environment={"XDG_CONFIG_HOME": xdg})
        self.assertEqual(self.read(os.path.join("xdg", "latmesh", "latmesh.ini")), crlf("[latmesh]\nbglcpath=bglc.exe\n"))
        for made, parent in ((xdg, os.path.realpath(self.dir)), (xdg + "/latmesh", xdg)):
            at = self.index(calls, lambda c: c.name in ("mkdir", "mkdirat") and c.result == 0 and
                            strings(c.arguments)[0] == made, "mkdir of " + made)
            self.index(calls[at + 1:], lambda c: c.name == "fsync" and folder(c.path or "") == parent,
                       "fsync of %s after %s was made" % (parent, made))
        self.assert_synced_before_and_after(calls, xdg + "/latmesh/latmesh.ini", xdg + "/latmesh")

    def test_no_sync_makes_no_sync(self):
        # Starting a replacement's write-out (sync_file_range without a wait) is
        # no sync: nothing waits for the disk.
        # A new file, then the same replaced; a region of new and replaced files.
        self.write("r_400_100.asm", b"old")
        for args in (["--no-sync", "-x", "400", "-y", "100", "-o", "g.asm"],
                     ["--no-sync", "-x", "400", "-y", "100", "-o", "g.asm"],
                     ["--no-sync", "--cells", "400-402,100", "-o", "r.asm"]):
            with self.subTest(args=args):
                calls = self.traced(args)
                self.assertTrue([c for c in calls if c.name in NAMINGS], calls)
                self.assertEqual([c for c in calls if c.name in SYNCS], [])
                for call in calls:
                    if call.name == "sync_file_range":
                        self.assertEqual(call.argument(3), "SYNC_FILE_RANGE_WRITE", call)


if __name__ == "__main__":
    harness.main()
