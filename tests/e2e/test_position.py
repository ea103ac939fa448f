"""The cell from a position (--at), the description of a cell (--where), and
the long forms of the options.

Every run starts in a scratch directory holding an empty latmesh.ini, so that
no settings file beside the program is read.
"""

import os
import re

import harness
from harness import FAILED
from messages import HELP, VERSION, unknown

# Cell 400, 100: west 7.5, east 7.96875, north 54.84375, south 54.4921875.
# (position, cell that holds it), in decimal degrees and in degree text.
EDGES = [
    # the four corners and the four edges of one cell
    ("54.84375,7.5", (400, 100)),
    ("54:50:37.5,7:30:0", (400, 100)),
    ("54.84375,7.96875", (401, 100)),
    ("54:50:37.5000,7:58:7.5000", (401, 100)),
    ("54.4921875,7.5", (400, 101)),
    ("54:29:31.875,7:30", (400, 101)),
    ("54.4921875,7.96875", (401, 101)),
    ("54:29:31.8750,7:58:7.5", (401, 101)),
    ("54.84375,7.7", (400, 100)),
    ("54.6,7.5", (400, 100)),
    ("54.6,7.96875", (401, 100)),
    ("54.4921875,7.7", (400, 101)),
    # a hair inside the north and east edges
    ("54.84374999999999,7.96874999999999", (400, 100)),
    ("54:50:37.4999999,7:58:7.4999999", (400, 100)),
    # the poles
    ("90,0", (384, 0)),
    ("90:0:0,0:0:0", (384, 0)),
    ("-90,0", (384, 511)),
    ("-90:0:0.0000,0:0:0", (384, 511)),
    ("-89.99999999,0", (384, 511)),
    # the antimeridian
    ("0,180", (767, 256)),
    ("0:0:0,180:0:0", (767, 256)),
    ("0,-180", (0, 256)),
    ("0,-180:0:0", (0, 256)),
    ("-90,180", (767, 511)),
    ("90,-180", (0, 0)),
    # 0,0 and a hair around it
    ("0,0", (384, 256)),
    ("-0:0:0,-0:0:0", (384, 256)),
    ("-0.0000001,-0.0000001", (383, 256)),
    ("0.0000001,0.0000001", (384, 255)),
    # edges whose degree text the summing reader misses by a unit in the last place
    ("5:37:30,5:37:30", (396, 240)),
    ("-5:37:30,-5:37:30", (372, 272)),
    ("-5:37:30,14:31:52.5", (415, 272)),
    ("5:37:30.0000,10:46:52.5000", (407, 240)),
    # seconds with fewer and more decimals, blanks, an explicit sign
    ("47:27:39.375,-8:33:0", (365, 121)),
    ("47:27:39.3750000000,-8:33:0.0", (365, 121)),
    ("47:27:39.37500001,-8:33", (365, 120)),
    (" +47.4609375 , -8.55 ", (365, 121)),
]

# A description of cell 365, 121 at step 5, as --where prints it.
WHERE_365_121 = """Cell 365, 121
File .asm
North : 47:27:39.3750, 47.46093750
South : 47:6:33.7500, 47.10937500
West : -8:54:22.5000, -8.90625000
East : -8:26:15.0000, -8.43750000
Stepwidth 0:5
Number of Lines 9
1) Latitude : 47:10:0.0000, 47.167 - VTP : 10910
2) Latitude : 47:15:0.0000, 47.250 - VTP : 8976
3) Latitude : 47:20:0.0000, 47.333 - VTP : 7041
4) Latitude : 47:25:0.0000, 47.417 - VTP : 5107
1) Longitude : -8:50:0.0000, -8.833 - VTP : 5349
2) Longitude : -8:45:0.0000, -8.750 - VTP : 6800
3) Longitude : -8:40:0.0000, -8.667 - VTP : 8250
4) Longitude : -8:35:0.0000, -8.583 - VTP : 9701
5) Longitude : -8:30:0.0000, -8.500 - VTP : 11152
"""

