"""The scenery source file of whole runs, byte for byte."""

import os
import shutil

import harness
import messages

HEADER_AFTER_BANNERS = """
; The following two files (by Quillmot) must be in the same folder as BGLC.EXE for successful compilation
include TDFMacros.inc
include TDFHeaders.inc

; The following file must be in the same folder as BGLC.EXE for successful compilation
include LatMesh.inc

; BGL-Fileheader
GridCellDefine\t{x}, {y}

; pure VTP data

"""

VTP_START = """  VTPDataArea 1, 1, 0, 0
    VTPLayer {layer}, 1
    VTPNumTexturesInLayer 1, 0

    VTPTextureId {texture}, 0
    VTPPolyCount {polys}, 0

"""

TRAILER = """; BGL File end, default Texture data definitions etc.
LatmeshEnd\t{x}, {y}

"""


def record(kind, vtp):
    """One wide-line record; a latitude line carries `vtp` in the third field."""
    def point(along, flag):
        fields = (along, flag, str(vtp)) if kind == "Latitude" else (str(vtp), flag, along)
        return "        VTPWidePoint  %s, %s, %s, 0\n" % fields
    return ("      VTPPolyMethod2 6, 1, 0\n" + point("4080", "1") + "        VTPWidePointWidth 1\n" +
            point("4080", "1") + "        VTPWidePointWidth 30\n" + point("4090", "0") +
            point("12230", "0") + point("12240", "0") + point("12240", "1") +
            "        VTPWidePointWidth 0\n\n")


# Cell 1, 2 at step 5: every line with its degree text, "%3.3f" value and VTP coordinate.
CELL_1_2 = [
    ("Latitude", 1, "89:0:0.0000", "89.000", 10970),
    ("Latitude", 2, "89:5:0.0000", "89.083", 9036),
    ("Latitude", 3, "89:10:0.0000", "89.167", 7102),
    ("Latitude", 4, "89:15:0.0000", "89.250", 5168),
    ("Longitude", 1, "-179:30:0.0000", "-179.500", 4624),
    ("Longitude", 2, "-179:25:0.0000", "-179.417", 6074),
    ("Longitude", 3, "-179:20:0.0000", "-179.333", 7525),
    ("Longitude", 4, "-179:15:0.0000", "-179.250", 8976),
    ("Longitude", 5, "-179:10:0.0000", "-179.167", 10426),
    ("Longitude", 6, "-179:5:0.0000", "-179.083", 11877),
]


def expected_source(x, y, lines, debug=0, step=5, layer=32, texture=0):
    """The text of the file after its two banner lines, with LF line ends."""
    text = HEADER_AFTER_BANNERS.format(x=x, y=y)
    if debug > 0:
        text += "; Stepwidth 0:%d\n; Number of Lines %d\n\n" % (step, len(lines))
    text += VTP_START.format(layer=layer, texture=texture, polys=len(lines))
    for kind, number, degrees, _, vtp in lines:
        if debug > 0:
            text += "; %d) %s : %s\n" % (number, kind, degrees)
        text += record(kind, vtp)
    return text + TRAILER.format(x=x, y=y)


def console_lines(lines):
    return "".join("%d) %s : %s, %s - VTP : %d\n" % (number, kind, degrees, value, vtp)
                   for kind, number, degrees, value, vtp in lines)


