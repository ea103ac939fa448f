"""A compiler that is a Windows program, started by the POSIX build under Wine.

The stand-in compiler built as a 32-bit Windows program (LATMESH_FAKEBGLC_WIN32)
is copied into the scratch directory as bglc.exe. Its record (see fakebglc.cpp)
gives the arguments its C runtime took from the command line that Wine built,
and for each argument that names a file it could open, the bytes it read.
Wine runs in a 32-bit prefix of this build tree's own (LATMESH_WINE_PREFIX),
made once by cmake/wine-run.sh.
"""

import os
import shutil
import subprocess
import time
import unittest
from unittest import mock

import harness

FAKEBGLC_WIN32 = os.environ.get("LATMESH_FAKEBGLC_WIN32", "")
WINE_RUN = os.environ.get("LATMESH_WINE_RUN", "")
WINE_PREFIX = os.environ.get("LATMESH_WINE_PREFIX", "")
RECORD = "fakebglc.rec"
LOG = "fakebglc.log"
NO_WINE = "bglc.exe : bglc.exe is a Windows program: install Wine or set wine in latmesh.ini\n"

WINE_ENVIRONMENT = {
    "WINEPREFIX": WINE_PREFIX,
    "WINEARCH": "win32",
    "WINEDEBUG": "-all",
    "WINEDLLOVERRIDES": "mscoree,mshtml,winemenubuilder.exe=",
}


def parse_record(data):
    """The fields of one record: its arguments in order, and the other fields by name."""
    record = {"arg": [], "opens": [], "include": []}
    for field in data.split(b"\0")[:-1]:
        name, _, value = field.decode("latin-1").partition("=")
        if name in record:
            record[name].append(value)
        else:
            record[name] = value
    return record


def windows_path(path):
    """The path as Wine's drive Z: names it."""
    return "Z:" + path.replace("/", "\\")


