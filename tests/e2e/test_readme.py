"""The README's first screen does what it says, and the Markdown reads as wrapped prose.

The commands of its "Finding your cell", "Compiling" and "An area you draw" blocks are run as
they stand, the stand-in compiler (LATMESH_FAKEBGLC) playing ~/fs/BGLC.EXE
with the three macro files beside it, and each is held to what its comment
says. Every prose line of the README and of docs/ is at most 100 characters
long; tables, code blocks and indented commands may be longer.
"""

import glob
import os
import shlex
import shutil
import unittest
from unittest import mock

import harness
from test_maps import kml_cells

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)
README = os.path.join(TOP, "README.md")
FAKEBGLC = os.environ.get("LATMESH_FAKEBGLC", "")
LOG = "fakebglc.log"

FRESH_MACHINE = [
    "bash scripts/build.sh && build/release/latmesh/latmesh -x 400 -y 100 -o grid.asm",
    "bash scripts/test-all.sh",
]
FINDING = ["latmesh --at 47.5,8.5 --where", "latmesh --at 47.5,8.5 --where --kml cell.kml"]
COVERING = ["latmesh --cover area.kml --where", "mkdir out", "latmesh --cover area.kml -o out/ --kml check.kml"]
# A polygon drawn in Google Earth along the edges of cells 400, 100 and 401, 100.
AREA = ('<?xml version="1.0" encoding="UTF-8"?>\n<kml xmlns="http://www.opengis.net/kml/2.2"><Document>'
        '<Placemark><name>area</name><Polygon><outerBoundaryIs><LinearRing><coordinates>7.5,54.84375,0 '
        '8.4375,54.84375,0 8.4375,54.4921875,0 7.5,54.4921875,0 7.5,54.84375,0</coordinates></LinearRing>'
        '</outerBoundaryIs></Polygon></Placemark></Document></kml>\n')
COMPILING = ["latmesh -b ~/fs/BGLC.EXE --at 47.5,8.5 -o grid.asm -c", "latmesh --at 47.5,8.5 -s 1 -o grid.asm -c",
             "latmesh --cells 400-402,100 -o grid.asm -c"]


def code_lines(path):
    """The lines of the fenced code blocks of a Markdown file, each without its comment."""
    lines, fenced = [], False
    with open(path, encoding="utf-8") as f:
        for line in f.read().split("\n"):
            if line.startswith("```"):
                fenced = not fenced
            elif fenced:
                lines.append(line.split("  #")[0].rstrip())
    return lines


def long_prose_lines(path):
    """(number, length) of each line over 100 characters outside code blocks, tables and indented code."""
    found, fenced = [], False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f.read().split("\n"), 1):
            if line.startswith("```"):
                fenced = not fenced
            elif not fenced and not line.startswith(("|", "    ")) and len(line) > 100:
                found.append((number, len(line)))
    return found


