"""The GeoJSON features (--geojson) of a run's grid lines.

The file is parsed with the json module and held against the scenery file of
the same run, written at -d 1 so that every record is preceded by a comment
with its number, kind and degree text: per cell an outline polygon, then one
line string per planned line in the order of the records, between the cell's
edges, with the line's properties. Where GDAL is installed (Debian gdal-bin),
its GeoJSON driver reads every file too, and ogr2ogr converts them into a
GeoPackage and into layers of one geometry type each as docs/maps.md shows.
"""

import json
import os
import re
import shlex
import shutil
import sqlite3
import subprocess
import unittest

import harness
import messages
from test_maps import EXACT, MAP_EXACT, MAP_NUMBER, OGRINFO, degrees, edges, gdal, label_degrees, ogr_layers, \
    scenery_lines

LINE_PROPERTIES = {"x", "y", "kind", "degrees", "vtp", "label", "dms"}

OGR2OGR = shutil.which("ogr2ogr")
MAPS_DOC = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "docs", "maps.md")
# The field types GDAL gives the properties, the feature's id among them.
FIELD_TYPES = {"id": "String", "x": "Integer", "y": "Integer", "kind": "String", "degrees": "Real",
               "vtp": "Integer", "label": "String", "dms": "String"}

# The example of docs/maps.md, and its commands that put the outlines and the lines
# into layers of one geometry type each.
AREA_RUN = "latmesh --area 47,8,48,9.5 --where --geojson area.geojson"
SPLIT_COMMANDS = [
    "ogr2ogr -f GPKG area.gpkg area.geojson -nln outlines -nlt POLYGON -select x,y"
    " -where \"OGR_GEOMETRY = 'POLYGON'\"",
    "ogr2ogr -f GPKG -update area.gpkg area.geojson -nln lines -nlt LINESTRING"
    " -where \"OGR_GEOMETRY = 'LINESTRING'\"",
    "ogr2ogr -f \"ESRI Shapefile\" outlines.shp area.geojson -nlt POLYGON -select x,y"
    " -where \"OGR_GEOMETRY = 'POLYGON'\"",
    "ogr2ogr -f \"ESRI Shapefile\" lines.shp area.geojson -lco ENCODING=UTF-8 -nlt LINESTRING"
    " -where \"OGR_GEOMETRY = 'LINESTRING'\"",
]



