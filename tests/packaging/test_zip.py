"""The Windows ZIP that cpack makes: latmesh.exe stripped, a sample
latmesh.ini that names every key, a README for Windows users, which lists
the ZIP's files and names no other, and the licence, all text with CR LF."""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import packages  # noqa: E402

CPACK = os.environ.get("LATMESH_CPACK", "")
BUILD_DIR = os.environ.get("LATMESH_BUILD_DIR", "")
SOURCE_DIR = os.environ.get("LATMESH_SOURCE_DIR", "")
VERSION = os.environ.get("LATMESH_VERSION", "")
STRIP = os.environ.get("LATMESH_STRIP", "")
YEAR = os.environ.get("LATMESH_YEAR", "")

KEYS = harness.SETTINGS_KEYS


def pe_header(data):
    """(time stamp, number of symbols, section names) from the COFF header
    of a Windows program's bytes; a long section name ("/4") is read from
    the string table after the symbols."""
    offset = struct.unpack_from("<I", data, 0x3C)[0]
    if data[offset:offset + 4] != b"PE\0\0":
        raise AssertionError("not a PE program")
    _, sections, stamp, symbols_at, symbols, optional_size, _ = struct.unpack_from("<HHIIIHH", data, offset + 4)
    table = offset + 24 + optional_size
    strings = symbols_at + 18 * symbols
    names = []
    for i in range(sections):
        name = data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0")
        if name.startswith(b"/"):
            start = strings + int(name[1:])
            name = data[start:data.index(b"\0", start)]
        names.append(name.decode("ascii"))
    return stamp, symbols, names


class ZipTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="latmesh-zip-")
        subprocess.run([CPACK, "-G", "ZIP", "-B", cls.work, "--config",
                        os.path.join(BUILD_DIR, "CPackConfig.cmake")],
                       check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        cls.top = "latmesh-%s-win32" % VERSION
        cls.zip = os.path.join(cls.work, cls.top + ".zip")
        with zipfile.ZipFile(cls.zip) as z:
            cls.members = {info.filename: z.read(info) for info in z.infolist() if not info.is_dir()}
            z.extractall(os.path.join(cls.work, "unpacked"))
        cls.folder = os.path.join(cls.work, "unpacked", cls.top)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def member(self, name):
        return self.members[self.top + "/" + name]

    def test_holds_the_program_the_settings_the_readme_and_the_licence(self):
        with zipfile.ZipFile(self.zip) as z:
            names = [info.filename for info in z.infolist()]
        self.assertEqual(names, [self.top + "/" + name
                                 for name in ("LICENSE.txt", "README.txt", "cell.txt", "latmesh.exe",
                                              "latmesh.ini")])

    def test_program_is_the_built_one_stripped(self):
        with open(harness.PROGRAM, "rb") as f:
            built = f.read()
        packed = self.member("latmesh.exe")
        stamp, symbols, sections = pe_header(packed)
        # No symbols and no debugging information; the header's time is the package's.
        self.assertEqual(symbols, 0)
        self.assertEqual([name for name in sections if name.startswith(".debug")], [])
        self.assertIn(".text", sections)
        self.assertIn(".eh_frame", sections)
        epoch = packages.default_epoch(SOURCE_DIR, YEAR)
        self.assertEqual(stamp, epoch)
        self.assertGreater(pe_header(built)[1], 0, "the built program has no symbols to strip")
        self.assertLess(len(packed), len(built) * 3 // 4)
        # Byte for byte the built program after the toolchain's strip.
        copy = os.path.join(self.work, "stripped.exe")
        shutil.copyfile(harness.PROGRAM, copy)
        subprocess.run([STRIP, copy], check=True, env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)))
        with open(copy, "rb") as f:
            self.assertEqual(packed, f.read())

    def test_licence_is_the_one_of_the_source(self):
        with open(os.path.join(SOURCE_DIR, "LICENSE"), "rb") as f:
            licence = f.read()
        self.assertTrue(licence.startswith(b"MIT License\n\nCopyright (c) "))
        self.assertEqual(self.member("LICENSE.txt"), licence.replace(b"\n", b"\r\n"))

    def test_text_files_end_every_line_with_cr_lf(self):
        for name in ("LICENSE.txt", "README.txt", "cell.txt", "latmesh.ini"):
            with self.subTest(file=name):
                data = self.member(name)
                self.assertTrue(data.endswith(b"\r\n"))
                self.assertEqual(data.count(b"\n"), data.count(b"\r\n"))
                self.assertEqual(data.count(b"\r"), data.count(b"\r\n"))
                self.assertNotRegex(data, rb"@[A-Z_]+@", "a value left unfilled")

    def test_sample_settings_name_every_key_once_in_the_section(self):
        lines = self.member("latmesh.ini").decode("latin-1").split("\r\n")
        settings = [line for line in lines if line and not line.startswith(";")]
        self.assertEqual(settings[0], "[latmesh]")
        self.assertEqual([line.partition("=")[0] for line in settings[1:]], KEYS)

    def test_readme_names_the_macro_files_and_where_they_go(self):
        text = self.member("README.txt").decode("latin-1")
        for word in ("TDFMacros.inc", "TDFHeaders.inc", "LatMesh.inc", "BGLC.EXE", "latmesh.ini", "-b ",
                     "LICENSE.txt"):
            with self.subTest(word=word):
                self.assertIn(word, text)

    def test_readme_lists_the_files_of_the_zip_and_no_other(self):
        # The ZIP carries README.txt, not the README of the source, whose
        # docs/ files it does not hold: what README.txt lists is there.
        text = self.member("README.txt").decode("latin-1").replace("\r\n", "\n")
        table = text.partition("\nThe files\n---------\n\n")[2].partition("\n\n")[0]
        listed = re.findall(r"^  (\S+)   ", table, re.M)
        self.assertEqual(sorted(listed), sorted(name.partition("/")[2] for name in self.members))
        self.assertEqual(re.findall(r"[\w./-]+\.md\b|\bdocs/", text), [])

    def test_readme_names_the_oldest_windows_it_runs_on(self):
        text = self.member("README.txt").decode("latin-1").replace("\r\n", "\n")
        self.assertIn("latmesh runs on Windows Vista or later, 32-bit or 64-bit: it calls\nGetTickCount64,", text)
        # Which is so: the newest function the program imports from the system is Vista's.
        objdump = shutil.which("i686-w64-mingw32-objdump")
        if objdump is None:
            self.skipTest("no i686-w64-mingw32-objdump to read the import table")
        copy = os.path.join(self.work, "imports.exe")
        with open(copy, "wb") as f:
            f.write(self.member("latmesh.exe"))
        imports = subprocess.run([objdump, "-p", copy], check=True, stdout=subprocess.PIPE).stdout.decode()
        self.assertRegex(imports, r"\s\d+\s+GetTickCount64\n")

    def test_sample_input_file_names_the_cell_it_says(self):
        # "latmesh cell.txt" writes cell.asm, the grid of cell 400, 100.
        self.assertTrue(self.member("cell.txt").startswith(b"Gridcell 400, 100\r\n"))
        cell = self.run_unpacked("-x", "400", "-y", "100", "-o", "grid.asm")
        result = harness.run(["cell.txt"], self.folder, program=os.path.join(self.folder, "latmesh.exe"))
        self.assertEqual((result.status, result.stdout), (0, ""), result)
        with open(os.path.join(self.folder, "cell.asm"), "rb") as f:
            self.assertEqual(f.read(), cell)
        os.remove(os.path.join(self.folder, "cell.asm"))

    def run_unpacked(self, *args):
        result = harness.run(list(args), self.folder, program=os.path.join(self.folder, "latmesh.exe"))
        self.assertEqual((result.status, result.stdout), (0, ""), result)
        with open(os.path.join(self.folder, "grid.asm"), "rb") as f:
            data = f.read()
        os.remove(os.path.join(self.folder, "grid.asm"))
        return data

    def test_sample_settings_are_the_defaults_and_are_read(self):
        ini = os.path.join(self.folder, "latmesh.ini")
        sample = self.member("latmesh.ini")
        with_sample = self.run_unpacked("-o", "grid.asm")
        os.rename(ini, ini + ".off")
        try:
            self.assertEqual(with_sample, self.run_unpacked("-o", "grid.asm"))
            cell_400_100 = self.run_unpacked("-x", "400", "-y", "100", "-o", "grid.asm")
        finally:
            os.rename(ini + ".off", ini)
        # An edit of the sample counts: its cell is then the one drawn.
        with open(ini, "wb") as f:
            f.write(sample.replace(b"\r\ncellx=0\r\ncelly=0\r\n", b"\r\ncellx=400\r\ncelly=100\r\n"))
        try:
            self.assertEqual(self.run_unpacked("-o", "grid.asm"), cell_400_100)
        finally:
            with open(ini, "wb") as f:
                f.write(sample)
        self.assertNotEqual(with_sample, cell_400_100)


if __name__ == "__main__":
    harness.main()
