"""The GeoJSON features (--geojson) of a run's grid lines.

The file is parsed with the json module and held against the scenery file of
the same run, written at -d 1 so that every record is preceded by a comment
with its number, kind and degree text: per cell an outline polygon, then one
line string per planned line in the order of the records, between the cell's
edges, with the line's properties.
"""

import json
import os

import harness
from test_maps import EXACT, degrees, edges, scenery_lines

LINE_PROPERTIES = {"cell", "kind", "degrees", "label", "vtp"}


class GeoJsonTest(harness.ScratchTestCase):
    def setUp(self):
        super().setUp()
        # No settings file beside the program is read.
        self.write("latmesh.ini", b"")

    def assertNear(self, actual, expected, what):
        self.assertLessEqual(abs(actual - expected), EXACT, "%s: %r, not %r" % (what, actual, expected))

    def assertPosition(self, position, longitude, latitude, what):
        self.assertEqual(len(position), 2, what)
        self.assertNear(position[0], longitude, what + " longitude")
        self.assertNear(position[1], latitude, what + " latitude")

    def features_by_cell(self, name):
        """{(x, y): [feature]} of the collection in `name`, cells in file order; checks the document."""
        data = self.read(name)
        self.assertNotIn(b"\r", data)
        self.assertTrue(data.endswith(b"\n"))
        collection = json.loads(data.decode("utf-8"))
        self.assertEqual(set(collection), {"type", "features"})
        self.assertEqual(collection["type"], "FeatureCollection")
        cells = {}
        for feature in collection["features"]:
            self.assertEqual(set(feature), {"type", "geometry", "properties"})
            self.assertEqual(feature["type"], "Feature")
            cells.setdefault(tuple(feature["properties"]["cell"]), []).append(feature)
        return cells

    def check_cell(self, cell, features, planned):
        """The features of `cell` against the planned (kind, text, vtp) lines of its scenery file."""
        west, east, north, south = edges(*cell)
        outline, lines = features[0], features[1:]
        self.assertEqual(outline["properties"], {"cell": list(cell)})
        self.assertEqual(outline["geometry"]["type"], "Polygon")
        [ring] = outline["geometry"]["coordinates"]
        self.assertEqual(len(ring), 5)
        self.assertEqual(ring[0], ring[-1])
        for position, corner in zip(ring, ((west, north), (west, south), (east, south), (east, north))):
            self.assertPosition(position, *corner, what="corner")
        # Counterclockwise, as RFC 7946 asks of an exterior ring: the shoelace sum is positive.
        area = sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(ring, ring[1:]))
        self.assertGreater(area, 0.0)

        self.assertEqual([(f["properties"]["kind"], f["properties"]["label"], f["properties"]["vtp"]) for f in lines],
                         [(kind.lower(), text, vtp) for kind, text, vtp in planned])
        for feature in lines:
            properties = feature["properties"]
            label = properties["label"]
            self.assertEqual(set(properties), LINE_PROPERTIES, label)
            self.assertEqual(properties["cell"], list(cell), label)
            value = degrees(label)
            self.assertNear(properties["degrees"], value, label)
            self.assertEqual(feature["geometry"]["type"], "LineString", label)
            start, end = feature["geometry"]["coordinates"]
            if properties["kind"] == "latitude":
                self.assertPosition(start, west, value, label + " west end")
                self.assertPosition(end, east, value, label + " east end")
            else:
                self.assertPosition(start, value, south, label + " south end")
                self.assertPosition(end, value, north, label + " north end")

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

    def test_files_that_cannot_be_written_or_collide_are_refused(self):
        os.mkdir(self.path("folder"))
        settings = b"[latmesh]\n"
        # (arguments, message, refused before anything is written)
        cases = [
            (("--geojson", "folder"), "Can't open GeoJSON file folder\nStop\n", False),
            (("--geojson", os.path.join("missing", "m.geojson")),
             "Can't open GeoJSON file %s\nStop\n" % os.path.join("missing", "m.geojson"), False),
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