class GeoJsonTest(harness.ScratchTestCase):
    def setUp(self):
        super().setUp()
        # No settings file beside the program is read.
        self.write("latmesh.ini", b"")

    def assertNear(self, actual, expected, what, within=EXACT):
        self.assertLessEqual(abs(actual - expected), within, "%s: %r, not %r" % (what, actual, expected))

    def assertPosition(self, position, longitude, latitude, what):
        self.assertEqual(len(position), 2, what)
        self.assertNear(position[0], longitude, what + " longitude", MAP_EXACT)
        self.assertNear(position[1], latitude, what + " latitude", MAP_EXACT)

    def features_by_cell(self, name):
        """{(x, y): [feature]} of the collection in `name`, cells in file order; checks the document."""
        data = self.read(name)
        self.assertNotIn(b"\r", data)
        self.assertTrue(data.endswith(b"\n"))
        text = data.decode("utf-8")
        # Every number outside the strings has at most seven decimals and no trailing zero.
        for number in re.findall(r"[-+.\deE]+", re.sub(r'"[^"]*"', '""', text)):
            self.assertRegex(number, MAP_NUMBER)
        collection = json.loads(text)
        self.assertEqual(set(collection), {"type", "features"})
        self.assertEqual(collection["type"], "FeatureCollection")
        cells = {}
        ids = [feature.get("id") for feature in collection["features"]]
        self.assertEqual(len(set(ids)), len(ids), "ids are unique")
        for feature in collection["features"]:
            self.assertEqual(set(feature), {"type", "id", "geometry", "properties"})
            self.assertEqual(feature["type"], "Feature")
            properties = feature["properties"]
            cells.setdefault((properties["x"], properties["y"]), []).append(feature)
        if OGRINFO:
            # GDAL's GeoJSON driver reads the same features, the cell as two integers.
            name_only = os.path.splitext(os.path.basename(name))[0]
            self.assertEqual(ogr_layers(self, self.path(name)),
                             {name_only: ("Unknown (any)", len(collection["features"]), FIELD_TYPES)})
        return cells

    def check_cell(self, cell, features, planned):
        """The features of `cell` against the planned (kind, text, vtp) lines of its scenery file."""
        west, east, north, south = edges(*cell)
        outline, lines = features[0], features[1:]
        self.assertEqual(outline["id"], "%d-%d-outline" % cell)
        self.assertEqual(outline["properties"], {"x": cell[0], "y": cell[1], "kind": "outline"})
        self.assertEqual(outline["geometry"]["type"], "Polygon")
        [ring] = outline["geometry"]["coordinates"]
        self.assertEqual(len(ring), 5)
        self.assertEqual(ring[0], ring[-1])
        for position, corner in zip(ring, ((west, north), (west, south), (east, south), (east, north))):
            self.assertPosition(position, *corner, what="corner")
        # Counterclockwise, as RFC 7946 asks of an exterior ring: the shoelace sum is positive.
        area = sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(ring, ring[1:]))
        self.assertGreater(area, 0.0)

        self.assertEqual([(f["properties"]["kind"], f["properties"]["dms"], f["properties"]["vtp"]) for f in lines],
                         [(kind.lower(), text, vtp) for kind, text, vtp in planned])
        # The id names the cell, the kind and the line's number within its kind, from 1.
        numbers = {"latitude": 0, "longitude": 0}
        for feature in lines:
            properties = feature["properties"]
            text = properties["dms"]
            self.assertEqual(set(properties), LINE_PROPERTIES, text)
            self.assertEqual((properties["x"], properties["y"]), cell, text)
            numbers[properties["kind"]] += 1
            self.assertEqual(feature["id"], "%d-%d-%s-%d" % (cell + (properties["kind"], numbers[properties["kind"]])))
            value = degrees(text)
            self.assertNear(properties["degrees"], value, text, MAP_EXACT)
            self.assertNear(label_degrees(self, properties["kind"].capitalize(), properties["label"]), value, text)
            self.assertEqual(feature["geometry"]["type"], "LineString", text)
            start, end = feature["geometry"]["coordinates"]
            if properties["kind"] == "latitude":
                self.assertPosition(start, west, value, text + " west end")
                self.assertPosition(end, east, value, text + " east end")
            else:
                self.assertPosition(start, value, south, text + " south end")
                self.assertPosition(end, value, north, text + " north end")

    def run_ok(self, *args):
        result = self.run_latmesh(*args)
        self.assertEqual(result.status, 0, result)
        return result

    def test_single_cells_hold_every_planned_line(self):
        # On the north edge, at 12239 for a value a hair below 0, the far corners, steps 5 and 1.
        for x, y, step in ((400, 100, 5), (0, 0, 5), (383, 255, 5), (400, 100, 1), (767, 511, 1), (0, 384, 7)):
            with self.subTest(cell=(x, y), step=step):
                self.reset({}, keep=["latmesh.ini"])
                self.run_ok("-d", "1", "-x", str(x), "-y", str(y), "-s", str(step), "-o", "grid.asm",
                            "--geojson", "grid.geojson")
                self.assertEqual(self.files(), ["grid.asm", "grid.geojson", "latmesh.ini"])
                cells = self.features_by_cell("grid.geojson")
                self.assertEqual(list(cells), [(x, y)])
                planned = scenery_lines(self.read("grid.asm"))
                self.assertGreater(len(planned), 0)
                self.check_cell((x, y), cells[(x, y)], planned)

    def test_region_of_3_by_2_cells_holds_each_cell_in_the_order_of_the_run(self):
        self.run_ok("-d", "1", "--cells", "400-402,100-101", "-o", "grid.asm", "--geojson=region.geojson",
                    "--svg", "region.svg", "--kml", "region.kml")
        grid = [(x, y) for y in (100, 101) for x in (400, 401, 402)]
        self.assertEqual(self.files(), sorted(["grid_%d_%d.asm" % c for c in grid] +
                                              ["latmesh.ini", "region.geojson", "region.kml", "region.svg"]))
        cells = self.features_by_cell("region.geojson")
        self.assertEqual(list(cells), grid)
        for cell in grid:
            with self.subTest(cell=cell):
                self.check_cell(cell, cells[cell], scenery_lines(self.read("grid_%d_%d.asm" % cell)))

    def test_where_writes_only_the_features(self):
        result = self.run_ok("--cells", "400-401,100", "-s", "1", "--where", "--geojson", "w.geojson")
        self.assertEqual(self.files(), ["latmesh.ini", "w.geojson"])
        self.assertTrue(result.stdout.startswith("Cell 400, 100\n"), result)
        cells = self.features_by_cell("w.geojson")
        self.assertEqual(list(cells), [(400, 100), (401, 100)])
        self.run_ok("-d", "1", "--cells", "400-401,100", "-s", "1", "-o", "grid.asm")
        for cell in cells:
            self.check_cell(cell, cells[cell], scenery_lines(self.read("grid_%d_%d.asm" % cell)))

    @unittest.skipUnless(OGR2OGR and OGRINFO, "no ogr2ogr (Debian gdal-bin)")
    def test_a_geopackage_takes_the_features_without_a_warning(self):
        self.run_ok("--cells", "400-402,100-101", "--where", "--geojson", "region.geojson")
        features = json.loads(self.read("region.geojson"))["features"]
        self.assertEqual(gdal([OGR2OGR, "-f", "GPKG", "region.gpkg", "region.geojson"], self.dir), (0, "", ""))
        self.assertEqual(ogr_layers(self, self.path("region.gpkg")),
                         {"region": ("Unknown (any)", len(features), FIELD_TYPES)})
        # Each feature's cell is stored as two integers.
        with sqlite3.connect(self.path("region.gpkg")) as database:
            stored = database.execute("SELECT typeof(x), x, typeof(y), y FROM region ORDER BY fid").fetchall()
        self.assertEqual(stored, [("integer", f["properties"]["x"], "integer", f["properties"]["y"])
                                  for f in features])

    @unittest.skipUnless(OGR2OGR and OGRINFO, "no ogr2ogr (Debian gdal-bin)")
    def test_the_documented_commands_split_outlines_and_lines_into_two_layers(self):
        with open(MAPS_DOC, encoding="utf-8") as f:
            documented = f.read().split("\n")
        for command in [AREA_RUN] + SPLIT_COMMANDS:
            self.assertIn("    " + command, documented)
        self.run_ok(*shlex.split(AREA_RUN)[1:])
        features = json.loads(self.read("area.geojson"))["features"]
        outlines = sum(1 for f in features if f["geometry"]["type"] == "Polygon")
        lines = sum(1 for f in features if f["geometry"]["type"] == "LineString")
        self.assertEqual((outlines, outlines + lines), (16, len(features)))
        for command in SPLIT_COMMANDS:
            with self.subTest(command=command):
                self.assertEqual(gdal(shlex.split(command), self.dir), (0, "", ""))
        outline_fields = {"x": "Integer", "y": "Integer"}
        self.assertEqual(ogr_layers(self, self.path("area.gpkg")),
                         {"outlines": ("Polygon", outlines, outline_fields),
                          "lines": ("Line String", lines, FIELD_TYPES)})
        self.assertEqual(ogr_layers(self, self.path("outlines.shp")),
                         {"outlines": ("Polygon", outlines, outline_fields)})
        self.assertEqual(ogr_layers(self, self.path("lines.shp")), {"lines": ("Line String", lines, FIELD_TYPES)})

    def test_files_that_cannot_be_written_or_collide_are_refused(self):
        os.mkdir(self.path("folder"))
        settings = b"[latmesh]\n"
        # (arguments, message, refused before anything is written)
        cases = [
            (("--geojson", "folder"), "Can't open GeoJSON file folder%s\nStop\n" % messages.reason("Is a directory"),
             False),
            (("--geojson", os.path.join("missing", "m.geojson")),
             "Can't open GeoJSON file %s%s\nStop\n" % (os.path.join("missing", "m.geojson"), messages.NO_FOLDER),
             False),
            (("--geojson", "grid.asm"), "The GeoJSON file grid.asm is also the output file of this run\n", True),
            (("--kml", "m.xml", "--geojson", "m.xml"), "The GeoJSON file m.xml is also the KML file of this run\n",
             True),
            (("--geojson", "latmesh.ini"), "The GeoJSON file latmesh.ini is also the settings file of this run\n",
             True),
        ]
        for args, message, refused in cases:
            with self.subTest(args=args):
                self.reset({"grid.asm": b"old", "latmesh.ini": settings}, keep=["folder"])
                # A map that cannot be stored ends the run after the scenery file, as with --svg and --kml.
                kept = {"grid.asm": b"old", "latmesh.ini": settings} if refused else {"latmesh.ini": settings}
                self.assert_run(("-o", "grid.asm") + args, message, harness.FAILED, kept=kept)
                self.assertEqual(sorted(self.tree()), ["folder", "grid.asm", "latmesh.ini"])

    def test_option_without_a_file_name_is_refused(self):
        for option, message in (("--geojson", "--geojson : Value FILE is missing\n"),
                                ("--geojson=", "--geojson  : A file name is needed\n")):
            with self.subTest(option=option):
                self.assert_run(("-o", "grid.asm", option), message, harness.FAILED, present=["latmesh.ini"])


if __name__ == "__main__":
    harness.main()
