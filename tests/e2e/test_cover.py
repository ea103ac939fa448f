"""--cover FILE: the cells that the polygons of a GeoJSON or KML file cover,
each to its own file as --cells writes them; several files give the union;
a refused file ends the run with -1 before any file is written.

Every run starts in a scratch directory holding an empty latmesh.ini.
"""

import json
import math
import os
import random
import unittest
from fractions import Fraction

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


def west_edge(x):
    return Fraction(-180) + Fraction(15, 32) * x


def north_edge(y):
    return Fraction(90) - Fraction(45, 128) * y


def clipped_area(ring, west, south, east, north):
    """The area of a simple polygon (a closed ring of exact Fractions) inside the box,
    by Sutherland-Hodgman clipping, exactly."""
    points = ring[:-1]
    for inside, cross in (
            (lambda p: p[0] >= west, lambda p, q: (west, p[1] + (q[1] - p[1]) * (west - p[0]) / (q[0] - p[0]))),
            (lambda p: p[0] <= east, lambda p, q: (east, p[1] + (q[1] - p[1]) * (east - p[0]) / (q[0] - p[0]))),
            (lambda p: p[1] >= south, lambda p, q: (p[0] + (q[0] - p[0]) * (south - p[1]) / (q[1] - p[1]), south)),
            (lambda p: p[1] <= north, lambda p, q: (p[0] + (q[0] - p[0]) * (north - p[1]) / (q[1] - p[1]), north))):
        kept = []
        for i, q in enumerate(points):
            p = points[i - 1]
            if inside(q):
                if not inside(p):
                    kept.append(cross(p, q))
                kept.append(q)
            elif inside(p):
                kept.append(cross(p, q))
        points = kept
        if not points:
            return Fraction(0)
    return abs(sum(points[i - 1][0] * points[i][1] - points[i][0] * points[i - 1][1]
                   for i in range(len(points)))) / 2


def is_simple(ring):
    """Whether no two edges of the closed ring (exact Fractions) meet but at a shared end."""
    def orient(a, b, c):
        value = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
        return (value > 0) - (value < 0)

    edges = list(zip(ring, ring[1:]))
    for i, (a, b) in enumerate(edges):
        for j, (c, d) in enumerate(edges[i + 1:], i + 1):
            neighbours = j == i + 1 or (i == 0 and j == len(edges) - 1)
            o1, o2, o3, o4 = orient(a, b, c), orient(a, b, d), orient(c, d, a), orient(c, d, b)
            if o1 == o2 == 0:
                # Collinear: they may share at most their common end.
                if (max(min(a[0], b[0]), min(c[0], d[0])), max(min(a[1], b[1]), min(c[1], d[1]))) < \
                        (min(max(a[0], b[0]), max(c[0], d[0])), min(max(a[1], b[1]), max(c[1], d[1]))):
                    return False
                continue
            if neighbours:
                continue
            if o1 * o2 <= 0 and o3 * o4 <= 0:
                return False
    return True


def star_polygon(rng, centre_x, centre_y):
    """A random simple polygon around a point of cell 400, 100's neighbourhood, its
    vertices often exactly on cell edges or a hair beside them."""
    count = rng.randint(3, 9)
    angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(count))
    ring = []
    for angle in angles:
        radius = rng.uniform(0.05, 0.8)
        x, y = centre_x + radius * math.cos(angle), centre_y + radius * 0.75 * math.sin(angle)
        snap = rng.random()
        if snap < 0.5:
            # The nearest cell edge, or one double beside it.
            edge_x = float(west_edge(round((x + 180) / 0.46875)))
            edge_y = float(north_edge(round((90 - y) / 0.3515625)))
            step = rng.choice([0, 0, 1, -1])
            x = math.nextafter(edge_x, edge_x + step) if step else edge_x
            if snap < 0.3:
                y = math.nextafter(edge_y, edge_y + rng.choice([0, 1, -1]))
        ring.append((x, y))
    ring.append(ring[0])
    if not is_simple([(Fraction(px), Fraction(py)) for px, py in ring]):
        return star_polygon(rng, centre_x, centre_y)
    return ring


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
        self.assertIn("<name>latmesh grid lines: cells 400-401, 99-100 (3 cells)</name>", overlay)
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

    def test_the_cells_agree_with_exact_clipping(self):
        # Random simple polygons, one or two to a file, their vertices often on
        # cell edges or a double beside them: a cell is covered exactly when
        # the polygons' area inside it, computed in fractions, is above zero.
        rng = random.Random(26)
        for case in range(40):
            polygons = [star_polygon(rng, rng.uniform(7.4, 8.1), rng.uniform(54.4, 55.0))
                        for _ in range(rng.randint(1, 2))]
            expected = []
            for y in range(95, 106):
                for x in range(395, 406):
                    box_ = (west_edge(x), north_edge(y + 1), west_edge(x + 1), north_edge(y))
                    if any(clipped_area([(Fraction(px), Fraction(py)) for px, py in ring], *box_) > 0
                           for ring in polygons):
                        expected.append((x, y))
            name = "case.kml" if case % 2 else "case.geojson"
            self.write(name, kml(*[[ring] for ring in polygons]) if case % 2 else geojson(*[[ring] for ring in polygons]))
            with self.subTest(case=case, polygons=polygons):
                result = self.run_latmesh("--cover", name, "--where")
                if expected:
                    self.assertEqual((result.status, result.stderr), (0, ""), result)
                    self.assertEqual(described_cells(result.stdout), expected)
                else:
                    self.assertEqual(result.status, FAILED, result)
            os.remove(self.path(name))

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
