"""The Windows build and a native build give the same results: for every case
of the table, run by both in scratch directories of their own, the same exit
status, the same console text and the same files, byte for byte; and for a
region of 2,000 cells written by several jobs, the same digests of every file.

The native program is LATMESH_NATIVE_PROGRAM. When it has not been built the
test is skipped, unless LATMESH_PARITY_REQUIRED is 1 (as in CI, which builds
both), when a missing program fails it.
"""

import hashlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

NATIVE = os.environ.get("LATMESH_NATIVE_PROGRAM", "")
REQUIRED = os.environ.get("LATMESH_PARITY_REQUIRED", "") == "1"

SETTINGS = ("[latmesh]\r\ncellx = 12\r\ncelly=34\r\nstep=1\r\nlayerid=40\r\ntextureid=2\r\n"
            "outputfile=\"from settings.asm\"\r\n")

# name: (arguments, files written into the scratch directory first)
CASES = {
    "defaults": ([], {}),
    "cell 400, 100": (["-x", "400", "-y", "100", "-o", "grid.asm"], {}),
    "step 1 with every line listed": (["-x", "1", "-y", "2", "-s1", "-d", "1", "-o", "g.asm"], {}),
    "traces": (["-x", "383", "-y", "255", "-d3", "-o", "g.asm"], {}),
    "equator and prime meridian": (["-x", "384", "-y", "256", "-s", "1", "-o", "g.asm"], {}),
    "north-west corner": (["-x", "0", "-y", "0", "-s", "1", "-o", "g.asm"], {}),
    "south-east corner": (["-x", "767", "-y", "511", "-s", "1", "-o", "g.asm"], {}),
    "layer and texture": (["-x", "7", "-y", "9", "-l", "0", "-t", "7", "-o", "g.asm"], {}),
    "odd step": (["-x", "200", "-y", "300", "-s", "7", "-d", "2", "-o", "g.asm"], {}),
    "input file": (["cell.txt"], {"cell.txt": "; cells\r\nGridcell 400, 100\r\n\x1aGridcell 1, 1\r\n"}),
    "input file over options": (["-x", "3", "-i", "cell.txt", "-y", "4", "-d", "1"],
                                {"cell.txt": "Gridcell\t767 ,511"}),
    "settings file": ([], {"latmesh.ini": SETTINGS}),
    "options over settings": (["-x", "5", "-s", "5"], {"latmesh.ini": SETTINGS}),
    "help": (["-h"], {}),
    "version": (["-v"], {}),
    "unknown option": (["-x", "1", "-q"], {}),
    "column out of range": (["-x", "768", "-o", "g.asm"], {}),
    "step 0": (["-s", "0", "-o", "g.asm"], {}),
    "missing input file": (["missing.txt"], {}),
    "input file without a cell": (["cell.txt"], {"cell.txt": "no keyword here\r\n"}),
    "number out of range in settings": ([], {"latmesh.ini": "[latmesh]\ncellx=4294967297\n"}),
    "text too long": (["-o", "a" * 300 + ".asm"], {}),
    "compiler path missing": (["-c", "-o", "g.asm"], {"latmesh.ini": "[latmesh]\nbglcpath=nothing.exe\n"}),
    "argument echo": (["-d1", "-p", "-x", "3", "-o", "g.asm"], {}),
    # Coordinates a hair off the cell edges 7.5 and 54.84375, in decimals that are no binary fractions.
    "cover GeoJSON": (["--cover", "a.geojson", "--where"],
                      {"a.geojson": '{"type":"Polygon","coordinates":[[[7.4999999999999991,54.1],'
                                    '[8.123456789012345,54.84375000000001],[7.5,55.2e0],[7.4999999999999991,54.1]]]}'}),
    "cover KML with a hole": (["--cover", "a.kml", "-o", "g.asm"],
                              {"a.kml": '<kml xmlns="http://www.opengis.net/kml/2.2"><Placemark><Polygon>'
                                        '<outerBoundaryIs><LinearRing><coordinates>7.5,54.140625 8.4375,54.140625 '
                                        '8.4375,55.1953125 7.5,55.1953125 7.5,54.140625</coordinates></LinearRing>'
                                        '</outerBoundaryIs><innerBoundaryIs><LinearRing><coordinates>\r\n7.96875,'
                                        '54.4921875 8.4375,54.4921875 8.4375,54.84375 7.96875,54.84375 7.96875,'
                                        '54.4921875</coordinates></LinearRing></innerBoundaryIs></Polygon>'
                                        '<Point><coordinates>1,2</coordinates></Point></Placemark></kml>'}),
    "cover refused": (["--cover", "a.kml", "-o", "g.asm"],
                      {"a.kml": "<kml>\r\n<Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>"
                                "0,0 1,0 1,1e999 0,0</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark></kml>"}),
    # Lines a hair west of 0, the equator and 180 degrees, in every map.
    "maps around the equator and the prime meridian": (
        ["--cells", "383-384,255-256", "-s", "1", "-o", "g.asm", "--svg", "m.svg", "--kml", "m.kml",
         "--geojson", "m.geojson"], {}),
    "maps of the far corners": (
        ["--cells", "766-767,510-511", "-s", "7", "--where", "--kml", "m.kml", "--geojson", "m.geojson"], {}),
}


