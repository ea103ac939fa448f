"""--cover FILE: the cells that the polygons of a GeoJSON or KML file cover,
each to its own file as --cells writes them; several files give the union;
a refused file ends the run with -1 before any file is written.

Every run starts in a scratch directory holding an empty latmesh.ini.
"""

import json
import os
import unittest

import harness
from harness import FAILED

# Cell 400, 100: west 7.5, east 7.96875, north 54.84375, south 54.4921875.
W400, W401, W402 = 7.5, 7.96875, 8.4375
N99, N100, N101, N102 = 55.1953125, 54.84375, 54.4921875, 54.140625


def geojson(*rings_of_polygons, extra=()):
    """A FeatureCollection of one Polygon feature per polygon (a list of rings of (lon, lat))."""
    features = [{"type": "Feature", "properties": {},
                 "geometry": {"type": "Polygon", "coordinates": [[list(p) for p in ring] for ring in rings]}}
                for rings in rings_of_polygons]
    features += [{"type": "Feature", "properties": {}, "geometry": geometry} for geometry in extra]
    return json.dumps({"type": "FeatureCollection", "features": features}, indent=1)


def kml(*rings_of_polygons):
    """A KML 2.2 document as Google Earth saves it, one Placemark per polygon."""
    def coordinates(ring):
        return "\n\t\t\t\t\t\t\t" + " ".join("%r,%r,0" % p for p in ring) + " \n"

    placemarks = ""
    for number, rings in enumerate(rings_of_polygons):
        inner = "".join("<innerBoundaryIs><LinearRing><coordinates>%s</coordinates></LinearRing></innerBoundaryIs>"
                        % coordinates(ring) for ring in rings[1:])
        placemarks += ("\t<Placemark>\n\t\t<name>area %d</name>\n\t\t<Polygon>\n\t\t\t<tessellate>1</tessellate>\n"
                       "\t\t\t<outerBoundaryIs><LinearRing><coordinates>%s</coordinates></LinearRing></outerBoundaryIs>"
                       "%s\n\t\t</Polygon>\n\t</Placemark>\n" % (number + 1, coordinates(rings[0]), inner))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<kml xmlns="http://www.opengis.net/kml/2.2" '
            'xmlns:gx="http://www.google.com/kml/ext/2.2">\n<Document>\n<Folder>\n%s</Folder>\n</Document>\n</kml>\n'
            % placemarks)


def box(west, south, east, north):
    return [(west, south), (east, south), (east, north), (west, north), (west, south)]


TRIANGLE = [(7.5, 54.5), (8.2, 54.5), (7.5, 55.0), (7.5, 54.5)]

# (polygons, the cells they cover in the order of the run)
COVERS = [
    ([[TRIANGLE]], [(400, 99), (400, 100), (401, 100)]),
    ([[box(W400, N102, W402, N100)]], [(400, 100), (401, 100), (400, 101), (401, 101)]),
    ([[box(W400, N102, W402, N99), box(W401, N101, W402, N100)]], [(400, 99), (401, 99), (400, 100), (400, 101),
                                                                    (401, 101)]),
    ([[box(W400, N101, W401, N100)], [box(W401, N102, W402, N101)]], [(400, 100), (401, 101)]),
    ([[box(179.8, N101, 180.0, N100)], [box(-180.0, N101, -179.8, N100)]], [(0, 100), (767, 100)]),
]


def described_cells(stdout):
    """The cells that --where describes, in order."""
    return [tuple(int(v) for v in line[len("Cell "):].split(", "))
            for line in stdout.split("\n") if line.startswith("Cell ")]


