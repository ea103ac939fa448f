"""The Windows ZIP that cpack makes: latmesh.exe, a sample latmesh.ini that
names every key and a README for Windows users, all text with CR LF."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

CPACK = os.environ.get("LATMESH_CPACK", "")
BUILD_DIR = os.environ.get("LATMESH_BUILD_DIR", "")
VERSION = os.environ.get("LATMESH_VERSION", "")

KEYS = harness.SETTINGS_KEYS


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

    def test_holds_the_program_the_settings_and_the_readme(self):
        self.assertEqual(sorted(self.members), [self.top + "/" + name
                                                for name in ("README.txt", "latmesh.exe", "latmesh.ini")])
        with open(harness.PROGRAM, "rb") as f:
            self.assertEqual(self.member("latmesh.exe"), f.read())

    def test_text_files_end_every_line_with_cr_lf(self):
        for name in ("README.txt", "latmesh.ini"):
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
        for word in ("TDFMacros.inc", "TDFHeaders.inc", "LatMesh.inc", "BGLC.EXE", "latmesh.ini", "-b "):
            with self.subTest(word=word):
                self.assertIn(word, text)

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
