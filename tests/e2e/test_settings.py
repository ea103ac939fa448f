"""The settings file: where it is looked for, what each key does, and how
the profile syntax reads, as whole runs show it."""

import os
import shutil
import stat
import unittest

import harness
from harness import FAILED, crlf
from messages import HELP, STEP_0, VERSION, echo, out_of_range, too_big, too_long
from scenery import DEFAULT, Source, summary

CELL = Source(400, 100, 32, 0, 11)  # cell 400, 100 at step 5


def utf16(text, big=False):
    """`text` as the bytes of a UTF-16 file with its byte-order mark, in a str of latin-1 characters."""
    return ("\ufeff" + text).encode("utf-16-be" if big else "utf-16-le").decode("latin-1")


LONG = "n" * 260
LONGEST = "n" * 259
INI = "{ini}"  # stands for the settings path in expected messages

# (latmesh.ini, arguments, standard output, exit status, {output file: what it says})
SETTINGS = [
    ("", [], "", 0, {".asm": DEFAULT}),
    ("[latmesh]\r\ncellx=400\r\ncelly=100\r\nstep=1\r\nlayerid=7\r\ntextureid=3\r\n", [], "", 0,
     {".asm": Source(400, 100, 7, 3, 50)}),
    # the profile syntax
    ("  [ LatMesh ]  \n  CellX = 400  \nCELLY=\"100\"\n", [], "", 0, {".asm": CELL}),
    ("[latmesh]\ncellx='400'\ncelly=100", [], "", 0, {".asm": CELL}),
    ("[latmesh]\ncellx=0x190\ncelly=+0x64\n", [], "", 0, {".asm": CELL}),
    ("[latmesh]\ncellx=400 ; the cell\ncelly= 100abc\n", [], "", 0, {".asm": CELL}),
    ("[latmesh]\n;cellx=5\n  ; celly=5\ncellx=400\ncelly=100\n", [], "", 0, {".asm": CELL}),
    ("[latmesh]\ncellx=400\nCELLX=5\ncelly=100\n", [], "", 0, {".asm": CELL}),
    ("[latmesh]\nlayerid=7\n[other]\ntextureid=3\n", [], "", 0, {".asm": DEFAULT._replace(layer=7)}),
    ("[latmesh]\nlayerid=7\n[LATMESH]\ntextureid=3\n", [], "", 0, {".asm": DEFAULT._replace(layer=7)}),
    ("textureid=3\n[latmesh]\nlayerid=7\n", [], "", 0, {".asm": DEFAULT._replace(layer=7)}),
    ("[latmesh]\nlayerid\ntextureid 3\n", [], "", 0, {".asm": DEFAULT}),
    ("[latmesh]\nstep=\nlayerid=\"\"\n", [], "", 0, {".asm": DEFAULT}),
    ("[latmesh]\nlayerid=abc\n", [], "", 0, {".asm": DEFAULT._replace(layer=0)}),
    # read as the Windows profile functions read them: a byte-order mark, CR
    # line ends, a name alone (a key without a value, which hides a later one)
    ("\xef\xbb\xbf[latmesh]\r\ncellx=400\r\ncelly=100\r\n", [], "", 0, {".asm": CELL}),
    ("[latmesh]\rcellx=400\rcelly=100\r", [], "", 0, {".asm": CELL}),
    ("[latmesh]\r\ncellx=400\r\ncelly=100\r\nlayerid\r\nlayerid=7\r\n", [], "", 0, {".asm": CELL}),
    (utf16("[latmesh]\r\ncellx=400\r\ncelly=100\r\nlayerid=7\r\n"), [], "", 0,
     {".asm": CELL._replace(layer=7)}),
    (utf16("[latmesh]\r\ncellx=400\r\ncelly=100\r\n", big=True), [], "", 0, {".asm": CELL}),
    # a NUL ends a name or a value, as the Windows functions read them
    ("[latmesh]\ncellx\0junk=400\ncelly=100\0" "5\n", [], "", 0, {".asm": CELL}),
    ("[latmesh]\ncellx=400\ncelly=100\nstep=\0junk\n", [], "", 0, {".asm": CELL}),
    ("[latmesh\0junk]\ncellx=400\ncelly=100\nlayerid \0junk=7\n", [], "", 0, {".asm": CELL}),
    # quoted values of every length, those that fill a buffer but for their quote too
    ("[latmesh]\ncellx=\"%s400\"\ncelly='%s100'\n" % ("0" * 1020, "0" * 4092), [], "", 0, {".asm": CELL}),
    # the text keys
    ("[latmesh]\noutputfile=out.asm\n", [], "", 0, {"out.asm": DEFAULT}),
    ("[latmesh]\ninputfile=cell.txt\n", [], "", 0, {"cell.asm": CELL}),
    ("[latmesh]\ninputfile=cell.txt\n", ["-x", "3", "-y", "4"], "", 0, {"cell.asm": CELL}),
    ("[latmesh]\ninputfile=cell.txt\n", ["-i"], "", 0, {".asm": DEFAULT}),
    ("[latmesh]\ninputfile=cell.txt\n", ["-i", ""], "", 0, {".asm": DEFAULT}),
    ("[latmesh]\ninputfile=\"%s\"\n" % LONGEST, [], "Can't open inputfile %s\n" % LONGEST, FAILED, {}),
    ("[latmesh]\nbglc_arguments=%s\n" % ("a" * 255), [], "", 0, {".asm": DEFAULT}),
    # the options override the file
    ("[latmesh]\ncellx=400\ncelly=100\nlayerid=7\n", ["-y", "2", "-x1", "-l", "32"], "", 0,
     {".asm": Source(1, 2, 32, 0, 10)}),
    ("[latmesh]\ndebug=1\n", ["-s", "0"], echo("-s", "0") + STEP_0, FAILED, {}),
    ("[latmesh]\ndebug=1\n", ["-d0", "-s", "0"], STEP_0, FAILED, {}),
    # compiling
    ("[latmesh]\ncompile_bgl=1\n", [], " : Invalid path to bglc.exe\n", FAILED, {".asm": DEFAULT}),
    ("[latmesh]\ncompile_bgl=1\nbglcpath=missing.exe\n", [], "missing.exe : Invalid path to bglc.exe\n", FAILED,
     {".asm": DEFAULT}),
    ("[latmesh]\ncompile_bgl=0\nbglcpath=missing.exe\n", [], "", 0, {".asm": DEFAULT}),
    # values out of range, refused before anything is written
    ("[latmesh]\nstep=0\n", [], STEP_0, FAILED, {}),
    ("[latmesh]\nlayerid=-1\n", [], out_of_range("LayerID", -1), FAILED, {}),
    ("[latmesh]\ncellx=-0x80000000\n", [], out_of_range("CellX", -2147483648, 0, 767), FAILED, {}),
    ("[latmesh]\ncellx=99999999999\n", [], too_big("cellx", "99999999999", INI), FAILED, {}),
    # a value the run does not use is not refused: help and version need none,
    # and an option, an input file or a region replaces the cell
    ("[latmesh]\ncellx=99999999999\n", ["-h"], HELP, 0, {}),
    ("[latmesh]\ncellx=99999999999\n", ["-v"], VERSION, 0, {}),
    ("[latmesh]\ncellx=99999999999\n", ["-x", "400", "-y", "100"], "", 0, {".asm": CELL}),
    ("[latmesh]\ncellx=99999999999\n", ["--at", "54.7,7.6"], "", 0, {".asm": CELL}),
    ("[latmesh]\ncellx=99999999999\n", ["-x", "5"], "", 0, {".asm": Source(5, 0, 32, 0, 10)}),
    ("[latmesh]\ncellx=99999999999\n", ["cell.txt"], "", 0, {"cell.asm": CELL}),
    ("[latmesh]\ncellx=99999999999\ncelly=-1\n", ["--cells", "400,100", "-o", "g.asm"], "", 0,
     {"g_400_100.asm": CELL}),
    ("[latmesh]\ncellx=99999999999\nstep=0x80000000\n", ["-x", "400"], too_big("step", "0x80000000", INI), FAILED,
     {}),
    ("[latmesh]\ndebug=2147483648\n", ["-d", "0", "-x", "400", "-y", "100"], "", 0, {".asm": CELL}),
    ("[latmesh]\ncelly=-2147483649\n", [], too_big("celly", "-2147483649", INI), FAILED, {}),
    ("[latmesh]\nstep=0x80000000\n", [], too_big("step", "0x80000000", INI), FAILED, {}),
    ("[latmesh]\ntextureid=\" 4294967296\"\n", [], too_big("textureid", " 4294967296", INI), FAILED, {}),
    ("[latmesh]\nlayerid=2147483648\n", [], too_big("layerid", "2147483648", INI), FAILED, {}),
    ("[latmesh]\ndebug=2147483648\n", [], too_big("debug", "2147483648", INI), FAILED, {}),
    ("[latmesh]\ncompile_bgl=2147483648\n", [], too_big("compile_bgl", "2147483648", INI), FAILED, {}),
    # texts beyond their limit, refused instead of cut
    ("[latmesh]\ninputfile=%s\n" % LONG, [], too_long("inputfile", INI), FAILED, {}),
    ("[latmesh]\noutputfile=%s\n" % LONG, [], too_long("outputfile", INI), FAILED, {}),
    ("[latmesh]\nbglcpath=%s\n" % LONG, [], too_long("bglcpath", INI), FAILED, {}),
    ("[latmesh]\nbglc_arguments=%s\n" % ("a" * 256), [], too_long("bglc_arguments", INI, 255), FAILED, {}),
]


