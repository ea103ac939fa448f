"""Runs over several cells (--cells, --area): one file per cell, each exactly
what a run of that cell alone writes; their names; the cells an area touches;
the limit on the number of cells; the progress line; compiling each file in turn.

Every run starts in a scratch directory holding an empty latmesh.ini, so that
no settings file beside the program is read.
"""

import os
import resource
import shutil
import signal
import subprocess
import sys
import time
import unittest
from unittest import mock

import harness
import messages
from harness import FAILED

FAKEBGLC = os.environ.get("LATMESH_FAKEBGLC", "")
RECORD = "fakebglc.rec"

# Cell 400, 100: west 7.5, east 7.96875, north 54.84375, south 54.4921875.
# (area, the cells it touches, in the order of the run)
AREAS = [
    ("54.84375,7.5,54.4921875,7.96875", [(400, 100)]),
    ("54.4921875,7.96875,54.84375,7.5", [(400, 100)]),
    ("54.84375,7.96875,54.4921875,7.5", [(400, 100)]),
    ("54:50:37.5,7:30:0,54:29:31.875,7:58:7.5", [(400, 100)]),
    ("54.84376,7.5,54.4921875,7.96876", [(400, 99), (401, 99), (400, 100), (401, 100)]),
    ("54.84375,7.49999,54.49218,7.96875", [(399, 100), (400, 100), (399, 101), (400, 101)]),
    ("54.6,7.7,54.6,7.7", [(400, 100)]),
    ("54.4921875,7.96875,54.4921875,7.96875", [(401, 101)]),
    ("54.6,7.5,54.7,7.5", [(400, 100)]),
    ("54.84375,7.6,54.84375,7.7", [(400, 100)]),
    ("90,179.6,89.9,180", [(767, 0)]),
    ("-90,-180,-89.9,-179.9", [(0, 511)]),
    ("-0.1,-0.1,0.1,0.1", [(383, 255), (384, 255), (383, 256), (384, 256)]),
    ("-0.3515625,-0.46875,0,0", [(383, 256)]),
]


def snapshot(folder):
    """Every entry below `folder` as it is: a link's text, a file's bytes, a folder."""
    found = {}
    for top, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(top, name)
            if os.path.islink(path):
                found[path] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                found[path] = ("folder",)
            else:
                with open(path, "rb") as f:
                    found[path] = ("file", f.read())
    return found


def source_cells(stdout):
    """The cells that --where describes, in order."""
    cells = []
    for line in stdout.split("\n"):
        if line.startswith("Cell "):
            x, y = line[len("Cell "):].split(", ")
            cells.append((int(x), int(y)))
    return cells


def without_echo(stdout):
    """`stdout` without the argument echo of -d 1 and above, which differs between runs of other arguments."""
    return "".join(line for line in stdout.splitlines(True) if not line.startswith("argv["))


