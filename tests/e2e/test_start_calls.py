"""What a single run asks of the system on its way to its file, as strace
sees it: what the settings lookup asked (the current directory, the program's
own path) the checks do not ask again; a settings file that is not there is
looked at and never opened, nor read afterwards; each folder the run writes
into is listed once, for what writes in place and ended runs left there alike."""

import os
import re
import shutil
import unittest

import harness
from test_temporary_files import OLD, ended_process, host_part

CALL = re.compile(r"^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+)")


def calls_of(log):
    """(name, arguments, result) of each call of a `strace -f -qq -o` log."""
    found = []
    for line in log.splitlines():
        match = CALL.match(line)
        if match:
            found.append((match.group(1), match.group(2), int(match.group(3))))
    return found


def first_string(arguments):
    """The first quoted string among `arguments`."""
    match = re.search(r'"((?:[^"\\]|\\.)*)"', arguments)
    return match.group(1) if match else None


@unittest.skipIf(harness.WINDOWS, "POSIX system calls")
@unittest.skipUnless(shutil.which("strace"), "no strace (scripts/test-all.sh installs it)")
class StartCallsTest(harness.ScratchTestCase):
    def setUp(self):
        super().setUp()
        # No settings file anywhere: in the folder of the run, the user's, beside a program of the test's own.
        os.mkdir(self.path("bin"))
        self.program = self.path("bin", os.path.basename(harness.PROGRAM))
        shutil.copy2(harness.PROGRAM, self.program)
        os.mkdir(self.path("work"))
        self.work = self.path("work")
        self.xdg = os.path.join(os.path.realpath(self.dir), "xdg")
        self.candidates = [os.path.join(os.path.realpath(self.work), "latmesh.ini"),
                           os.path.join(self.xdg, "latmesh", "latmesh.ini"),
                           os.path.join(os.path.realpath(self.path("bin")), "latmesh.ini")]

    def traced(self, args, calls):
        """The calls named in `calls` (strace's -e trace=) of a run of the test's program with `args` in work/."""
        log = self.path("strace.log")
        environment = {"XDG_CONFIG_HOME": self.xdg}
        if harness.SANITIZED:
            # LeakSanitizer cannot work in a process that strace traces.
            options = os.environ.get("ASAN_OPTIONS", "")
            environment["ASAN_OPTIONS"] = (options + ":" if options else "") + "detect_leaks=0"
        result = harness.run(args, self.work, program=self.program, environment=environment,
                             prefix=["strace", "-f", "-qq", "-s", "4096", "-o", log, "-e", "trace=" + calls])
        self.assertEqual(result.status, 0, result)
        with open(log) as f:
            traced = calls_of(f.read())
        os.remove(log)
        return result, traced

    def test_the_checks_ask_nothing_again_that_the_settings_lookup_asked(self):
        def asked(calls):
            return (sum(1 for name, _, _ in calls if name == "getcwd"),
                    sum(1 for name, arguments, _ in calls
                        if name == "readlink" and first_string(arguments) == "/proc/self/exe"))

        version, only_lookup = self.traced(["-v"], "getcwd,readlink")
        self.assertTrue(version.stdout.startswith("Latmesh version"), version)
        lookup = asked(only_lookup)
        self.assertGreaterEqual(lookup, (1, 1), only_lookup)
        for about in ("a new file", "a replaced file"):
            with self.subTest(about):
                _, calls = self.traced(["-x", "400", "-y", "100", "-o", "g.asm", "--no-sync"], "getcwd,readlink")
                self.assertEqual(asked(calls), lookup, calls)
                self.assertTrue(os.path.isfile(os.path.join(self.work, "g.asm")))

    def test_a_settings_file_that_is_not_there_is_never_opened(self):
        result, calls = self.traced(["-x", "400", "-y", "100", "-o", "g.asm"], "openat,open")
        self.assertEqual((result.stdout, result.stderr), ("", ""))
        opened = [os.path.normpath(os.path.join(os.path.realpath(self.work), first_string(arguments)))
                  for _, arguments, _ in calls if first_string(arguments) is not None]
        for candidate in self.candidates:
            self.assertNotIn(candidate, opened)
        # The file is made all the same.
        self.assertTrue(os.path.isfile(os.path.join(self.work, "g.asm")))

    def test_each_folder_written_is_listed_once(self):
        host = host_part()
        if host is None:
            self.skipTest("a host name that the program changes")
        left = "~latmesh-%s-%d-%016x.tmp" % (host, ended_process(), 7)
        for folder in ("out", "maps"):
            os.mkdir(os.path.join(self.work, folder))
            self.write(os.path.join("work", folder, left), OLD)
        _, calls = self.traced(["-x", "400", "-y", "100", "-o", "out/g.asm", "--svg", "maps/g.svg", "--no-sync"],
                               "openat,getdents64,close")
        # The folders whose openings were listed, one entry for each opening.
        opened, listed = {}, []
        for name, arguments, result in calls:
            if name == "openat" and result >= 0:
                opened[result] = os.path.normpath(first_string(arguments))
            elif name == "close" and result == 0:
                opened.pop(int(arguments), None)
            elif name == "getdents64" and result > 0:
                listed.append(opened.get(int(arguments.split(",")[0]), "?"))
        self.assertEqual(sorted(listed), ["maps", "out"], calls)
        # That one listing removed what the ended run left.
        self.assertEqual(sorted(os.listdir(os.path.join(self.work, "out"))), ["g.asm"])
        self.assertEqual(sorted(os.listdir(os.path.join(self.work, "maps"))), ["g.svg"])


if __name__ == "__main__":
    harness.main()