class SettingsFileTest(harness.ScratchTestCase):
    def settings_path(self):
        """The settings path as the program prints it."""
        directory = os.path.realpath(self.dir)
        if harness.WINDOWS:
            return "Z:" + directory.replace("/", "\\") + "\\latmesh.ini"
        return os.path.join(directory, "latmesh.ini")

    def test_keys(self):
        setup = [".asm", "cell.txt", "latmesh.ini"]
        for ini, args, stdout, status, outputs in SETTINGS:
            with self.subTest(ini=ini[:60], args=args):
                # A refused run leaves the old .asm as it was; no run changes the settings file.
                self.reset({"latmesh.ini": ini, "cell.txt": "Gridcell 400, 100\r\n", ".asm": b"old"})
                self.assert_run(args, stdout.replace(INI, self.settings_path()), status, present=setup,
                                outputs=outputs, view=summary,
                                kept={".asm": b"old", "latmesh.ini": ini.encode("latin-1")})


def settings_path_of(directory):
    """The path of latmesh.ini in `directory` as the program prints it."""
    directory = os.path.realpath(directory)
    if harness.WINDOWS:
        return "Z:" + directory.replace("/", "\\") + "\\latmesh.ini"
    return os.path.join(directory, "latmesh.ini")


def not_regular(directory):
    return "Settings file %s is not a regular file: not read\n" % settings_path_of(directory)