class BuildsAgreeTest(harness.ScratchTestCase):
    def outcome(self, program, arguments, files, case):
        """Exit status, console text and every file left in a fresh directory.
        The directory's own path, which a message may name, reads "<folder>"."""
        folder = self.path("%d-%s" % (case, os.path.basename(program)))
        os.mkdir(folder)
        # No settings file beside either program is read: a case without one gets an empty one.
        files = dict({"latmesh.ini": ""}, **files)
        for name, text in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(text.encode("latin-1"))
        windows = program == harness.PROGRAM
        done = subprocess.run((harness.EMULATOR if windows else []) + [program] + arguments, cwd=folder,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=60, env=harness.environment_of_run())
        # A Windows console program ends its lines with CR LF.
        stdout = done.stdout.replace(b"\r\n", b"\n") if windows else done.stdout
        shown = ("Z:" + folder.replace("/", "\\")) if windows else folder
        stdout = stdout.replace(shown.encode("latin-1") + (b"\\" if windows else b"/"), b"<folder>/")
        left = {}
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                left[name] = f.read()
        return done.returncode, stdout.decode("latin-1"), done.stderr.decode("latin-1"), left

    def require_native(self):
        if not os.path.exists(NATIVE):
            if REQUIRED:
                self.fail("no native program at %r" % NATIVE)
            self.skipTest("no native program at %r" % NATIVE)

    def test_same_results_from_both_builds(self):
        self.require_native()
        for case, (name, (arguments, files)) in enumerate(CASES.items()):
            with self.subTest(case=name):
                windows = self.outcome(harness.PROGRAM, arguments, files, case)
                native = self.outcome(NATIVE, arguments, files, case)
                self.assertEqual(windows, native)

    def digests(self, program, arguments, name):
        """Exit status, console text and the SHA-256 of every file a run writes into out/."""
        folder = self.path(name)
        os.makedirs(os.path.join(folder, "out"))
        with open(os.path.join(folder, "latmesh.ini"), "wb"):
            pass
        windows = program == harness.PROGRAM
        done = subprocess.run((harness.EMULATOR if windows else []) + [program] + arguments, cwd=folder,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=600, env=harness.environment_of_run())
        files = {}
        for entry in sorted(os.listdir(os.path.join(folder, "out"))):
            with open(os.path.join(folder, "out", entry), "rb") as f:
                files[entry] = hashlib.sha256(f.read()).hexdigest()
        return done.returncode, done.stdout.replace(b"\r\n", b"\n") if windows else done.stdout, files

    def test_a_region_written_by_several_jobs(self):
        # 50 x 40 cells across the equator and the prime meridian, where the
        # signs of the edges change, at both steps, by four jobs.
        self.require_native()
        for step in ("1", "5"):
            with self.subTest(step=step):
                arguments = ["--cells", "359-408,236-275", "-s", step, "-o", "out/g.asm", "-j", "4"]
                windows = self.digests(harness.PROGRAM, arguments, "windows-" + step)
                native = self.digests(NATIVE, arguments, "native-" + step)
                self.assertEqual(len(native[2]), 2000)
                self.assertEqual(native[:2], (0, b""))
                self.assertEqual(windows[:2], native[:2])
                # The names that differ, not the digests: a diff of 2,000 of them takes long to make.
                differing = sorted(name for name in set(windows[2]) | set(native[2])
                                   if windows[2].get(name) != native[2].get(name))
                self.assertEqual(differing[:10], [])


if __name__ == "__main__":
    harness.main()
