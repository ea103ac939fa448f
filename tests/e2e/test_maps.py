"""The SVG picture (--svg) and the KML overlay (--kml) of a run's grid lines.

Both are read as XML and held against the scenery file of the same run,
written at -d 1 so that every record is preceded by a comment with its
number, kind and degree text: each planned line must be drawn once, at its
VTP coordinate in the picture and at its value between the cell's edges in
the overlay, with its fields. The overlay holds one folder per kind of line,
which GDAL (Debian gdal-bin), where it is installed, reads as one layer each
with the fields as columns.
"""

import glob
import os
import re
import shutil
import socket
import stat
import struct
import subprocess
import unittest
import xml.etree.ElementTree as ElementTree
import zlib

import harness
import messages

SVG = "{http://www.w3.org/2000/svg}"
KML = "{http://www.opengis.net/kml/2.2}"
EXACT = 1e-9  # degrees
# The KML and GeoJSON positions and values are rounded to seven decimals.
MAP_EXACT = 0.5e-7 + EXACT
# A map's number: at most seven decimals, no trailing zero, no lone point.
MAP_NUMBER = re.compile(r"-?\d+(\.\d{0,6}[1-9])?$")
# A map label: 54°30′N, 7°05′E, 47°27′39.375″N; no letter for 0° and 180° of longitude.
LABEL = re.compile(r"(\d+)\u00b0(\d\d)\u2032(?:(\d\d(?:\.\d*[1-9])?)\u2033)?([NSEW]?)$")
KML_FOLDERS = ["latitude lines", "longitude lines", "cell outlines"]
OGRINFO = shutil.which("ogrinfo")
OGR2OGR = shutil.which("ogr2ogr")
ROOT = hasattr(os, "geteuid") and os.geteuid() == 0

COMMENT = re.compile(r"; (\d+)\) (Latitude|Longitude) : (\S+)$")
POINT = re.compile(r"\s*VTPWidePoint\s+(-?\d+), (\d+), (-?\d+), 0$")


def scenery_lines(data):
    """(kind, degree text, VTP coordinate) of every record of a -d 1 scenery file, in file order."""
    lines = data.decode("latin-1").split("\r\n")
    found = []
    for i, line in enumerate(lines):
        comment = COMMENT.match(line)
        if not comment:
            continue
        _, kind, text = comment.groups()
        # The record's first wide point carries the coordinate: third field for latitude, first for longitude.
        first, _, third = POINT.match(lines[i + 2]).groups()
        found.append((kind, text, int(third if kind == "Latitude" else first)))
    return found


def degrees(text):
    """Decimal degrees of a degree text [-]D:M:S."""
    sign = -1.0 if text.startswith("-") else 1.0
    d, m, s = text.lstrip("-").split(":")
    return sign * (int(d) + int(m) / 60.0 + float(s) / 3600.0)


def label_degrees(test, kind, label):
    """The signed decimal degrees a map label of a line of `kind` ("Latitude" or "Longitude") reads as,
    checking its form and its hemisphere letter."""
    match = LABEL.match(label)
    test.assertIsNotNone(match, label)
    whole, minutes, seconds, hemisphere = match.groups()
    value = int(whole) + int(minutes) / 60.0 + float(seconds or "0") / 3600.0
    test.assertLess(int(minutes), 60, label)
    if value == 0.0 or (kind == "Longitude" and value == 180.0):
        test.assertEqual(hemisphere, "", label)
        return value
    test.assertIn(hemisphere, "NS" if kind == "Latitude" else "EW", label)
    test.assertNotEqual(hemisphere, "", label)
    return -value if hemisphere in "SW" else value