def make_fifo(path):
    os.mkfifo(path)


def link_to_zero(path):
    os.symlink("/dev/zero", path)


# A settings file that is no regular file counts as missing and is never read:
# (about, what latmesh.ini is made into, in work/, in bin/ beside the program
# or in xdg/latmesh/, arguments, standard output with {work}, {bin} and {xdg}
# for the trace of the file passed over, exit status, summary of work/.asm or
# None, POSIX only)
# bin/latmesh.ini, when it is a regular file, sets TextureID 3.
NOT_REGULAR = [
    ("a FIFO: help does not wait", make_fifo, "work", ["-h"], HELP, 0, None, False),
    ("a FIFO: version does not wait", make_fifo, "work", ["-v"], VERSION, 0, None, False),
    ("a FIFO: the search goes on beside the program", make_fifo, "work", ["-x", "400", "-y", "100"], "", 0,
     CELL._replace(texture=3), True),
    ("a FIFO: traced at level 1", make_fifo, "work", ["-d", "1", "-s", "0"],
     echo("-d", "1", "-s", "0") + "{work}" + STEP_0, FAILED, None, True),
    ("a FIFO beside the program: traced at level 1", make_fifo, "bin", ["-d", "1", "-s", "0"],
     echo("-d", "1", "-s", "0") + "{bin}" + STEP_0, FAILED, None, True),
    ("a FIFO beside the program: not read", make_fifo, "bin", ["-x", "400", "-y", "100"], "", 0, CELL, False),
    ("a link to /dev/zero: version", link_to_zero, "work", ["-v"], VERSION, 0, None, False),
    ("a link to /dev/zero: help", link_to_zero, "work", ["-h"], HELP, 0, None, False),
    ("a link to /dev/zero: traced at level 1", link_to_zero, "work", ["-d1", "-s", "0"],
     echo("-d1", "-s", "0") + "{work}" + STEP_0, FAILED, None, True),
    ("a link to /dev/zero beside the program: not read", link_to_zero, "bin", ["-x", "400", "-y", "100"], "", 0,
     CELL, False),
    ("a folder: traced at level 1", os.mkdir, "work", ["-d", "1", "-s", "0"],
     echo("-d", "1", "-s", "0") + "{work}" + STEP_0, FAILED, None, False),
    # the user's settings file of the POSIX build, in xdg/latmesh/ with XDG_CONFIG_HOME=<scratch>/xdg
    ("a FIFO as the user's file: the search goes on beside the program", make_fifo, "xdg/latmesh",
     ["-x", "400", "-y", "100"], "", 0, CELL._replace(texture=3), True),
    ("a folder as the user's file: traced at level 1", os.mkdir, "xdg/latmesh", ["-d", "1", "-s", "0"],
     echo("-d", "1", "-s", "0") + "{xdg}" + STEP_0, FAILED, None, True),
]


