"""The SVG picture (--svg) and the KML overlay (--kml) of a run's grid lines.

Both are read as XML and held against the scenery file of the same run,
written at -d 1 so that every record is preceded by a comment with its
number, kind and degree text: each planned line must be drawn once, at its
VTP coordinate in the picture and at its value between the cell's edges in
the overlay, named with its degree text.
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

SVG = "{http://www.w3.org/2000/svg}"
KML = "{http://www.opengis.net/kml/2.2}"
EXACT = 1e-9  # degrees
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
    """{(x, y): (outline points, [(kind, name, points)])} from the overlay, in document order."""
    root = ElementTree.fromstring(data)
    assert root.tag == KML + "kml", root.tag
    [document] = root.findall(KML + "Document")
    cells = {}
    for folder in document.findall(KML + "Folder"):
        x, y = (int(n) for n in folder.findtext(KML + "name").split("cell ")[1].split(", "))
        outline = None
        lines = []
        for placemark in folder.findall(KML + "Placemark"):
            style = placemark.findtext(KML + "styleUrl")
            coordinates = points(placemark.find(KML + "LineString").findtext(KML + "coordinates"))
            if style == "#outline":
                assert outline is None
                outline = coordinates
            else:
                kind = {"#latitude": "Latitude", "#longitude": "Longitude"}[style]
                lines.append((kind, placemark.findtext(KML + "name"), coordinates))
        cells[(x, y)] = (outline, lines)
    return document, cells


class MapsTest(harness.ScratchTestCase):
    def setUp(self):
        super().setUp()
        # No settings file beside the program is read.
        self.write("latmesh.ini", b"")

    def assertNear(self, actual, expected, what):
        self.assertLessEqual(abs(actual - expected), EXACT, "%s: %r, not %r" % (what, actual, expected))

    def check_kml_cell(self, cell, outline, lines, planned):
        """The overlay of `cell` against the planned (kind, text, vtp) lines of its scenery file."""
        west, east, north, south = edges(*cell)
        self.assertEqual([(k, t) for k, t, _ in planned], [(k, n) for k, n, _ in lines])
        for kind, name, line in lines:
            value = degrees(name)
            if kind == "Latitude":
                # Along the parallel from the west edge to the east edge, eastwards.
                self.assertGreaterEqual(len(line), 2)
                for lon, lat in line:
                    self.assertNear(lat, value, name)
                self.assertNear(line[0][0], west, name + " west end")
                self.assertNear(line[-1][0], east, name + " east end")
                self.assertEqual([p[0] for p in line], sorted(p[0] for p in line))
            else:
                self.assertEqual(len(line), 2, name)
                self.assertNear(line[0][0], value, name)
                self.assertNear(line[1][0], value, name)
                self.assertNear(line[0][1], south, name + " south end")
                self.assertNear(line[1][1], north, name + " north end")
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
        self.assertEqual([(k, n) for k, n, _ in folders[(1, 2)][1]], [(k, t) for k, t, _ in known])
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

    def test_files_that_cannot_be_written_end_the_run(self):
        os.mkdir(self.path("folder"))
        missing = os.path.join("missing", "m.svg")
        cases = [
            (("--svg", "folder"), "Can't open SVG file folder\nStop\n"),
            (("--kml", "folder"), "Can't open KML file folder\nStop\n"),
            (("--svg", missing), "Can't open SVG file %s\nStop\n" % missing),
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
             "Can't open SVG file missing/m.svg\n" + end),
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