class GridSourceTest(harness.ScratchTestCase):
    def setUp(self):
        super().setUp()
        # No settings file beside the program is read.
        self.write("latmesh.ini", b"")

    def split_banners(self, data):
        """Checks the two banner lines and returns the rest of the file as text."""
        banner1, banner2, rest = data.split(b"\r\n", 2)
        for banner in (banner1, banner2):
            self.assertTrue(banner.startswith(b"; ###") and banner.endswith(b"###"), banner)
        self.assertEqual(len(banner1), len(banner2))
        self.assertIn(harness.MAINTAINER_MAIL.encode(), banner2)
        self.assertNotIn(b"\n", rest.replace(b"\r\n", b""))
        return rest

    def test_no_settings_and_no_options_write_dot_asm_for_cell_0_0(self):
        # A copy of the program with no settings file beside it, run where there is none either.
        os.mkdir(self.path("bin"))
        os.mkdir(self.path("work"))
        program = self.path("bin", os.path.basename(harness.PROGRAM))
        shutil.copy2(harness.PROGRAM, program)
        result = harness.run([], self.path("work"), program=program)
        self.assertEqual((result.status, result.stdout), (0, ""))
        self.assertEqual(sorted(os.listdir(self.path("work"))), [".asm"])
        self.assertEqual(os.listdir(self.path("bin")), [os.path.basename(program)])
        data = self.read("work/.asm")
        self.assertEqual(data.count(b"\r\n"), 15 + 7 + 10 * 11 + 3)
        self.assertIn(b"GridCellDefine\t0, 0\r\n", data)
        self.assertIn(b"    VTPPolyCount 10, 0\r\n", data)
        self.assertTrue(data.endswith(b"LatmeshEnd\t0, 0\r\n\r\n"))

    def test_cell_1_2_matches_the_worked_example(self):
        result = self.run_latmesh("-x", "1", "-y", "2", "-o", "grid.asm")
        self.assertEqual((result.status, result.stdout), (0, ""))
        data = self.read("grid.asm")
        self.assertEqual(data.count(b"\r\n"), 135)
        self.assertEqual(self.split_banners(data), harness.crlf(expected_source(1, 2, CELL_1_2)))

    def test_debug_1_adds_run_information_comments_and_console_lines(self):
        for level in ("1", "2"):
            with self.subTest(level=level):
                result = self.run_latmesh("-x", "1", "-y", "2", "-o", "grid.asm", "-d", level)
                self.assertEqual(result.status, 0)
                data = self.read("grid.asm")
                self.assertEqual(data.count(b"\r\n"), 135 + 13)
                self.assertEqual(self.split_banners(data), harness.crlf(expected_source(1, 2, CELL_1_2, debug=1)))
                self.assertIn(console_lines(CELL_1_2), result.stdout)

    def test_debug_1_console_lines_for_cell_400_100(self):
        result = self.run_latmesh("-x", "400", "-y", "100", "-o", "grid.asm", "-d1")
        self.assertEqual(result.status, 0)
        lines = result.stdout.splitlines()
        self.assertIn("1) Latitude : 54:30:0.0000, 54.500 - VTP : 12058", lines)
        self.assertIn("1) Longitude : 7:30:0.0000, 7.500 - VTP : 4080", lines)
        data = self.read("grid.asm")
        self.assertIn(b"; pure VTP data\r\n\r\n; Stepwidth 0:5\r\n; Number of Lines 11\r\n\r\n  VTPDataArea", data)
        self.assertIn(b"; 1) Latitude : 54:30:0.0000\r\n      VTPPolyMethod2 6, 1, 0\r\n", data)

    def test_debug_console_shows_degree_text_of_drifted_values(self):
        cases = [
            (("-x", "0", "-y", "0"), "5) Latitude : 90:0:0.0000, 90.000 - VTP : 4080"),
            (("-x", "383", "-y", "255"), "6) Longitude : -0:0:0.0000, 0.000 - VTP : 12239"),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                result = self.run_latmesh(*args, "-o", "grid.asm", "-d", "1")
                self.assertEqual(result.status, 0)
                self.assertIn(line, result.stdout.splitlines())

    def test_traces_at_debug_2_and_3_come_in_order(self):
        result = self.run_latmesh("-x", "1", "-y", "2", "-o", "grid.asm", "-d", "3")
        self.assertEqual(result.status, 0)
        out = result.stdout
        expected_order = [
            "Coord: -179.53125000 - CellX: 1\n",
            "Coord: -179.06250000 - CellX: 2\n",
            "Coord: 89.29687500 - CellY: 2\n",
            "Coord: 88.94531250 - CellY: 3\n",
            "[getDoubleFromString] 0:5 -> 0.08333333\n",
            "[writeVTPStart] Layerid: 32 ; TextureID: 0\n",
            "Lat-String: 89:0:0.0000\n1) Latitude : 89:0:0.0000, 89.000 - VTP : 10970\n",
            "Long-String: -179:5:0.0000\n6) Longitude : -179:5:0.0000, -179.083 - VTP : 11877\n",
        ]
        positions = [out.find(piece) for piece in expected_order]
        self.assertNotIn(-1, positions, out)
        self.assertEqual(positions, sorted(positions), out)

    def test_output_file_that_cannot_be_opened(self):
        result = self.run_latmesh("-o", self.path("no-such-dir", "grid.asm"))
        self.assertEqual(result.status, harness.FAILED)
        self.assertEqual(result.stdout, "Can't open output file %s%s\nStop\n" % (self.path("no-such-dir", "grid.asm"),
                                                                                 messages.NO_FOLDER))
        self.assertEqual(self.files(), ["latmesh.ini"])


if __name__ == "__main__":
    harness.main()