# The places a settings file may be, as paths below the scratch directory, and
# the layer the file of each place gives a run. A run goes in work/ with the
# program copied into bin/, HOME=<scratch>/home and XDG_CONFIG_HOME as the case says.
PLACES = {
    "current": ("work/latmesh.ini", 1),
    "xdg": ("xdg/latmesh/latmesh.ini", 2),        # XDG_CONFIG_HOME=<scratch>/xdg
    "config": ("home/.config/latmesh/latmesh.ini", 3),
    "beside": ("bin/latmesh.ini", 4),
    "relative": ("work/xdg/latmesh/latmesh.ini", 5),  # where XDG_CONFIG_HOME=xdg would lead from work/
}
ABSOLUTE = object()  # XDG_CONFIG_HOME=<scratch>/xdg

# (name, places that hold a settings file, XDG_CONFIG_HOME (None: unset), the place
#  found on POSIX, the place found on Windows; None: no settings file is found)
LOOKUP = [
    ("the_current_directory_first", ["current", "xdg", "config", "beside"], ABSOLUTE, "current", "current"),
    ("the_xdg_file", ["xdg", "config", "beside"], ABSOLUTE, "xdg", "beside"),
    ("xdg_unset", ["xdg", "config", "beside"], None, "config", "beside"),
    ("xdg_empty", ["xdg", "config", "beside"], "", "config", "beside"),
    ("xdg_relative", ["relative", "xdg", "config", "beside"], "xdg", "config", "beside"),
    ("beside_a_portable_copy", ["beside"], ABSOLUTE, "beside", "beside"),
    ("beside_a_portable_copy_xdg_unset", ["beside"], None, "beside", "beside"),
    ("none_xdg_set", [], ABSOLUTE, None, None),
    ("none_xdg_unset", [], None, None, None),
    ("none_xdg_relative", [], "xdg", None, None),
    ("none_xdg_empty", [], "", None, None),
]

ROOT = hasattr(os, "geteuid") and os.geteuid() == 0


def settings_text(layer):
    return crlf("[latmesh]\nlayerid=%d\n" % layer)


STORED = crlf("bglcpath=bglc.exe\n")
NEW_FILE = crlf("[latmesh]\nbglcpath=bglc.exe\n")