def gdal(command, cwd):
    """Runs a GDAL program; (exit status, standard output, standard error)."""
    done = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def ogr_layers(test, path):
    """{layer: (geometry type, feature count, {field: type})} of the data set `path` as GDAL reads it,
    checking that it reads it without a message."""
    status, out, err = gdal([OGRINFO, "-ro", "-so", "-al", path], os.path.dirname(path))
    test.assertEqual((status, err), (0, ""), path)
    layers = {}
    for block in out.split("\nLayer name: ")[1:]:
        name = block.split("\n", 1)[0]
        geometry = re.search(r"^Geometry: (.+)$", block, re.M).group(1)
        count = int(re.search(r"^Feature Count: (\d+)$", block, re.M).group(1))
        fields = dict(re.findall(r"^(\w+): (\w+) \(", block, re.M))
        fields.pop("Geometry", None)  # "Geometry: Unknown (any)" is no field
        layers[name] = (geometry, count, fields)
    return layers


def edges(x, y):
    """west, east, north, south of cell x, y by the grid formula."""
    west = x * 15.0 * 0.03125 + -180.0
    east = (x + 1) * 15.0 * 0.03125 + -180.0
    north = 90.0 - y * 45.0 * 0.0078125
    south = 90.0 - (y + 1) * 45.0 * 0.0078125
    return west, east, north, south


def svg_cells(data):
    """{(x, y): (translate, [(kind, label, vtp)])} from the picture, lines in document order."""
    root = ElementTree.fromstring(data)
    assert root.tag == SVG + "svg", root.tag
    cells = {}
    for group in root.iter(SVG + "g"):
        if group.get("class") != "cell":
            continue
        x, y = (int(n) for n in group.get("id").split("_")[1:])
        transform = re.fullmatch(r"translate\((\d+) (\d+)\) scale\(0\.1\) translate\(-4080 -4080\)",
                                 group.get("transform"))
        assert transform, group.get("transform")
        lines = []
        for child in group.iter(SVG + "g"):
            kind = {"lat": "Latitude", "lon": "Longitude"}.get(child.get("class"))
            if kind is None:
                continue
            [line] = child.findall(SVG + "line")
            [label] = child.findall(SVG + "text")
            x1, y1, x2, y2 = (int(line.get(a)) for a in ("x1", "y1", "x2", "y2"))
            if kind == "Latitude":
                assert (x1, x2, y1) == (4080, 12240, y2), (x1, y1, x2, y2)
                vtp = y1
            else:
                assert (y1, y2, x1) == (4080, 12240, x2), (x1, y1, x2, y2)
                vtp = x1
            lines.append((kind, label.text, vtp))
        cells[(x, y)] = ((int(transform.group(1)), int(transform.group(2))), lines)
    return root, cells