class ReadmeTest(harness.ScratchTestCase):
    def setUp(self):
        super().setUp()
        # No settings file beside the program is read; -b stores into this one.
        self.write("latmesh.ini", b"")

    def test_the_first_screen_shows_its_commands(self):
        lines = code_lines(README)
        self.assertEqual(lines[:2], FRESH_MACHINE)
        for command in FINDING + COMPILING + COVERING:
            self.assertIn(command, lines)
        for script in ("scripts/build.sh", "scripts/test-all.sh"):
            self.assertTrue(os.path.isfile(os.path.join(TOP, script)), script)

    def test_finding_a_cell_names_it_and_maps_its_lines(self):
        where, mapped = (self.run_latmesh(*shlex.split(command)[1:]) for command in FINDING)
        self.assertEqual((where.status, where.stdout.split("\n")[0]), (0, "Cell 402, 120"), where)
        self.assertEqual((mapped.status, mapped.stdout), (0, where.stdout), mapped)
        self.assertEqual(self.files(), ["cell.kml", "latmesh.ini"])
        _, cells = kml_cells(self.read("cell.kml"))
        self.assertEqual(list(cells), [(402, 120)])

    def test_an_area_drawn_in_google_earth_gives_the_cells_it_covers(self):
        self.write("area.kml", AREA)
        where, make_folder, write = (shlex.split(command) for command in COVERING)
        result = self.run_latmesh(*where[1:])
        self.assertEqual(result.status, 0, result)
        self.assertEqual([line for line in result.stdout.split("\n") if line.startswith("Cell ")],
                         ["Cell 400, 100", "Cell 401, 100"])
        self.assertEqual(make_folder, ["mkdir", "out"])
        os.mkdir(self.path("out"))
        result = self.run_latmesh(*write[1:])
        self.assertEqual(result.status, 0, result)
        self.assertEqual(self.tree(), ["area.kml", "check.kml", "latmesh.ini", "out", "out/cell_400_100.asm",
                                       "out/cell_401_100.asm"])
        _, cells = kml_cells(self.read("check.kml"))
        self.assertEqual(list(cells), [(400, 100), (401, 100)])

    @unittest.skipIf(harness.WINDOWS, "the commands are those of a POSIX shell")
    def test_compiling_stores_the_compiler_and_compiles_each_file(self):
        os.mkdir(os.path.join(self.home, "fs"))
        compiler = os.path.join(self.home, "fs", "BGLC.EXE")
        shutil.copy2(FAKEBGLC, compiler)
        for name in harness.MACRO_FILES:
            with open(os.path.join(self.home, "fs", name), "w") as f:
                f.write("; %s\r\n" % name)
        first, later, region = ([self.home + word[1:] if word.startswith("~/") else word
                                 for word in shlex.split(command)[1:]] for command in COMPILING)
        with mock.patch.dict(os.environ, {"FAKEBGLC_LOG": self.path(LOG)}):
            for arguments, compiled in ((first, ["grid.asm"]), (later, ["grid.asm"]),
                                        (region, ["grid_400_100.asm", "grid_401_100.asm", "grid_402_100.asm"])):
                with self.subTest(command=arguments):
                    result = self.run_latmesh(*arguments)
                    started = self.compiled()
                    os.remove(self.path(LOG))
                    self.assertEqual((result.status, started), (0, compiled), result)
                    # The first run stored the compiler, which the later ones found.
                    self.assertEqual(self.read("latmesh.ini"),
                                     b"[latmesh]\r\nbglcpath=" + compiler.encode() + b"\r\n")
        self.assertEqual(self.files(), sorted(["fakebglc.rec", "grid.asm", "grid_400_100.asm", "grid_401_100.asm",
                                               "grid_402_100.asm", "latmesh.ini"]))
        # At one minute, as the second run asked.
        self.assertEqual(self.read("grid.asm"), self.scenery("--at", "47.5,8.5", "-s", "1"))

    def scenery(self, *arguments):
        """The scenery file of a run with `arguments` alone."""
        os.mkdir(self.path("alone"))
        self.addCleanup(shutil.rmtree, self.path("alone"))
        with open(self.path("alone", "latmesh.ini"), "wb"):
            pass
        result = harness.run(list(arguments) + ["-o", "g.asm"], self.path("alone"))
        self.assertEqual(result.status, 0, result)
        with open(self.path("alone", "g.asm"), "rb") as f:
            return f.read()

    def compiled(self):
        """The files the stand-in compiler was started on, one start after the other."""
        files = []
        for start in self.read(LOG).decode("latin-1").split("\n")[:-1]:
            arguments = [field[4:] for field in start.split("\0") if field.startswith("arg=")]
            # BGLC.EXE /BGL <file>
            self.assertEqual(arguments[1], "/BGL", start)
            files.append(arguments[2])
        return files

    def test_prose_lines_are_at_most_100_characters(self):
        # The developers' docs/architecture.md is not held to it.
        users = [p for p in sorted(glob.glob(os.path.join(TOP, "docs", "*.md"))) if not p.endswith("architecture.md")]
        for path in [README] + users:
            with self.subTest(file=os.path.relpath(path, TOP)):
                self.assertEqual(long_prose_lines(path), [])


if __name__ == "__main__":
    harness.main()