class SettingsLayout(harness.ScratchTestCase):
    """A copy of the program in bin/, run from work/, its home in home/."""

    def setUp(self):
        super().setUp()
        self.root = os.path.realpath(self.dir)

    def shown(self, name):
        """The path of `name` (below the scratch directory) as the program prints it."""
        path = os.path.join(self.root, name)
        return "Z:" + path.replace("/", "\\") if harness.WINDOWS else path

    def prepare(self, places=(), folders=None):
        """bin/ with the program, work/ with bglc.exe, home/, the settings files of `places`, and
        the folders of `folders` ({name: mode}); returns {place: bytes} of the settings files."""
        for folder in ("bin", "work", "home"):
            os.makedirs(self.path(folder), exist_ok=True)
        for folder, mode in (folders or {}).items():
            os.makedirs(self.path(folder))
            os.chmod(self.path(folder), mode)
        self.program = self.path("bin", os.path.basename(harness.PROGRAM))
        shutil.copy2(harness.PROGRAM, self.program)
        self.write(os.path.join("work", "bglc.exe"), b"")
        written = {}
        for place in places:
            name, layer = PLACES[place]
            os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
            self.write(name, settings_text(layer))
            written[place] = settings_text(layer)
        return written

    # The words the program is started after (setpriv, to run it as another user).
    prefix = ()

    def before_run(self):
        """Called before each run of run_in_work."""

    def run_in_work(self, args, xdg=ABSOLUTE, home="home"):
        """Runs the program in work/ with HOME=<scratch>/`home` (None: unset, "": empty) and
        XDG_CONFIG_HOME=`xdg` (ABSOLUTE: <scratch>/xdg, None: unset), after the words self.prefix."""
        self.before_run()
        changes = {"HOME": os.path.join(self.root, home) if home else home,
                   "XDG_CONFIG_HOME": os.path.join(self.root, "xdg") if xdg is ABSOLUTE else xdg}
        return harness.run(args, self.path("work"), program=self.program, environment=changes, prefix=self.prefix)

    def assert_help_names(self, line, xdg, home="home"):
        result = self.run_in_work(["--help"], xdg, home)
        self.assertEqual((result.stdout.split("\n")[-2], result.status), (line, 0), result)