def read_png(data):
    """(width, height, pixel) of an 8-bit RGB or RGBA PNG that is not
    interlaced; pixel(x, y) is its (red, green, blue)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, compressed = 8, []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) in ((8, 2, 0), (8, 6, 0)), (depth, colour, interlace)
        elif kind == b"IDAT":
            compressed.append(body)
    size = 3 if colour == 2 else 4  # bytes to the pixel
    stride = width * size
    raw = zlib.decompress(b"".join(compressed))
    rows, above = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, row = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        # Undo the row's filter: each byte was stored less its prediction
        # from the byte to the left (a), above (b) and above left (c).
        if kind == 1:
            for i in range(size, stride):
                row[i] = (row[i] + row[i - size]) & 255
        elif kind == 2:
            row = bytearray((r + b) & 255 for r, b in zip(row, above))
        elif kind in (3, 4):
            for i in range(stride):
                a = row[i - size] if i >= size else 0
                b = above[i]
                if kind == 3:
                    row[i] = (row[i] + (a + b) // 2) & 255
                    continue
                c = above[i - size] if i >= size else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(row)
        above = row
    return width, height, lambda x, y: tuple(rows[y][x * size:x * size + 3])


def points(text):
    return [tuple(float(n) for n in pair.split(",")) for pair in text.split()]


def kml_cells(data):
    """(document, {(x, y): (outline points, [(kind, name, points, fields)])}) from the overlay, cells in
    the order of the outlines, lines in document order. Checks that the overlay holds the three folders
    in their order, each with the cells in the same order, each cell's placemarks together."""
    root = ElementTree.fromstring(data)
    assert root.tag == KML + "kml", root.tag
    [document] = root.findall(KML + "Document")
    folders = document.findall(KML + "Folder")
    assert [f.findtext(KML + "name") for f in folders] == KML_FOLDERS, [f.findtext(KML + "name") for f in folders]
    outlines = {}
    for placemark in folders[2].findall(KML + "Placemark"):
        assert placemark.findtext(KML + "styleUrl") == "#outline"
        schema, fields = kml_fields(placemark)
        assert schema == "#outline" and set(fields) == {"x", "y", "kind"} and fields["kind"] == "outline", fields
        cell = (int(fields["x"]), int(fields["y"]))
        assert cell not in outlines and placemark.findtext(KML + "name") == "cell %d, %d" % cell, cell
        outlines[cell] = points(placemark.find(KML + "LineString").findtext(KML + "coordinates"))
    cells = {cell: (outline, []) for cell, outline in outlines.items()}
    for folder, kind in zip(folders[:2], ("Latitude", "Longitude")):
        order = []
        for placemark in folder.findall(KML + "Placemark"):
            assert placemark.findtext(KML + "styleUrl") == "#" + kind.lower()
            schema, fields = kml_fields(placemark)
            assert schema == "#line", schema
            cell = (int(fields["x"]), int(fields["y"]))
            if not order or order[-1] != cell:
                order.append(cell)
            coordinates = points(placemark.find(KML + "LineString").findtext(KML + "coordinates"))
            cells[cell][1].append((kind, placemark.findtext(KML + "name"), coordinates, fields))
        # A cell without a line of this kind is left out.
        assert order == [c for c in outlines if c in order], (kind, order)
    return document, cells


def kml_fields(placemark):
    """(schema URL, {name: text}) of a placemark's ExtendedData."""
    [data] = placemark.find(KML + "ExtendedData").findall(KML + "SchemaData")
    return data.get("schemaUrl"), {d.get("name"): d.text for d in data.findall(KML + "SimpleData")}