@unittest.skipIf(harness.WINDOWS, "the Windows build starts a Windows compiler itself")
@unittest.skipUnless(FAKEBGLC_WIN32 and shutil.which("wine"), "no Windows stand-in compiler or no Wine")
class WineTest(harness.ScratchTestCase):
    @classmethod
    def setUpClass(cls):
        environment = dict(os.environ, **WINE_ENVIRONMENT)
        environment.pop("DISPLAY", None)
        environment.pop("WAYLAND_DISPLAY", None)
        cls.environment = environment
        subprocess.run(["sh", WINE_RUN, WINE_PREFIX, "--init"], env=environment, check=True,
                       stdin=subprocess.DEVNULL, timeout=600)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=cls.environment, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)

    def setUp(self):
        super().setUp()
        environment = mock.patch.dict(os.environ, self.environment, clear=True)
        environment.start()
        self.addCleanup(environment.stop)
        shutil.copy2(FAKEBGLC_WIN32, self.path("bglc.exe"))
        self.add_macro_files()

    def settings(self, **keys):
        self.write("latmesh.ini", "[latmesh]\nbglcpath=bglc.exe\n" +
                   "".join("%s=%s\n" % item for item in keys.items()))

    def reference(self, *args):
        """The scenery bytes of a run of `args` without the compiler."""
        os.mkdir(self.path("reference"))
        # No settings file beside the program is read.
        self.write(os.path.join("reference", "latmesh.ini"), b"")
        result = harness.run(list(args) + ["-o", "r.asm"], self.path("reference"))
        self.assertEqual(result.status, 0, result)
        files = {name: self.read(os.path.join("reference", name)) for name in os.listdir(self.path("reference"))
                 if name != "latmesh.ini"}
        shutil.rmtree(self.path("reference"))
        return files

    def wait_for(self, name, timeout=120.0):
        deadline = time.monotonic() + timeout
        while not os.path.exists(self.path(name)):
            if time.monotonic() > deadline:
                self.fail("%s did not appear" % name)
            time.sleep(0.05)
        return self.read(name)

    def assert_compiled(self, record, output, file_argument, extra):
        """The stand-in got /BGL, `file_argument` and `extra`, and read the whole of `output` through it."""
        self.assertEqual(record["arg"][1:], ["/BGL", file_argument] + extra)
        self.assertEqual(record["opens"], ["2:%d" % os.path.getsize(output)])

    # -- the arguments, the file ----------------------------------------------------

    def test_single_run_and_region_relative_and_absolute(self):
        # An absolute path reaches the Windows compiler as Wine's drive Z: names it.
        extra = ["/Q", "a b"]
        self.settings(bglc_arguments='/Q "a b"')
        os.mkdir(self.path("out"))
        os.mkdir(self.path("my out"))
        absolutes = (self.path("out", "grid.asm"), self.path("my out", "grid 1.asm"))
        for region in (False, True):
            cells = ["--cells", "400-401,100"] if region else []
            reference = self.reference(*cells)
            for output in ("grid.asm",) + absolutes:
                with self.subTest(region=region, output=output):
                    for name in (RECORD, LOG):
                        if os.path.exists(self.path(name)):
                            os.remove(self.path(name))
                    with mock.patch.dict(os.environ, {"FAKEBGLC_LOG": self.path(LOG)}):
                        result = self.run_latmesh(*cells, "-c", "-o", output)
                    self.assertEqual((result.status, result.stdout), (0, ""), result)
                    if not region:
                        # Not waited for: the record appears once the stand-in has run.
                        self.wait_for(RECORD)
                    stem = os.path.splitext(os.path.basename(output))[0]
                    names = [stem + "_400_100.asm", stem + "_401_100.asm"] if region else [os.path.basename(output)]
                    # Each record ends with the zero byte of its last field and a line end.
                    log = [data + b"\0" for data in self.read(LOG).split(b"\0\n")[:-1]]
                    self.assertEqual(len(log), len(names))
                    for name, (reference_name, expected), data in zip(names, sorted(reference.items()), log):
                        written = os.path.join(os.path.dirname(output), name) if output in absolutes else name
                        self.assertEqual(self.read(written), expected, name)
                        argument = windows_path(written) if output in absolutes else name
                        self.assert_compiled(parse_record(data), self.path(written), argument, extra)

    def test_command_shown_with_wine(self):
        self.settings(bglc_arguments="/Q")
        result = self.run_latmesh("-d", "2", "-c", "-o", "grid.asm")
        self.assertEqual(result.status, 0, result)
        line = 'bglc-command: %s bglc.exe /BGL "grid.asm" /Q' % shutil.which("wine")
        self.assertEqual(result.stdout.split("\n")[-2], line)
        self.assert_compiled(parse_record(self.wait_for(RECORD)), self.path("grid.asm"), "grid.asm", ["/Q"])

    def test_wine_from_the_settings_file(self):
        # Wine named in the settings file is used even when PATH has none.
        self.write("mywine", '#!/bin/sh\necho "$@" > mywine.args\nexec %s "$@"\n' % shutil.which("wine"))
        os.chmod(self.path("mywine"), 0o755)
        self.settings(wine=self.path("mywine"))
        os.mkdir(self.path("empty"))
        with mock.patch.dict(os.environ, {"PATH": self.path("empty")}):
            result = self.run_latmesh("-c", "-o", "grid.asm")
        self.assertEqual((result.status, result.stdout), (0, ""), result)
        self.assert_compiled(parse_record(self.wait_for(RECORD)), self.path("grid.asm"), "grid.asm", [])
        self.assertEqual(self.read("mywine.args"), b'bglc.exe /BGL grid.asm\n')

    # -- no Wine ---------------------------------------------------------------------

    def test_no_wine_on_path(self):
        os.mkdir(self.path("empty"))
        self.settings()
        single = self.reference()
        region = self.reference("--cells", "400-401,100")
        cases = [
            ([], {"grid.asm": single["r.asm"]}),
            (["--cells", "400-401,100"], {"grid_400_100.asm": region["r_400_100.asm"],
                                         "grid_401_100.asm": region["r_401_100.asm"]}),
        ]
        for cells, outputs in cases:
            with self.subTest(cells=cells), mock.patch.dict(os.environ, {"PATH": self.path("empty")}):
                # The scenery files are written first, as for any compiler that cannot start.
                self.assert_run(cells + ["-c", "-o", "grid.asm"], NO_WINE, harness.FAILED,
                                present=["bglc.exe", "empty", "latmesh.ini"] + harness.MACRO_FILES + list(outputs),
                                outputs=outputs)
                for name in outputs:
                    os.remove(self.path(name))

    def test_wine_setting_that_is_no_file(self):
        self.settings(wine="missing/wine")
        self.assert_run(["-c", "-o", "grid.asm"], "missing/wine : Invalid path to wine\n", harness.FAILED,
                        present=["bglc.exe", "grid.asm", "latmesh.ini"] + harness.MACRO_FILES)

    # -- not a Windows program ---------------------------------------------------------

    def test_shell_script_is_started_directly(self):
        self.write("bglc.exe", '#!/bin/sh\nprintf "%%s\\n" "$0" "$@" > args.tmp && exec %s args.tmp args.txt\n'
                   % shutil.which("mv"))
        os.chmod(self.path("bglc.exe"), 0o755)
        self.settings(bglc_arguments="/Q")
        os.mkdir(self.path("empty"))
        # No Wine on PATH: a compiler that is not a Windows program needs none.
        with mock.patch.dict(os.environ, {"PATH": self.path("empty")}):
            result = self.run_latmesh("-d", "2", "-c", "-o", "grid.asm")
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.stdout.split("\n")[-2], 'bglc-command: bglc.exe /BGL "grid.asm" /Q')
        self.assertEqual(self.wait_for("args.txt"), b"bglc.exe\n/BGL\ngrid.asm\n/Q\n")


if __name__ == "__main__":
    harness.main()