class SettingsLocationTest(SettingsLayout):
    """As root the program runs as nobody, who owns the scratch directory: a fault that
    ignored HOME would meet nobody's home, /nonexistent, and not the home of root."""

    def setUp(self):
        super().setUp()
        if ROOT and not harness.WINDOWS and shutil.which("setpriv"):
            self.prefix = harness.AS_NOBODY

    def before_run(self):
        if not self.prefix:
            return
        os.chmod(self.dir, 0o755)
        os.lchown(self.dir, 65534, 65534)
        for top, folders, files in os.walk(self.dir):
            for name in folders + files:
                os.lchown(os.path.join(top, name), 65534, 65534)

    def test_lookup_and_b(self):
        for name, places, xdg, on_posix, on_windows in LOOKUP:
            with self.subTest(name):
                shutil.rmtree(self.dir)
                os.mkdir(self.dir)
                written = self.prepare(places)
                before = self.tree()
                found = on_windows if harness.WINDOWS else on_posix
                # -b writes the file found, else the user's file (beside the program on Windows).
                if found is not None:
                    target, layer = PLACES[found]
                else:
                    target, layer = ("bin/latmesh.ini" if harness.WINDOWS else
                                     "xdg/latmesh/latmesh.ini" if xdg is ABSOLUTE else
                                     "home/.config/latmesh/latmesh.ini"), 32
                self.assert_help_names("Settings file: %s (%s)" % (
                    self.shown(target), "found" if found else "none yet; -b writes it"), xdg)

                result = self.run_in_work(["-b", "bglc.exe", "-o", "out.asm"], xdg)
                self.assertEqual((result.stdout, result.status), ("", 0), result)
                self.assertEqual(summary(self.read("work/out.asm")), DEFAULT._replace(layer=layer))
                made = [folder for folder in ("xdg", "xdg/latmesh", "home/.config", "home/.config/latmesh")
                        if target.startswith(folder + "/") and folder not in before]
                self.assertEqual(self.tree(), sorted(before + made + ["work/out.asm"] +
                                                     ([] if found else [target])))
                for folder in made:
                    if not harness.WINDOWS:
                        self.assertEqual(stat.S_IMODE(os.stat(self.path(folder)).st_mode), 0o700, folder)
                for place, data in written.items():
                    self.assertEqual(self.read(PLACES[place][0]), data + STORED if place == found else data, place)
                if not found:
                    self.assertEqual(self.read(target), NEW_FILE)
                    self.assert_help_names("Settings file: %s (found)" % self.shown(target), xdg)

    @unittest.skipIf(harness.WINDOWS, "the user's settings file is a POSIX one")
    def test_a_config_folder_that_exists_keeps_its_mode(self):
        self.prepare(folders={"home/.config": 0o751})
        result = self.run_in_work(["-b", "bglc.exe", "-h"], xdg=None)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(self.read("home/.config/latmesh/latmesh.ini"), NEW_FILE)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("home/.config")).st_mode), 0o751)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("home/.config/latmesh")).st_mode), 0o700)

    @unittest.skipIf(harness.WINDOWS, "the user's settings file is a POSIX one")
    def test_a_folder_that_cannot_be_made_ends_the_run(self):
        self.prepare()
        self.write("home/.config", b"a file in the way")
        result = self.run_in_work(["-b", "bglc.exe", "-o", "out.asm"], xdg=None)
        self.assertEqual((result.stdout, result.status), (
            "Can't write settings file %s: the folder %s cannot be made: Not a directory\nStop\n" % (
                self.shown("home/.config/latmesh/latmesh.ini"), self.shown("home/.config")), FAILED), result)
        self.assertEqual(self.tree(), ["bin", "bin/" + os.path.basename(self.program), "home", "home/.config",
                                       "work", "work/bglc.exe"])

    def work_files(self):
        return sorted(os.listdir(self.path("work")))

    def test_beside_the_program_when_none_in_the_current_directory(self):
        self.prepare()
        beside = crlf("[latmesh]\ncellx=400\ncelly=100\n")
        self.write(os.path.join("bin", "latmesh.ini"), beside)
        result = self.run_in_work(["-b", "bglc.exe"])
        self.assertEqual((result.stdout, result.status), ("", 0), result)
        self.assertEqual(summary(self.read(os.path.join("work", ".asm"))), CELL)
        self.assertEqual(self.work_files(), [".asm", "bglc.exe"])
        self.assertEqual(self.read(os.path.join("bin", "latmesh.ini")), beside + crlf("bglcpath=bglc.exe\n"))

    def test_only_the_current_directory_when_it_has_one(self):
        self.prepare()
        here = crlf("[latmesh]\nlayerid=7\n")
        beside = crlf("[latmesh]\ntextureid=3\n")
        self.write(os.path.join("work", "latmesh.ini"), here)
        self.write(os.path.join("bin", "latmesh.ini"), beside)
        result = self.run_in_work(["-b", "bglc.exe"])
        self.assertEqual((result.stdout, result.status), ("", 0), result)
        self.assertEqual(summary(self.read(os.path.join("work", ".asm"))), DEFAULT._replace(layer=7))
        self.assertEqual(self.read(os.path.join("work", "latmesh.ini")), here + crlf("bglcpath=bglc.exe\n"))
        self.assertEqual(self.read(os.path.join("bin", "latmesh.ini")), beside)

    def test_a_settings_file_that_is_no_regular_file_is_not_read(self):
        self.prepare()
        os.makedirs(self.path("xdg", "latmesh"))
        for about, make, where, args, stdout, status, cell, posix_only in NOT_REGULAR:
            if posix_only and harness.WINDOWS:
                continue  # the Windows build sees a FIFO or a device of Wine's as a regular file
            with self.subTest(about):
                for folder in ("work", "bin", "xdg/latmesh"):
                    path = self.path(folder, "latmesh.ini")
                    if os.path.isdir(path) and not os.path.islink(path):
                        os.rmdir(path)
                    elif os.path.lexists(path):
                        os.remove(path)
                if os.path.exists(self.path("work", ".asm")):
                    os.remove(self.path("work", ".asm"))
                if where != "bin":
                    self.write(os.path.join("bin", "latmesh.ini"), crlf("[latmesh]\ntextureid=3\n"))
                make(self.path(where, "latmesh.ini"))
                # The timeout only guards against a run that waits for ever, and
                # the memory limit makes one that reads a device without end
                # fail at once; the output and the exit status are what is checked.
                result = harness.run(args, self.path("work"), program=self.program, timeout=30,
                                     preexec_fn=harness.memory_limit(256),
                                     environment={"XDG_CONFIG_HOME": os.path.join(self.root, "xdg")})
                expected = stdout.replace("{work}", not_regular(self.path("work"))).replace(
                    "{bin}", not_regular(self.path("bin"))).replace("{xdg}", not_regular(self.path("xdg", "latmesh")))
                self.assertEqual((result.stdout, result.status), (expected, status), result)
                expected_files = {"bglc.exe"} | ({"latmesh.ini"} if where == "work" else set())
                self.assertEqual(self.work_files(), sorted(expected_files | ({".asm"} if cell else set())))
                if cell is not None:
                    self.assertEqual(summary(self.read(os.path.join("work", ".asm"))), cell)

    def test_a_folder_named_latmesh_ini_is_no_settings_file(self):
        self.prepare()
        os.mkdir(self.path("work", "latmesh.ini"))
        self.write(os.path.join("bin", "latmesh.ini"), crlf("[latmesh]\ntextureid=3\n"))
        result = self.run_in_work([])
        self.assertEqual((result.stdout, result.status), ("", 0), result)
        self.assertEqual(summary(self.read(os.path.join("work", ".asm"))), DEFAULT._replace(texture=3))