class MapsTest(harness.ScratchTestCase):
    def setUp(self):
        super().setUp()
        # No settings file beside the program is read.
        self.write("latmesh.ini", b"")

    def assertNear(self, actual, expected, what, within=EXACT):
        self.assertLessEqual(abs(actual - expected), within, "%s: %r, not %r" % (what, actual, expected))

    def check_kml_cell(self, cell, outline, lines, planned):
        """The overlay of `cell` against the planned (kind, text, vtp) lines of its scenery file."""
        west, east, north, south = edges(*cell)
        self.assertEqual([(k, t, v) for k, t, v in planned],
                         [(k, f["dms"], int(f["vtp"])) for k, _, _, f in lines])
        for kind, name, line, fields in lines:
            text = fields["dms"]
            value = degrees(text)
            self.assertEqual(set(fields), {"x", "y", "kind", "degrees", "vtp", "label", "dms"}, text)
            self.assertEqual((int(fields["x"]), int(fields["y"]), fields["kind"]), cell + (kind.lower(),), text)
            self.assertEqual(name, fields["label"], text)
            self.assertNear(label_degrees(self, kind, name), value, name)
            self.assertRegex(fields["degrees"], MAP_NUMBER)
            self.assertNear(float(fields["degrees"]), value, text, MAP_EXACT)
            if kind == "Latitude":
                # Along the parallel from the west edge to the east edge, eastwards.
                self.assertGreaterEqual(len(line), 2)
                for lon, lat in line:
                    self.assertNear(lat, value, text, MAP_EXACT)
                self.assertNear(line[0][0], west, text + " west end")
                self.assertNear(line[-1][0], east, text + " east end")
                self.assertEqual([p[0] for p in line], sorted(p[0] for p in line))
            else:
                self.assertEqual(len(line), 2, text)
                self.assertNear(line[0][0], value, text, MAP_EXACT)
                self.assertNear(line[1][0], value, text, MAP_EXACT)
                self.assertNear(line[0][1], south, text + " south end")
                self.assertNear(line[1][1], north, text + " north end")
        # The outline is a closed ring through the four corners and along the four edges.
        self.assertEqual(outline[0], outline[-1])
        for lon, lat in outline:
            on_edge = min(abs(lon - west), abs(lon - east), abs(lat - north), abs(lat - south))
            self.assertLessEqual(on_edge, EXACT, (lon, lat))
        for corner in ((west, north), (east, north), (east, south), (west, south)):
            self.assertIn(corner, outline)

    def run_maps(self, *args):
        result = self.run_latmesh("-d", "1", *args)
        self.assertEqual(result.status, 0, result)
        return result

    def test_single_cells_draw_every_planned_line(self):
        cases = [
            # Worked examples: lines on the north edge, at 12239 for a value a hair below 0, steps 5 and 1.
            (400, 100, 5), (0, 0, 5), (1, 2, 5), (383, 255, 5), (400, 100, 1), (7, 0, 1), (767, 511, 1),
        ]
        for x, y, step in cases:
            with self.subTest(cell=(x, y), step=step):
                self.run_maps("-x", str(x), "-y", str(y), "-s", str(step), "-o", "grid.asm",
                              "--svg", "grid.svg", "--kml", "grid.kml")
                self.assertEqual(self.files(), ["grid.asm", "grid.kml", "grid.svg", "latmesh.ini"])
                planned = scenery_lines(self.read("grid.asm"))
                self.assertGreater(len(planned), 0)
                root, cells = svg_cells(self.read("grid.svg"))
                self.assertEqual(list(cells), [(x, y)])
                self.assertEqual(cells[(x, y)][1], planned)
                self.assertEqual(root.findtext(SVG + "title"), "latmesh grid lines: cell %d, %d" % (x, y))
                document, folders = kml_cells(self.read("grid.kml"))
                self.assertEqual(list(folders), [(x, y)])
                self.check_kml_cell((x, y), *folders[(x, y)], planned)

    def test_cell_1_2_at_step_5_shows_the_known_lines(self):
        self.run_maps("-x", "1", "-y", "2", "-o", "grid.asm", "--svg=grid.svg", "--kml=grid.kml")
        known = [("Latitude", "89:%d:0.0000" % m, v) for m, v in ((0, 10970), (5, 9036), (10, 7102), (15, 5168))]
        known += [("Longitude", "-179:%d:0.0000" % m, v)
                  for m, v in ((30, 4624), (25, 6074), (20, 7525), (15, 8976), (10, 10426), (5, 11877))]
        _, cells = svg_cells(self.read("grid.svg"))
        self.assertEqual(cells[(1, 2)][1], known)
        _, folders = kml_cells(self.read("grid.kml"))
        self.assertEqual([(k, n) for k, n, _, _ in folders[(1, 2)][1]],
                         [("Latitude", "89\u00b0%02d\u2032N" % m) for m in (0, 5, 10, 15)] +
                         [("Longitude", "179\u00b0%02d\u2032W" % m) for m in (30, 25, 20, 15, 10, 5)])
        self.check_kml_cell((1, 2), *folders[(1, 2)], known)

    def test_maps_leave_the_scenery_file_and_the_console_unchanged(self):
        for level in ("0", "1", "3"):
            with self.subTest(level=level):
                plain = self.run_latmesh("-x", "400", "-y", "100", "-d", level, "-o", "plain.asm")
                mapped = self.run_latmesh("-x", "400", "-y", "100", "-d", level, "-o", "mapped.asm",
                                          "--svg", "m.svg", "--kml", "m.kml")
                # Apart from the argument echo of -d 1, which shows the options as given.
                def console(result):
                    return [line for line in result.stdout.splitlines() if not line.startswith("argv[")]
                self.assertEqual((mapped.status, console(mapped)), (plain.status, console(plain)))
                self.assertEqual(self.read("mapped.asm"), self.read("plain.asm"))

    def test_region_draws_every_cell_side_by_side_in_grid_order(self):
        self.run_maps("--cells", "400-402,100-101", "-o", "grid.asm", "--svg", "region.svg", "--kml", "region.kml")
        grid = [(x, y) for y in (100, 101) for x in (400, 401, 402)]
        self.assertEqual(self.files(), sorted(["grid_%d_%d.asm" % c for c in grid] +
                                             ["latmesh.ini", "region.kml", "region.svg"]))
        root, cells = svg_cells(self.read("region.svg"))
        _, folders = kml_cells(self.read("region.kml"))
        self.assertEqual(sorted(cells), sorted(grid))
        self.assertEqual(list(folders), grid)
        for cell in grid:
            with self.subTest(cell=cell):
                planned = scenery_lines(self.read("grid_%d_%d.asm" % cell))
                self.assertEqual(cells[cell][1], planned)
                self.check_kml_cell(cell, *folders[cell], planned)
        # West to east left to right, north to south top to bottom, evenly spaced.
        left = sorted({cells[c][0][0] for c in grid})
        top = sorted({cells[c][0][1] for c in grid})
        self.assertEqual((len(left), len(top)), (3, 2))
        for x, y in grid:
            self.assertEqual(cells[(x, y)][0], (left[x - 400], top[y - 100]))
        self.assertEqual(left[1] - left[0], left[2] - left[1])
        self.assertGreater(left[1] - left[0], 816)  # a cell frame is 816 pixels wide
        self.assertGreater(top[1] - top[0], 816)
        self.assertEqual(root.findtext(SVG + "title"), "latmesh grid lines: cells 400-402, 100-101 (6 cells)")

    @unittest.skipUnless(shutil.which("rsvg-convert"), "no rsvg-convert (Debian librsvg2-bin)")
    def test_rsvg_convert_draws_200_by_2_cells_with_the_lines_of_3_by_2(self):
        colours = {"Latitude": (0x00, 0x72, 0xb2), "Longitude": (0xd5, 0x5e, 0x00)}
        pictures = {}
        for name, region in (("small", "400-402,100-101"), ("large", "400-599,100-101")):
            result = self.run_latmesh("--cells", region, "--where", "--svg", name + ".svg")
            self.assertEqual(result.status, 0, result)
            done = subprocess.run(["rsvg-convert", name + ".svg"], cwd=self.dir, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
            self.assertEqual((done.returncode, done.stderr), (0, b""), name)
            root, cells = svg_cells(self.read(name + ".svg"))
            width, height, pixel = read_png(done.stdout)
            self.assertEqual((width, height), (int(root.get("width")), int(root.get("height"))), name)
            pictures[name] = (root.get("viewBox"), width, height, pixel, cells)
        # The large picture shrinks to 16,384 pixels, its frame stays.
        self.assertEqual([pictures[name][:3] for name in ("small", "large")],
                         [("0 0 2880 2148", 2880, 2148), ("0 0 188848 2148", 16384, 186)])

        def coverage(found, colour):
            """How far `found` lies from white towards `colour`, 0 to 1, in the channel where they differ most."""
            channel = min(range(3), key=lambda i: colour[i])
            return (255 - found[channel]) / (255 - colour[channel])

        def strongest(pixel, x, y, across_x, colour):
            """The largest coverage of `colour` at (x, y) and at the pixels on either side across the line."""
            candidates = [pixel(x + d, y) if across_x else pixel(x, y + d) for d in (-1, 0, 1)]
            return max(coverage(found, colour) for found in candidates)

        for name in ("small", "large"):
            view, width, height, pixel, cells = pictures[name]
            # The viewBox is fitted into the picture as a whole and centred in it.
            view_width, view_height = (int(n) for n in view.split()[2:])
            scale = min(width / view_width, height / view_height)
            offset = ((width - view_width * scale) / 2, (height - view_height * scale) / 2)
            for cell in [(x, y) for y in (100, 101) for x in (400, 401, 402)]:
                (left, top), lines = cells[cell]
                self.assertEqual(cells[cell], pictures["small"][4][cell], (name, cell))

                def shown(vtp, origin, axis):
                    """Where VTP coordinate `vtp` of the cell lies in the picture, in pixels along `axis` (0 or 1)."""
                    return offset[axis] + (origin + (vtp - 4080) / 10) * scale

                for kind in ("Latitude", "Longitude"):
                    own = sorted(vtp for k, _, vtp in lines if k == kind)
                    # Along each line, halfway across the widest gap between the lines across it.
                    across = [4080] + sorted(vtp for k, _, vtp in lines if k != kind) + [12240]
                    gap = max(zip(across, across[1:]), key=lambda pair: pair[1] - pair[0])
                    along = (gap[0] + gap[1]) / 2
                    for vtp in own:
                        if kind == "Latitude":
                            x, y, across_x = int(shown(along, left, 0)), int(shown(vtp, top, 1)), False
                        else:
                            x, y, across_x = int(shown(vtp, left, 0)), int(shown(along, top, 1)), True
                        # A line 1.6 pixels wide covers most of one pixel at least.
                        self.assertGreaterEqual(strongest(pixel, x, y, across_x, colours[kind]), 0.6,
                                                (name, cell, kind, vtp))
                    # Halfway between two lines the cell is white (its index in light grey).
                    for low, high in zip(own, own[1:]):
                        middle = (low + high) / 2
                        if kind == "Latitude":
                            colour = pixel(int(shown(along, left, 0)), int(shown(middle, top, 1)))
                        else:
                            colour = pixel(int(shown(middle, left, 0)), int(shown(along, top, 1)))
                        self.assertGreaterEqual(min(colour), 200, (name, cell, kind, middle, colour))

    def test_where_writes_only_the_maps(self):
        result = self.run_latmesh("-x", "400", "-y", "100", "--where", "--svg", "w.svg", "--kml", "w.kml")
        self.assertEqual(result.status, 0, result)
        self.assertEqual(self.files(), ["latmesh.ini", "w.kml", "w.svg"])
        self.run_maps("-x", "400", "-y", "100", "-o", "grid.asm")
        planned = scenery_lines(self.read("grid.asm"))
        self.assertEqual(svg_cells(self.read("w.svg"))[1][(400, 100)][1], planned)
        self.check_kml_cell((400, 100), *kml_cells(self.read("w.kml"))[1][(400, 100)], planned)

    @unittest.skipUnless(OGRINFO and OGR2OGR, "no ogrinfo and ogr2ogr (Debian gdal-bin)")
    def test_gdal_reads_a_region_overlay_as_one_layer_per_kind_with_the_fields(self):
        result = self.run_latmesh("--cells", "400-409,100-109", "--where", "--kml", "region.kml")
        self.assertEqual(result.status, 0, result)
        _, cells = kml_cells(self.read("region.kml"))
        self.assertEqual(sorted(cells), [(x, y) for x in range(400, 410) for y in range(100, 110)])
        lines = [line for _, cell_lines in cells.values() for line in cell_lines]
        line_fields = {"x": "Integer", "y": "Integer", "kind": "String", "degrees": "Real", "vtp": "Integer",
                       "label": "String", "dms": "String"}
        expected = {
            "latitude lines": (sum(1 for line in lines if line[0] == "Latitude"), line_fields),
            "longitude lines": (sum(1 for line in lines if line[0] == "Longitude"), line_fields),
            "cell outlines": (len(cells), {"x": "Integer", "y": "Integer", "kind": "String"}),
        }
        # GDAL adds the standard KML fields (name, description and others) to ours.
        layers = ogr_layers(self, self.path("region.kml"))
        self.assertEqual({name: (count, {f: t for f, t in fields.items() if f in line_fields})
                          for name, (_, count, fields) in layers.items()}, expected)
        # The values as GDAL reads them: those of one cell's longitude lines, in order.
        status, out, err = gdal([OGRINFO, "-ro", "-q", "-where", "x = 405 AND y = 107", "region.kml",
                                 "longitude lines"], self.dir)
        self.assertEqual((status, err), (0, ""))
        read = re.findall(r"^  (x|y|kind|degrees|vtp|label|dms) \(\w+\) = (.*)$", out, re.M)
        self.assertEqual(read, [(field, fields[field]) for kind, _, _, fields in cells[(405, 107)][1]
                                if kind == "Longitude"
                                for field in ("x", "y", "kind", "degrees", "vtp", "label", "dms")])
        self.assertGreater(len(read), 0)
        # A GeoPackage of three tables, one per layer, without a message.
        self.assertEqual(gdal([OGR2OGR, "-f", "GPKG", "region.gpkg", "region.kml"], self.dir), (0, "", ""))
        self.assertEqual({name: count for name, (_, count, _) in ogr_layers(self, self.path("region.gpkg")).items()},
                         {name: count for name, (count, _) in expected.items()})

    def test_files_that_cannot_be_written_end_the_run(self):
        os.mkdir(self.path("folder"))
        missing = os.path.join("missing", "m.svg")
        cases = [
            (("--svg", "folder"), "Can't open SVG file folder%s\nStop\n" % messages.reason("Is a directory")),
            (("--kml", "folder"), "Can't open KML file folder%s\nStop\n" % messages.reason("Is a directory")),
            (("--svg", missing), "Can't open SVG file %s%s\nStop\n" % (missing, messages.NO_FOLDER)),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assert_run(("-o", "grid.asm") + args, message, harness.FAILED)
                self.assertEqual(os.listdir(self.path("folder")), [])
                self.assertEqual(glob.glob(self.path("~latmesh-*")), [])
                self.assertFalse(os.path.exists(self.path("missing")))

    def test_map_named_like_another_file_of_the_run_is_refused(self):
        cases = [
            (("-o", "grid.asm", "--svg", "grid.asm"), "The SVG file grid.asm is also the output file of this run\n"),
            (("-o", "grid.asm", "--kml", "grid.asm"), "The KML file grid.asm is also the output file of this run\n"),
            (("-o", "grid.asm", "--svg", "m.xml", "--kml", "m.xml"),
             "The KML file m.xml is also the SVG file of this run\n"),
            (("--cells", "400-401,100-100", "-o", "g.asm", "--kml", "g_401_100.asm"),
             "The KML file g_401_100.asm is also the output file of this run\n"),
            (("--where", "--svg", "m.xml", "--kml", "m.xml"), "The KML file m.xml is also the SVG file of this run\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.write("grid.asm", b"old")
                self.assert_run(args, message, harness.FAILED, present=["grid.asm", "latmesh.ini"],
                                kept={"grid.asm": b"old"})
        result = self.run_latmesh("--where", "-o", "grid.asm", "--svg", "grid.asm")
        self.assertEqual(result.status, 0, result)

    def test_a_map_that_cannot_be_written_is_refused_before_any_file(self):
        """What looking at a map tells (read-only, a socket, a block device, a
        link to no file, a folder that is not there) refuses the run before the
        scenery files are written, in a single run and in a region."""
        region = ["--cells", "400-401,100", "-o", "g.asm"]
        single = ["-x", "401", "-y", "100", "-o", "x.asm"]
        end = "Stop\nNo file of the region was replaced\n"

        def read_only(name):
            def make(folder):
                path = os.path.join(folder, name)
                with open(path, "wb") as f:
                    f.write(b"old")
                os.chmod(path, 0o444)
            return make

        def unix_socket(folder):
            bound = socket.socket(socket.AF_UNIX)
            self.addCleanup(bound.close)
            bound.bind(os.path.join(folder, "m.sock"))

        def block_device(folder):
            # A block device of a number no driver has, so that nothing could be written to it.
            if not ROOT or re.search(r"^\s*240 ", open("/proc/devices").read().split("Block devices:")[1], re.M):
                self.skipTest("needs root, and a free block device number")
            os.mknod(os.path.join(folder, "disk"), stat.S_IFBLK | 0o600, os.makedev(240, 0))

        cases = [
            ("a read-only map of a single run", read_only("ro.asm"), single + ["--svg", "ro.asm"],
             "Can't write SVG file ro.asm: the file is read-only\nStop\n"),
            ("a read-only map of a region", read_only("ro.kml"), region + ["--kml", "ro.kml"],
             "Can't write KML file ro.kml: the file is read-only\n" + end),
            ("a map in a folder that is not there", lambda folder: None, region + ["--svg", "missing/m.svg"],
             "Can't open SVG file missing/m.svg%s\n" % messages.NO_FOLDER + end),
        ]
        if not harness.WINDOWS:
            cases += [
                ("a map that is a socket", unix_socket, region + ["--svg", "m.sock"],
                 "Can't write SVG file m.sock: it is a socket\n" + end),
                ("a map that is a link to no file", lambda folder: os.symlink("gone/m.svg", os.path.join(folder, "m.svg")),
                 single + ["--svg", "m.svg"], "Can't write SVG file m.svg: the symbolic link points to no file\nStop\n"),
                ("a map that is a block device", block_device, region + ["--kml", "disk"],
                 "Can't write KML file disk: it is a block device\n" + end),
            ]
        for index, (name, setup, args, message) in enumerate(cases):
            with self.subTest(case=name):
                folder = self.path("case%d" % index)
                os.mkdir(folder)
                with open(os.path.join(folder, "latmesh.ini"), "wb"):
                    pass
                setup(folder)
                before = sorted(os.listdir(folder))
                result = harness.run(args, folder)
                self.assertEqual((result.stdout, result.status), (message, harness.FAILED), result)
                self.assertEqual(sorted(os.listdir(folder)), before)

    def test_a_map_name_of_259_characters_is_taken_and_one_of_260_refused(self):
        os.mkdir(self.path("maps"))
        for option, extension in (("--svg", ".svg"), ("--kml", ".kml"), ("--geojson", ".json")):
            longest = "maps/" + "m" * (259 - 5 - len(extension)) + extension
            too_long = "maps/" + "m" * (260 - 5 - len(extension)) + extension
            with self.subTest(option=option, length=260):
                self.assert_run(["-o", "grid.asm", option, too_long],
                                "%s %s : The file name is longer than 259 characters\n" % (option, too_long),
                                harness.FAILED, present=["latmesh.ini", "maps"])
            # Windows takes paths of fewer than 260 characters, the current folder's included.
            if harness.WINDOWS:
                continue
            with self.subTest(option=option, length=259):
                self.assert_run(["-o", "grid.asm", option, longest], "", 0,
                                present=["grid.asm", "latmesh.ini", "maps", longest])
                os.remove(self.path(longest))
                os.remove(self.path("grid.asm"))

    def test_option_without_a_file_name_is_refused(self):
        for option in ("--svg", "--kml", "--svg=", "--kml="):
            with self.subTest(option=option):
                result = self.run_latmesh("-o", "grid.asm", option)
                self.assertEqual(result.status, harness.FAILED, result)
                self.assertIn(option.rstrip("="), result.stdout)
                self.assertEqual(self.files(), ["latmesh.ini"])


if __name__ == "__main__":
    harness.main()