class RegionTest(harness.ScratchTestCase):
    def setUp(self):
        super().setUp()
        self.write("latmesh.ini", "")

    def single(self, x, y, *args):
        """The bytes a run of cell x, y alone writes with `args`."""
        result = self.run_latmesh("-x", str(x), "-y", str(y), *args, "-o", "single.asm")
        self.assertEqual(result.status, 0, result)
        data = self.read("single.asm")
        os.remove(self.path("single.asm"))
        return data

    # -- the files ------------------------------------------------------------

    def test_each_cell_is_what_a_run_of_it_alone_writes(self):
        for args in ([], ["-s", "1"], ["-d", "1", "-l", "7", "-t", "3"]):
            with self.subTest(args=args):
                for name in self.files():
                    if name.startswith("grid_"):
                        os.remove(self.path(name))
                result = self.run_latmesh("--cells", "400-401,100-101", "-o", "grid.asm", *args)
                self.assertEqual(result.status, 0, result)
                self.assertEqual(result.stderr, "")
                if not args:
                    self.assertEqual(result.stdout, "")
                names = ["grid_400_100.asm", "grid_400_101.asm", "grid_401_100.asm", "grid_401_101.asm"]
                self.assertEqual(self.files(), names + ["latmesh.ini"])
                for x in (400, 401):
                    for y in (100, 101):
                        self.assertEqual(self.read("grid_%d_%d.asm" % (x, y)), self.single(x, y, *args), (x, y))

    def test_area_writes_the_cells_it_touches(self):
        result = self.run_latmesh("--area", "54.84376,7.5,54.4921875,7.96876", "-o", "a.asm")
        self.assertEqual((result.status, result.stdout), (0, ""))
        self.assertEqual(self.files(), ["a_400_100.asm", "a_400_99.asm", "a_401_100.asm", "a_401_99.asm",
                                        "latmesh.ini"])
        self.assertEqual(self.read("a_401_99.asm"), self.single(401, 99))

    def test_cells_an_area_touches(self):
        for area, cells in AREAS:
            with self.subTest(area=area):
                result = self.run_latmesh("--area", area, "--where")
                self.assertEqual(result.status, 0, result)
                self.assertEqual(source_cells(result.stdout), cells)
        self.assertEqual(self.files(), ["latmesh.ini"])

    def test_where_describes_every_cell_in_order(self):
        result = self.run_latmesh("--cells", "401-400,101-100", "-o", "g.asm", "--where")
        self.assertEqual(result.status, 0, result)
        self.assertEqual(source_cells(result.stdout), [(400, 100), (401, 100), (400, 101), (401, 101)])
        blocks = result.stdout.split("\n\n")
        self.assertEqual(len(blocks), 4)
        self.assertEqual(blocks[1].split("\n")[:2], ["Cell 401, 100", "File g_401_100.asm"])
        self.assertEqual(self.files(), ["latmesh.ini"])

    def test_a_region_draws_its_own_cells(self):
        # -x, -y, --at and an input file's cell are not used; the input file still names the files.
        self.write("area.txt", "Gridcell 1, 2\n")
        result = self.run_latmesh("area.txt", "-x", "900", "--at", "0,0", "--cells", "400,100-101")
        self.assertEqual((result.status, result.stdout), (0, ""))
        self.assertEqual(self.files(), ["area.txt", "area_400_100.asm", "area_400_101.asm", "latmesh.ini"])

    def test_a_region_does_not_look_up_the_cell_of_its_input_file(self):
        self.write("area.txt", "no cell in here\n")
        result = self.run_latmesh("area.txt", "--cells", "400,100-101")
        self.assertEqual((result.stdout, result.status), ("", 0))
        self.assertEqual(self.files(), ["area.txt", "area_400_100.asm", "area_400_101.asm", "latmesh.ini"])

    def test_the_last_region_counts(self):
        result = self.run_latmesh("--area", "0,0,1,1", "--cells", "5,6", "-o", "g.asm")
        self.assertEqual((result.status, result.stdout), (0, ""))
        self.assertEqual(self.files(), ["g_5_6.asm", "latmesh.ini"])

    def test_file_names(self):
        os.mkdir(self.path("out"))
        os.mkdir(self.path("my.dir"))
        cases = [
            ([], ["cell_400_100.asm", "cell_401_100.asm"]),
            (["-o", "grid.asm"], ["grid_400_100.asm", "grid_401_100.asm"]),
            (["-o", "grid"], ["grid_400_100", "grid_401_100"]),
            (["-o", "grid.old.asm"], ["grid.old_400_100.asm", "grid.old_401_100.asm"]),
            (["-o", ".asm"], ["cell_400_100.asm", "cell_401_100.asm"]),
            (["-o", ".txt"], ["cell_400_100.txt", "cell_401_100.txt"]),
            (["-o", "out/"], ["out/cell_400_100.asm", "out/cell_401_100.asm"]),
            (["-o", "my.dir/grid"], ["my.dir/grid_400_100", "my.dir/grid_401_100"]),
            (["-o", "my.dir/.asm"], ["my.dir/cell_400_100.asm", "my.dir/cell_401_100.asm"]),
        ]
        expected = self.single(401, 100)
        for args, names in cases:
            with self.subTest(args=args):
                result = self.run_latmesh("--cells", "400-401,100", *args)
                self.assertEqual((result.status, result.stdout), (0, ""))
                for name in names:
                    self.assertTrue(os.path.isfile(self.path(name)), name)
                self.assertEqual(self.read(names[1]), expected)
                for name in names:
                    os.remove(self.path(name))
                self.assertEqual(self.files(), ["latmesh.ini", "my.dir", "out"])

    def test_a_region_is_written_whole_or_not_at_all(self):
        # A file name taken by a folder in the middle of the region, with
        # old files around it: the first such cell in the run's order is
        # reported, whatever the number of jobs, and no file is replaced.
        old = {"g_%d_100.asm" % x: b"old %d" % x for x in range(400, 412) if x not in (403, 405)}
        os.mkdir(self.path("g_403_100.asm"))
        os.mkdir(self.path("g_405_100.asm"))
        present = ["latmesh.ini", "g_403_100.asm", "g_405_100.asm"] + list(old)
        for jobs in ("1", "2", "8", "12"):
            with self.subTest(jobs=jobs):
                self.reset(old, keep=["latmesh.ini"])
                self.assert_run(["--cells", "400-411,100", "-o", "g.asm", "-j", jobs],
                                "Can't open output file g_403_100.asm%s\nStop\nNo file of the region was replaced\n" %
                                messages.reason("Is a directory"),
                                FAILED, present=present, kept=old)

    def test_what_looking_at_the_files_tells_is_refused_before_any_is_replaced(self):
        """A name too long for its folder (or a temporary file's path too long
        beside the file a link points at), an immutable or append-only file and
        another user's file in a sticky folder are found before the first file
        is made: no file of the region is replaced and no temporary file is left."""
        root = hasattr(os, "geteuid") and os.geteuid() == 0
        long_name = "n" * 244  # with "_100_100.asm" 256 bytes, one more than a folder takes
        region = ["--cells", "400-403,100", "-o", "g.asm"]

        def deep_file(folder):
            # A folder whose path of 4,077 or 4,078 bytes leaves room for the
            # name g_401_100.asm but not for a temporary file's beside it (the
            # system takes paths of up to 4,095), reached through a link of that name.
            deep = folder
            while len(deep) + 201 <= 4078:
                deep = os.path.join(deep, "d" * 200)
            if 4078 - len(deep) - 1 > 0:
                deep = os.path.join(deep, "e" * (4078 - len(deep) - 1))
            os.makedirs(deep)
            with open(os.path.join(deep, "g_401_100.asm"), "wb") as f:
                f.write(b"old")
            os.symlink(os.path.join(deep, "g_401_100.asm"), os.path.join(folder, "g_401_100.asm"))

        # (name, files of the folder with the chattr flag they get, other setup, command, the file
        # refused and why, what the case needs)
        cases = [("a name too long for its folder", {}, None, ["--cells", "99-100,100", "-o", long_name + ".asm"],
                  "%s_100_100.asm: the name is too long for its folder" % long_name, None)]
        if not harness.WINDOWS:
            cases += [("a temporary file's path too long beside a link's file", {}, deep_file, region,
                       "g_401_100.asm: the name is too long for its folder", None),
                      ("an immutable file", {"g_402_100.asm": "i"}, None, region,
                       "g_402_100.asm: the file is immutable", "chattr"),
                      ("an append-only file", {"g_401_100.asm": "a"}, None, region,
                       "g_401_100.asm: the file is append-only", "chattr"),
                      ("another user's file in a sticky folder", {"g_401_100.asm": ""}, None, region,
                       "g_401_100.asm: the file belongs to another user in a sticky folder", "another user")]
        os.chmod(self.dir, 0o755)
        for index, (name, flagged, setup, args, refused, needs) in enumerate(cases):
            with self.subTest(case=name):
                folder = self.path("case%d" % index)
                os.mkdir(folder)
                old = {"latmesh.ini": b""}
                old.update({cell: b"old " + cell.encode() for cell in flagged})
                for cell, data in old.items():
                    with open(os.path.join(folder, cell), "wb") as f:
                        f.write(data)
                if setup:
                    setup(folder)
                before = snapshot(folder)
                command = harness.EMULATOR + [harness.PROGRAM] + args
                if needs == "chattr":
                    if not root or not shutil.which("chattr"):
                        self.skipTest("needs root and chattr")
                    for cell, flag in flagged.items():
                        if subprocess.run(["chattr", "+" + flag, os.path.join(folder, cell)],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
                            self.skipTest("the file system takes no chattr +" + flag)
                        self.addCleanup(subprocess.run, ["chattr", "-" + flag, os.path.join(folder, cell)])
                elif needs == "another user":
                    if not root or not shutil.which("setpriv"):
                        self.skipTest("needs root to run as another user")
                    # The folder lets everyone make files and only owners rename over them; the old
                    # file is root's, writable by all, and the run is nobody's.
                    os.chmod(folder, 0o1777)
                    for cell in flagged:
                        os.chmod(os.path.join(folder, cell), 0o666)
                    command = harness.AS_NOBODY + command
                done = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, timeout=60)
                stdout = done.stdout.replace(b"\r\n", b"\n").decode("latin-1")
                self.assertEqual((stdout, done.returncode), ("Can't write output file %s\nStop\nNo file of the "
                                                             "region was replaced\n" % refused, FAILED))
                self.assertEqual(snapshot(folder), before)

    @unittest.skipIf(harness.WINDOWS, "POSIX owners")
    def test_in_a_sticky_folder_the_owner_of_the_folder_or_of_the_file_replaces_it(self):
        """Only another user's file in another user's sticky folder is refused: the run's user
        (nobody) renames over root's file in a sticky folder of its own, and over its own file in
        root's sticky folder, as the system lets it."""
        if not (hasattr(os, "geteuid") and os.geteuid() == 0) or not shutil.which("setpriv"):
            self.skipTest("needs root to run as another user")
        nobody = 65534
        os.chmod(self.dir, 0o755)
        expected = {}
        os.mkdir(self.path("reference"))
        self.write("reference/latmesh.ini", b"")
        done = subprocess.run(harness.EMULATOR + [harness.PROGRAM, "--cells", "400-401,100", "-o", "g.asm"],
                              cwd=self.path("reference"), stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done)
        for cell in ("g_400_100.asm", "g_401_100.asm"):
            expected[cell] = self.read(os.path.join("reference", cell))
        # (case, the folder's owner, the old files' owner)
        for about, folder_owner, file_owner in (("the folder is the run's user's", nobody, 0),
                                                ("the files are the run's user's", 0, nobody)):
            with self.subTest(about):
                folder = self.path("sticky-%d" % folder_owner)
                os.mkdir(folder)
                os.chown(folder, folder_owner, folder_owner)
                os.chmod(folder, 0o1777)
                for cell in ["latmesh.ini"] + list(expected):
                    with open(os.path.join(folder, cell), "wb") as f:
                        f.write(b"old")
                    os.chown(os.path.join(folder, cell), file_owner, file_owner)
                    os.chmod(os.path.join(folder, cell), 0o666)
                done = subprocess.run(["setpriv", "--reuid=%d" % nobody, "--regid=%d" % nobody, "--clear-groups"] +
                                      harness.EMULATOR + [harness.PROGRAM, "--cells", "400-401,100", "-o", "g.asm"],
                                      cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                self.assertEqual((done.stdout, done.returncode), (b"", 0), done)
                for cell, data in expected.items():
                    self.assertEqual(self.read(os.path.join(folder, cell)), data, cell)
                self.assertEqual(sorted(os.listdir(folder)), sorted(["latmesh.ini"] + list(expected)))

    def test_any_number_of_jobs_writes_the_same_files_and_text(self):
        # Over old files and into a fresh folder, synced or not; the console
        # text of -d 1 comes in the run's order too.
        runs = {}
        for jobs, sync in (("1", []), ("2", []), ("8", []), ("1", ["--no-sync"]), ("8", ["--no-sync"])):
            for args in (["-s", "1"] + sync, ["-s", "5", "-d", "1"] + sync):
                for fresh in (True, False):
                    with self.subTest(jobs=jobs, args=args, fresh=fresh):
                        shutil.rmtree(self.path("out"), ignore_errors=True)
                        os.mkdir(self.path("out"))
                        if not fresh:
                            for x in range(0, 6):
                                for y in range(200, 204):
                                    self.write("out/g_%d_%d.asm" % (x, y), b"old")
                        result = self.run_latmesh("--cells", "0-5,200-203", "-o", "out/g.asm", "-j", jobs, *args)
                        self.assertEqual(result.status, 0, result)
                        files = {name: self.read(os.path.join("out", name)) for name in os.listdir(self.path("out"))}
                        self.assertEqual(len(files), 24)
                        # The argument echo of -d 1 shows the number of jobs itself.
                        text = "".join(line for line in result.stdout.splitlines(True)
                                       if not line.startswith("argv["))
                        key = (" ".join(a for a in args if a != "--no-sync"), fresh)
                        runs.setdefault(key, (text, files))
                        self.assertEqual((text, files), runs[key])
        self.assertEqual(runs[("-s 1", True)][1]["g_3_201.asm"], self.single(3, 201, "-s", "1"))
        self.assertNotEqual(runs[("-s 5 -d 1", True)][0], "")

    def traced_alone(self, x, y, level, output="single.asm"):
        """What a run of cell x, y alone prints at -d `level`, without its argument echo."""
        return without_echo(self.run_latmesh("-x", str(x), "-y", str(y), "-d", level, "-o", output).stdout)

    def test_a_traced_region_prints_the_traces_of_its_cells_in_order(self):
        # Whatever the number of jobs, the traces of each cell come whole and
        # in the run's order: what runs of its cells alone print, one after
        # the other, row by row.
        cells = [(x, y) for y in (100, 101) for x in (400, 401, 402)]
        for level in ("1", "2", "3"):
            expected = "".join(self.traced_alone(x, y, level) for x, y in cells)
            for jobs in ("1", "2", "8"):
                with self.subTest(level=level, jobs=jobs):
                    result = self.run_latmesh("--cells", "400-402,100-101", "-o", "g.asm", "-d", level, "-j", jobs)
                    self.assertEqual(result.status, 0, result)
                    self.assertEqual(without_echo(result.stdout), expected)
                    self.assertEqual(self.read("g_402_101.asm"), self.read("single.asm"))  # the last cell run alone

    # The largest file a traced run of cells 404-407,100-101 may write: the
    # file of cell 406,100 (5,088 bytes at -d 1 and -d 3) is the first in the
    # run's order that does not fit, those of 404,100 (5,082) and 405,100
    # (4,685) and of the row 101 (under 4,690) do.
    FILE_SIZE_LIMIT = 5085

    @unittest.skipIf(harness.WINDOWS, "the file size limit is a POSIX resource limit")
    def test_a_traced_region_that_fails_prints_the_traces_up_to_the_failing_cell(self):
        # The cells before the failing one, then the failing cell's own traces
        # and its message, as one job prints them; nothing of the cells after
        # it. The cell fails as its file is written, which no check before the
        # first file can tell: its file is larger than the process may write.
        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (self.FILE_SIZE_LIMIT, self.FILE_SIZE_LIMIT))

        for level in ("1", "3"):
            expected = (self.traced_alone(404, 100, level) + self.traced_alone(405, 100, level) +
                        self.traced_alone(406, 100, level) +
                        "Can't write output file g_406_100.asm%s\nStop\nNo file of the region was replaced\n" %
                        messages.reason("File too large"))
            for jobs in ("1", "2", "8"):
                with self.subTest(level=level, jobs=jobs):
                    result = self.run_latmesh("--cells", "404-407,100-101", "-o", "g.asm", "-d", level, "-j", jobs,
                                              preexec_fn=limit_file_size)
                    self.assertEqual(result.status, FAILED, result)
                    self.assertEqual(without_echo(result.stdout), expected)
                    self.assertEqual(sorted(name for name in self.files() if name.startswith("g_")), [])

    def test_a_run_without_syncing_writes_the_same_bytes(self):
        # A single run with a map, into a fresh folder and over its own files.
        written = {}
        for sync in ([], ["--no-sync"]):
            for fresh in (True, False):
                with self.subTest(sync=sync, fresh=fresh):
                    if fresh:
                        self.reset({}, keep=["latmesh.ini"])
                    self.assert_run(["-x", "400", "-y", "100", "-s", "1", "-o", "one.asm", "--svg", "one.svg"] + sync,
                                    "", 0, present=["latmesh.ini", "one.asm", "one.svg"])
                    files = (self.read("one.asm"), self.read("one.svg"))
                    self.assertEqual(written.setdefault(fresh, files), files)

    def test_a_cell_the_region_does_not_use_does_not_stop_it(self):
        # A region draws its own cells: a cell of the settings file or of -x
        # and -y that no run could take is neither checked nor reported.
        expected = {"g_400_100.asm": self.single(400, 100), "g_401_100.asm": self.single(401, 100)}
        cases = [
            ("celly out of range", "[latmesh]\ncelly=999\n", []),
            ("celly negative", "[latmesh]\ncelly=-1\n", []),
            ("celly beyond 32 bits", "[latmesh]\ncelly=99999999999\n", []),
            ("cellx and celly beyond 32 bits", "[latmesh]\ncellx=-99999999999\ncelly=4294967296\n", []),
            ("-y out of range", "", ["-y", "512"]),
        ]
        for name, settings, options in cases:
            with self.subTest(name):
                self.reset({"latmesh.ini": settings})
                self.assert_run(["--cells", "400-401,100", "-o", "g.asm"] + options, "", 0,
                                present=["latmesh.ini"] + list(expected), outputs=expected)

    def test_refused_regions(self):
        cases = [
            (["--cells", "768,0"], "--cells 768,0 : CellX 768 is out of range 0 to 767\n"),
            (["--cells", "0,0-512"], "--cells 0,0-512 : CellY 512 is out of range 0 to 511\n"),
            (["--cells", "400"], "--cells 400 : Not a cell range X1-X2,Y1-Y2\n"),
            (["--cells", "-1-3,0"], "--cells -1-3,0 : Not a cell range X1-X2,Y1-Y2\n"),
            (["--cells"], "--cells : Value X1-X2,Y1-Y2 is missing\n"),
            (["--area", "1,2,3"], "--area 1,2,3 : Not an area LAT1,LON1,LAT2,LON2\n"),
            (["--area=1,2,3,190"], "--area 1,2,3,190 : Longitude 190 is outside -180 to 180\n"),
            (["--area", "1,2,3:61:0,4"], "--area 1,2,3:61:0,4 : Latitude 3:61:0 has minutes above 59\n"),
            (["--area"], "--area : Value LAT1,LON1,LAT2,LON2 is missing\n"),
            (["--cells", "0,0", "-s", "61"], "MinuteDist 61 is out of range 1 to 60\n"),
            (["--cells", "0,11-12", "-s", "60"],
             "NumPolys 0 is out of range 1 to 2147483647: cell 0, 12 has no grid line at MinuteDist 60\n"),
        ]
        for args, stdout in cases:
            with self.subTest(args=args):
                self.assert_run(args, stdout, FAILED, present=["latmesh.ini"])

    # -- the limit ------------------------------------------------------------
    # A step out of range ends these runs right after the count is checked, so
    # that no run plans or writes a hundred thousand cells.

    def test_the_limit_on_the_number_of_cells(self):
        step = "MinuteDist 0 is out of range 1 to 60\n"
        cases = [
            (["--cells", "0-199,0-499"], step),
            (["--cells", "0-199,0-500"],
             "The region holds 100200 cells, more than 100000: add --force to draw them all\n"),
            (["--cells", "0-199,0-500", "--force"], "The region holds 100200 cells\n" + step),
            (["--force", "--cells", "0-199,0-499"], step),
            (["--cells", "0-767,0-511"],
             "The region holds 393216 cells, more than 100000: add --force to draw them all\n"),
            (["--area", "90,-180,-90,180", "--force"], "The region holds 393216 cells\n" + step),
            (["--cells", "0-199,0-500", "--where"],
             "The region holds 100200 cells, more than 100000: add --force to draw them all\n"),
        ]
        for args, stdout in cases:
            with self.subTest(args=args):
                self.assert_run(args + ["-s", "0"], stdout, FAILED, present=["latmesh.ini"])

    # -- progress -------------------------------------------------------------

    def test_no_progress_line_when_standard_error_is_not_a_terminal(self):
        result = self.run_latmesh("--cells", "400-402,100")
        self.assertEqual((result.status, result.stdout, result.stderr), (0, "", ""))

    @unittest.skipIf(harness.WINDOWS or sys.platform == "win32", "a POSIX terminal")
    def test_progress_line_on_a_terminal(self):
        import pty
        for args, progress in (
                (["--cells", "400-402,100"],
                 "\r1 of 3 cells written\r2 of 3 cells written\r3 of 3 cells written\n"),
                (["--cells", "400,100"], "\r1 of 1 cells written\n"),
                (["-x", "400", "-y", "100"], ""),
                (["--cells", "400-402,100", "--where"], ""),
                (["--cells", "400-402,100", "-o", "missing/g.asm"], ""),
                (["--cells", "400-402,100", "-o", "g.asm", "-d", "1"], "")):
            with self.subTest(args=args):
                master, slave = pty.openpty()
                try:
                    process = subprocess.Popen(harness.EMULATOR + [harness.PROGRAM] + args, cwd=self.dir,
                                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave,
                                               env=harness.environment_of_run())
                    os.close(slave)
                    slave = None
                    seen = b""
                    while True:
                        try:
                            chunk = os.read(master, 4096)
                        except OSError:  # the terminal is gone once the program has ended
                            break
                        if not chunk:
                            break
                        seen += chunk
                    process.wait(timeout=60)
                finally:
                    os.close(master)
                    if slave is not None:
                        os.close(slave)
                # The terminal shows each line end as CR LF.
                self.assertEqual(seen.decode("latin-1"), progress.replace("\n", "\r\n"))

    # -- compiling ------------------------------------------------------------

    def install_compiler(self, **keys):
        shutil.copy2(FAKEBGLC, self.path("bglc.exe"))
        self.add_macro_files()
        self.write("latmesh.ini", "[latmesh]\nbglcpath=bglc.exe\n" +
                   "".join("%s=%s\n" % item for item in keys.items()))

    def record_names(self):
        """The file that the stand-in compiler's record names."""
        fields = self.read(RECORD).split(b"\0")[:-1]
        text = [f.decode("latin-1").partition("=") for f in fields]
        if harness.WINDOWS:
            return [value for name, _, value in text if name == "cmdline"]
        return [value for name, _, value in text if name in ("arg", "group")]

    def test_the_compiler_runs_on_each_file_in_turn(self):
        self.install_compiler()
        sleep = 0.3
        with mock.patch.dict(os.environ, {"FAKEBGLC_SLEEP_MS": str(int(sleep * 1000))}):
            started = time.monotonic()
            result = self.run_latmesh("--cells", "400-402,100", "-c", "-o", "g.asm")
            elapsed = time.monotonic() - started
        self.assertEqual((result.status, result.stdout, result.stderr), (0, "", ""))
        # Each start was waited for: the last file's record is there when the run
        # ends, and the three runs of the stand-in took their time one after another.
        if harness.WINDOWS:
            self.assertEqual(self.record_names(), ['/BGL "g_402_100.asm" '])
        else:
            self.assertEqual(self.record_names(), ["shared", "bglc.exe", "/BGL", "g_402_100.asm"])
        self.assertGreaterEqual(elapsed, 3 * sleep)
        for x in (400, 401, 402):
            self.assertEqual(self.read("g_%d_100.asm" % x), self.single(x, 100))

    def test_a_file_that_fails_to_compile_does_not_stop_the_others(self):
        self.install_compiler()
        # The stand-in cannot store its record where a folder stands, and then ends with 2.
        os.mkdir(self.path("fakebglc.rec.tmp"))
        result = self.run_latmesh("--cells", "400-401,100", "-c", "-o", "g.asm")
        self.assertEqual(result.status, FAILED)
        self.assertEqual(result.stdout, "g_400_100.asm : bglc.exe ended with exit status 2\n"
                                        "g_401_100.asm : bglc.exe ended with exit status 2\n")
        self.assertEqual(self.read("g_401_100.asm"), self.single(401, 100))

    def test_no_compiler_after_the_files_are_written(self):
        self.write("latmesh.ini", "[latmesh]\nbglcpath=missing.exe\n")
        result = self.run_latmesh("--cells", "400-401,100", "-c", "-o", "g.asm")
        self.assertEqual((result.status, result.stdout), (FAILED, "missing.exe : Invalid path to bglc.exe\n"))
        self.assertEqual(self.files(), ["g_400_100.asm", "g_401_100.asm", "latmesh.ini"])


if __name__ == "__main__":
    harness.main()