@unittest.skipIf(harness.WINDOWS, "POSIX permissions")
class ProgramInAFolderTheUserMayNotWriteTest(SettingsLayout):
    """The program's folder bin/ may not be written by the user who runs it: as root the
    program runs as nobody, whom bin/ does not let write; otherwise bin/ is made read-only."""

    def setUp(self):
        super().setUp()
        self.prefix = harness.AS_NOBODY if ROOT else ()
        if ROOT and not shutil.which("setpriv"):
            self.skipTest("no setpriv to run the program as nobody")
        self.prepare()

    def lock(self):
        """Lets the user the program runs as write work/ and home/, and not bin/."""
        os.chmod(self.dir, 0o755)
        if ROOT:
            for folder in ("work", "home", "work/bglc.exe"):
                os.chown(self.path(folder), 65534, 65534)
        else:
            os.chmod(self.path("bin"), 0o555)
            self.addCleanup(os.chmod, self.path("bin"), 0o755)

    def test_none_found_b_writes_the_users_file(self):
        self.lock()
        self.assert_help_names("Settings file: %s (none yet; -b writes it)" % self.shown(
            "home/.config/latmesh/latmesh.ini"), None)
        result = self.run_in_work(["-b", "bglc.exe", "-o", "out.asm"], xdg=None)
        self.assertEqual((result.stdout, result.status), ("", 0), result)
        self.assertEqual(self.read("home/.config/latmesh/latmesh.ini"), NEW_FILE)
        self.assertEqual(os.listdir(self.path("bin")), [os.path.basename(self.program)])

    def test_the_file_beside_it_is_read_and_b_writes_the_users_file_with_its_bytes(self):
        beside = settings_text(4)
        self.write("bin/latmesh.ini", beside)
        self.lock()
        user = "home/.config/latmesh/latmesh.ini"
        self.assert_help_names("Settings file: %s (found; -b writes %s)" % (
            self.shown("bin/latmesh.ini"), self.shown(user)), None)
        result = self.run_in_work(["-b", "bglc.exe", "-o", "out.asm"], xdg=None)
        self.assertEqual((result.stdout, result.status), ("", 0), result)
        self.assertEqual(summary(self.read("work/out.asm")), DEFAULT._replace(layer=4))
        self.assertEqual(self.read("bin/latmesh.ini"), beside)
        self.assertEqual(self.read(user), beside + STORED)
        # The next run finds the user's file first, with the same values.
        self.assert_help_names("Settings file: %s (found)" % self.shown(user), None)
        os.remove(self.path("work/out.asm"))
        result = self.run_in_work(["-o", "out.asm"], xdg=None)
        self.assertEqual((result.stdout, result.status), ("", 0), result)
        self.assertEqual(summary(self.read("work/out.asm")), DEFAULT._replace(layer=4))

    def test_without_home_there_is_no_users_file(self):
        # Never the password database's home folder: a static program
        # cannot ask it, and every build behaves alike.
        self.lock()
        beside = self.shown("bin/latmesh.ini")
        for home in (None, ""):
            with self.subTest(home=home):
                self.assert_help_names("Settings file: %s (none yet; -b writes it)" % beside, None, home)
                result = self.run_in_work(["-d", "1", "--where"], xdg=None, home=home)
                self.assertEqual(result.status, 0, result)
                self.assertEqual(result.stdout.split("\n").count(
                    "No user settings file: neither XDG_CONFIG_HOME nor HOME is an absolute path"), 1, result)
                result = self.run_in_work(["-b", "bglc.exe"], xdg=None, home=home)
                self.assertEqual((result.stdout, result.status), (
                    "Can't write settings file %s: Permission denied\nStop\n" % beside, FAILED), result)
        # With a home folder, -d 1 has nothing to say of it.
        result = self.run_in_work(["-d", "1", "--where"], xdg=None)
        self.assertNotIn("No user settings file", result.stdout)