# (arguments, standard output) of refused runs; each ends with -1 and writes nothing.
REFUSED = [
    (["--at", "91,0"], "--at 91,0 : Latitude 91 is outside -90 to 90\n"),
    (["--at", "-90.0001,0"], "--at -90.0001,0 : Latitude -90.0001 is outside -90 to 90\n"),
    (["--at", "0,180.5"], "--at 0,180.5 : Longitude 180.5 is outside -180 to 180\n"),
    (["--at", "0,-180:0:0.001"], "--at 0,-180:0:0.001 : Longitude -180:0:0.001 is outside -180 to 180\n"),
    (["--at", "90:0:1,0"], "--at 90:0:1,0 : Latitude 90:0:1 is outside -90 to 90\n"),
    (["--at", "47:60:0,0"], "--at 47:60:0,0 : Latitude 47:60:0 has minutes above 59\n"),
    (["--at", "47:0:60.1,0"], "--at 47:0:60.1,0 : Latitude 47:0:60.1 has seconds above 60\n"),
    (["--at", "47::0,0"], "--at 47::0,0 : Latitude 47::0 is not degree text D:M:S\n"),
    (["--at", "0,8:-30:0"], "--at 0,8:-30:0 : Longitude 8:-30:0 is not degree text D:M:S\n"),
    (["--at", "47.5N,8E"],
     "--at 47.5N,8E : Latitude 47.5N is not an angle in decimal degrees or degree text D:M:S\n"),
    (["--at", "nan,0"], "--at nan,0 : Latitude nan is not an angle in decimal degrees or degree text D:M:S\n"),
    (["--at", "47.5"], "--at 47.5 : Not a position LAT,LON\n"),
    (["--at", "1,2,3"], "--at 1,2,3 : Not a position LAT,LON\n"),
    (["--at", ""], "--at  : Not a position LAT,LON\n"),
    (["--at", ",8"], "--at ,8 : Latitude is missing\n"),
    (["--at=91,0"], "--at 91,0 : Latitude 91 is outside -90 to 90\n"),
    (["--at"], "--at : Value LAT,LON is missing\n"),
    (["-x", "3", "--at"], "--at : Value LAT,LON is missing\n"),
    (["--where=yes"], "--where=yes : Option --where takes no value\n"),
    (["--force="], "--force= : Option --force takes no value\n"),
    (["--help=1"], "--help=1 : Option --help takes no value\n"),
    (["--bogus"], unknown("--bogus")),
    (["--At", "0,0"], unknown("--At")),
    (["--", "0,0"], "Can't open inputfile 0,0\n"),
    (["--", "--at", "0,0"], "Can't open inputfile 0,0\n"),
    (["--where", "--x", "1"], unknown("--x")),
]