class CoverTest(harness.ScratchTestCase):
    def setUp(self):
        super().setUp()
        self.write("latmesh.ini", "")

    def single(self, x, y):
        result = self.run_latmesh("-x", str(x), "-y", str(y), "-o", "single.asm")
        self.assertEqual(result.status, 0, result)
        data = self.read("single.asm")
        os.remove(self.path("single.asm"))
        return data

    def test_the_cells_polygons_cover_are_the_same_from_geojson_and_kml(self):
        for polygons, cells in COVERS:
            for name, text in (("area.geojson", geojson(*polygons)), ("area.kml", kml(*polygons))):
                with self.subTest(file=name, polygons=polygons):
                    self.write(name, text)
                    result = self.run_latmesh("--cover", name, "--where")
                    self.assertEqual((result.status, result.stderr), (0, ""), result)
                    self.assertEqual(described_cells(result.stdout), cells)
                    self.assertEqual(result.stdout.split("\n")[:2],
                                     ["Cell %d, %d" % cells[0], "File cell_%d_%d.asm" % cells[0]])
                    os.remove(self.path(name))
        self.assertEqual(self.files(), ["latmesh.ini"])

    def test_each_cell_to_its_own_file_with_a_kml_overlay(self):
        os.mkdir(self.path("out"))
        self.write("area.kml", kml([TRIANGLE]))
        result = self.run_latmesh("--cover", "area.kml", "-o", "out/", "--kml", "check.kml", "-j", "2")
        self.assertEqual((result.status, result.stdout, result.stderr), (0, "", ""))
        self.assertEqual(self.tree(), ["area.kml", "check.kml", "latmesh.ini", "out", "out/cell_400_100.asm",
                                       "out/cell_400_99.asm", "out/cell_401_100.asm"])
        for x, y in ((400, 99), (400, 100), (401, 100)):
            self.assertEqual(self.read("out/cell_%d_%d.asm" % (x, y)), self.single(x, y), (x, y))
        overlay = self.read("check.kml").decode("utf-8")
        self.assertIn("cell 400, 99", overlay)
        self.assertNotIn("cell 401, 99", overlay)

    def test_several_files_give_the_union(self):
        self.write("a.geojson", geojson([box(7.03125, N101, W401, N100)]))
        self.write("b.kml", kml([box(W400, N101, W402, N100)], [box(W401, N102, W402, N101)]))
        result = self.run_latmesh("--cover", "a.geojson", "--cover=b.kml", "--where")
        self.assertEqual(result.status, 0, result)
        self.assertEqual(described_cells(result.stdout), [(399, 100), (400, 100), (401, 100), (401, 101)])

    def test_the_cell_limit_counts_the_covered_cells_not_their_bounds(self):
        # A sliver along the diagonal of the world: its bounds hold all 393,216 cells.
        self.write("a.kml", kml([[(-180.0, -90.0), (180.0, 90.0), (180.0, 89.0), (-180.0, -90.0)]]))
        result = self.run_latmesh("--cover", "a.kml", "--where")
        self.assertEqual((result.status, result.stderr), (0, ""), result)
        cells = described_cells(result.stdout)
        self.assertEqual((cells[0], cells[-1], len(cells)), ((766, 0), (1, 511), 2245))
        self.assertEqual(len(set(cells)), len(cells))
        self.assertNotIn("The region holds", result.stdout)

    def test_points_and_lines_are_left_out_with_a_note(self):
        self.write("a.geojson", geojson([TRIANGLE], extra=[{"type": "Point", "coordinates": [7.6, 54.6]},
                                                           {"type": "LineString",
                                                            "coordinates": [[0, 0], [1, 1]]}]))
        result = self.run_latmesh("--cover", "a.geojson", "-o", "a.asm")
        self.assertEqual((result.status, result.stdout),
                         (0, "--cover a.geojson : 2 points and lines left out: only polygons cover cells\n"))
        self.assertEqual(self.files(), ["a.geojson", "a_400_100.asm", "a_400_99.asm", "a_401_100.asm",
                                        "latmesh.ini"])

    def test_refused_files_end_the_run_before_any_file_is_written(self):
        ring = [(0, 0), (1, 0), (1, 1), (0, 0)]
        cases = [
            ({}, ["--cover", "missing.kml"], "--cover missing.kml : The file cannot be read\n"),
            ({"a.txt": "Gridcell 400, 100\n"}, ["--cover", "a.txt"], "--cover a.txt : Neither GeoJSON nor KML\n"),
            ({"a.kmz": b"PK\x03\x04\x14\x00\x00\x00"}, ["--cover", "a.kmz"],
             "--cover a.kmz : A KMZ file (zipped KML) cannot be read: save the area as KML"
             " (in Google Earth: Save Place As, type Kml)\n"),
            ({"a.geojson": geojson([ring], [[(0, 0), (1, 0), (200, 1), (0, 0)]])}, ["--cover", "a.geojson"],
             "--cover a.geojson : Feature 2, ring 1, position 3: longitude 200 is out of range -180 to 180\n"),
            ({"a.geojson": '{"type": "Polygon",\n "coordinates": [[[0,0],[1,0],[1,1],[0,0]]]'},
             ["--cover", "a.geojson"],
             "--cover a.geojson : Line 2, column 44: not valid JSON (syntax error while parsing object - "
             "unexpected end of input; expected '}')\n"),
            ({"a.kml": kml([[(0, 0), (1, 0), (1, 1), (0, 1)]])}, ["--cover", "a.kml"],
             "--cover a.kml : Placemark 1, line 9, column 34: the ring is not closed: its last position is"
             " not its first\n"),
            ({"a.kml": kml([ring])}, ["--cover", "a.kml", "--cover", "missing.kml"],
             "--cover missing.kml : The file cannot be read\n"),
            ({"a.kml": kml([ring])}, ["--cover", "a.kml", "--cells", "1,2"],
             "--cells 1,2 : --cover names the region already: give --cells or --area instead of --cover,"
             " not beside it\n"),
            ({"a.kml": kml([ring])}, ["--area", "0,0,1,1", "--cover", "a.kml"],
             "--cover a.kml : --cells or --area names the region already: give --cover instead, not beside it\n"),
            ({"a.kml": kml([ring])}, ["--cover", "a.kml", "--kml", "a.kml"],
             "The KML file a.kml is also the area file of this run\n"),
            ({"a.kml": kml([[(0, 0), (1, 0), (2, 0), (0, 0)]])}, ["--cover", "a.kml"],
             "--cover : The polygons cover no cell, each being too thin to have an inside\n"),
            ({"a.kml": kml([box(-180, -90, 180, 90)])}, ["--cover", "a.kml"],
             "The region holds 393216 cells, more than 100000: add --force to draw them all\n"),
        ]
        for files, args, stdout in cases:
            with self.subTest(args=args):
                files = {name: data.encode() if isinstance(data, str) else data for name, data in files.items()}
                self.reset(files, keep=["latmesh.ini"])
                self.assert_run(args + ["-o", "g.asm"], stdout, FAILED,
                                present=["latmesh.ini"] + list(files), kept=files)

    def test_help_lists_the_option(self):
        result = self.run_latmesh("--help")
        self.assertEqual(result.status, 0)
        lines = [line for line in result.stdout.split("\n") if line.startswith("\t--cover ")]
        self.assertEqual(len(lines), 1, result.stdout)
        self.assertTrue(lines[0].endswith(
            "every cell that a polygon of the GeoJSON or KML file covers, each to its own file (again: the union)"),
            lines[0])


if __name__ == "__main__":
    harness.main()