class CompilerPathWriteTest(harness.ScratchTestCase):
    """-b changes the value of bglcpath and no other byte of the file."""

    @unittest.skipIf(harness.WINDOWS, "on Windows the system's profile functions lay out the file")
    def test_every_other_byte_stays(self):
        self.write("bglc.exe", b"")
        cases = [
            ("; my settings\r\n[LatMesh]\r\n  BglcPath = \"old.exe\" \r\ncellx = 1\r\n",
             "; my settings\r\n[LatMesh]\r\n  BglcPath =bglc.exe\r\ncellx = 1\r\n"),
            ("[latmesh]\nstep=5\n\n[other]\nbglcpath=x\n", "[latmesh]\nstep=5\nbglcpath=bglc.exe\n\n[other]\nbglcpath=x\n"),
            ("[other]\nx=1", "[other]\nx=1\n[latmesh]\nbglcpath=bglc.exe\n"),
            # the section the profile functions read, after a byte-order mark or in CR lines
            ("\xef\xbb\xbf[latmesh]\r\nstep=5\r\n", "\xef\xbb\xbf[latmesh]\r\nstep=5\r\nbglcpath=bglc.exe\r\n"),
            ("[latmesh]\rbglcpath=old.exe\rstep=5", "[latmesh]\rbglcpath=bglc.exe\rstep=5"),
            ("[latmesh]\n bglcpath \nbglcpath=old.exe\n", "[latmesh]\n bglcpath=bglc.exe\nbglcpath=old.exe\n"),
            (utf16("[latmesh]\r\nstep=5\r\n"), utf16("[latmesh]\r\nstep=5\r\nbglcpath=bglc.exe\r\n")),
        ]
        for before, after in cases:
            with self.subTest(before=before):
                self.write("latmesh.ini", before)
                result = self.run_latmesh("-b", "bglc.exe", "-h")
                self.assertEqual(result.status, 0, result)
                self.assertEqual(self.read("latmesh.ini"), after.encode("latin-1"))
                self.assertEqual(self.files(), ["bglc.exe", "latmesh.ini"])

    # Both builds: the compiler path lands in the section the profile
    # functions read, and a later run finds it there.
    def test_the_path_goes_into_the_section_that_is_read(self):
        self.write("bglc.exe", b"")
        for before in ["\xef\xbb\xbf[latmesh]\r\nstep=5\r\n", "[latmesh]\rstep=5\r", utf16("[latmesh]\r\nstep=5\r\n")]:
            with self.subTest(before=before):
                self.write("latmesh.ini", before)
                result = self.run_latmesh("-b", "bglc.exe", "-h")
                self.assertEqual(result.status, 0, result)
                # The copy that the Windows build writes the key into is gone.
                self.assertEqual([name for name in self.files() if name.startswith("~latmesh-")], [])
                text = self.read("latmesh.ini").decode("latin-1")
                if text.startswith("\xff\xfe"):
                    text = text.encode("latin-1").decode("utf-16")
                self.assertEqual(text.lower().count("[latmesh]"), 1, text)
                # The stored path is the one the compiler is started from: a missing file is named.
                os.remove(self.path("bglc.exe"))
                result = self.run_latmesh("-c", "-x", "400", "-y", "100", "-o", "g.asm")
                self.assertEqual(result.stdout, "bglc.exe : Invalid path to bglc.exe\n", result)
                self.write("bglc.exe", b"")


if __name__ == "__main__":
    harness.main()