class PositionTest(harness.ScratchTestCase):
    def setUp(self):
        super().setUp()
        self.write("latmesh.ini", "")

    def where(self, *args):
        """The cell that --where names for `args`."""
        result = self.run_latmesh(*args, "--where")
        self.assertEqual(result.status, 0, result)
        first = result.stdout.split("\n")[0]
        self.assertTrue(first.startswith("Cell "), result)
        x, y = first[len("Cell "):].split(", ")
        return int(x), int(y)

    def test_points_on_every_kind_of_edge(self):
        for position, cell in EDGES:
            with self.subTest(position=position):
                self.assertEqual(self.where("--at", position), cell)
        self.assertEqual(self.where("--at=54.4921875,7.96875"), (401, 101))
        self.assertEqual(self.files(), ["latmesh.ini"])

    def test_where_describes_the_cell_and_writes_nothing(self):
        result = self.run_latmesh("--at", "47:27:39.375,-8:33:0", "--where")
        self.assertEqual((result.status, result.stdout, result.stderr), (0, WHERE_365_121, ""))
        self.assertEqual(self.files(), ["latmesh.ini"])

    def test_where_at_step_1_and_with_an_output_name(self):
        result = self.run_latmesh("-x", "7", "-y", "0", "-s", "1", "-o", "grid.asm", "--where")
        self.assertEqual(result.status, 0, result)
        lines = result.stdout.split("\n")
        self.assertEqual(lines[:8], ["Cell 7, 0", "File grid.asm", "North : 90:0:0.0000, 90.00000000",
                                     "South : 89:38:54.3750, 89.64843750", "West : -176:43:7.5000, -176.71875000",
                                     "East : -176:15:0.0000, -176.25000000", "Stepwidth 0:1", "Number of Lines 50"])
        self.assertEqual(lines[8], "1) Latitude : 89:39:0.0000, 89.650 - VTP : 12203")
        self.assertEqual(lines[-2], "28) Longitude : -176:16:0.0000, -176.267 - VTP : 11949")
        self.assertEqual(len(lines), 8 + 50 + 1)
        self.assertEqual(self.files(), ["latmesh.ini"])

    def test_where_refuses_what_a_run_refuses(self):
        result = self.run_latmesh("-s", "0", "--where")
        self.assertEqual((result.status, result.stdout), (FAILED, "MinuteDist 0 is out of range 1 to 60\n"))

    def test_at_writes_the_file_of_its_cell(self):
        for position in ("54.6,7.7", "54:36:0,7:42:0"):
            with self.subTest(position=position):
                self.assertEqual(self.run_latmesh("--at", position, "-o", "at.asm").status, 0)
                self.assertEqual(self.run_latmesh("-x", "400", "-y", "100", "-o", "xy.asm").status, 0)
                self.assertEqual(self.read("at.asm"), self.read("xy.asm"))

    def test_at_sets_the_cell_as_x_and_y_do(self):
        self.write("cell.txt", "Gridcell 1, 2\n")
        cases = [
            (["--at", "54.6,7.7", "-x", "5"], (5, 100)),
            (["-x", "5", "--at", "54.6,7.7"], (400, 100)),
            (["--at", "54.6,7.7", "-y", "7"], (400, 7)),
            (["--at", "0,0", "--at", "54.6,7.7"], (400, 100)),
            (["cell.txt", "--at", "54.6,7.7"], (1, 2)),
            (["--at", "54.6,7.7", "-i", "cell.txt"], (1, 2)),
        ]
        for args, cell in cases:
            with self.subTest(args=args):
                self.assertEqual(self.where(*args), cell)

    def test_refused_positions_and_long_options(self):
        for args, stdout in REFUSED:
            with self.subTest(args=args):
                self.assert_run(args, stdout, FAILED, present=["latmesh.ini"])

    def test_a_refused_position_ends_the_run_where_it_stands(self):
        # Later arguments are not looked at; earlier ones have been applied.
        result = self.run_latmesh("-d", "1", "--at", "91,0", "-h")
        self.assertEqual((result.status, result.stdout), (FAILED, "--at 91,0 : Latitude 91 is outside -90 to 90\n"))

    def test_help_and_version(self):
        self.assert_run(["--version"], VERSION, 0, present=["latmesh.ini"])
        for args in (["--help"], ["--at", "0,0", "--help", "--x"]):
            with self.subTest(args=args):
                result = self.run_latmesh(*args)
                self.assertEqual(result.status, 0, result)
                self.assertEqual(self.files(), ["latmesh.ini"])
                # The help text of -h, byte for byte, then one line for each long option, one for each
                # short option, one on "--", and one naming the settings file of the run.
                self.assertEqual(result.stdout[:len(HELP)], HELP)
                lines = result.stdout[len(HELP):].split("\n")
                self.assertEqual(lines[0], 'long options, with a value after a blank or after "=":')
                settings = os.path.join(os.path.realpath(self.dir), "latmesh.ini")
                if harness.WINDOWS:
                    settings = "Z:" + settings.replace("/", "\\")
                self.assertEqual(lines[-3:], ['"--" ends the options: an argument after it is the input file, '
                                              'even when it begins with "-".', "Settings file: %s (found)" % settings,
                                              ""])
                heading = lines.index("short options, with a value after the letter or as the next argument:")
                names = [re.match(r"\t--([a-z0-9-]+)( [A-Z0-9,-]+)?  +\S", line).group(1)
                         for line in lines[1:heading]]
                self.assertLessEqual({"at", "where", "cells", "area", "force", "svg", "kml", "help", "version"},
                                     set(names))
                letters = [re.match(r"\t-([a-z])( [A-Z]+)?  +\S", line).group(1) for line in lines[heading + 1:-3]]
                self.assertEqual(sorted(letters), sorted("bcdhijlopstvxy"))


if __name__ == "__main__":
    harness.main()
