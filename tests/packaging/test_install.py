"""`cmake --install`: the program, its manual page, which documents every
option of the help text, every settings key and the exit statuses, its bash
completion and its copyright file."""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

CMAKE = os.environ.get("LATMESH_CMAKE", "")
BUILD_DIR = os.environ.get("LATMESH_BUILD_DIR", "")
VERSION = os.environ.get("LATMESH_VERSION", "")

# The long options, as --help lists them after the help text of -h.
LONG_OPTION_LINE = re.compile(r"^\t--([a-z0-9-]+)[ \t]", re.M)

# With the key that only the POSIX build reads: Wine, for a Windows compiler.
KEYS = harness.SETTINGS_KEYS + ["wine"]


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="latmesh-install-")
        subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", cls.prefix], check=True,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        with gzip.open(os.path.join(cls.prefix, "share", "man", "man1", "latmesh.1.gz"), "rt",
                       encoding="latin-1") as f:
            cls.page = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def section(self, name):
        """The text of the manual's section `name`, up to the next one."""
        match = re.search(r"^\.SH %s\n(.*?)(?=^\.SH |\Z)" % re.escape(name), self.page, re.M | re.S)
        self.assertIsNotNone(match, name)
        return match.group(1)

    def test_installs_the_program_the_manual_page_the_completion_and_the_copyright(self):
        found = sorted(os.path.relpath(os.path.join(root, name), self.prefix)
                       for root, _, names in os.walk(self.prefix) for name in names)
        self.assertEqual(found, ["bin/latmesh", "share/bash-completion/completions/latmesh",
                                 "share/doc/latmesh/copyright", "share/man/man1/latmesh.1.gz"])
        # The licence goes with every copy of the program.
        with open(os.path.join(self.prefix, "share", "doc", "latmesh", "copyright"), "rb") as installed, \
                open(os.path.join(BUILD_DIR, "packaging", "copyright"), "rb") as built:
            self.assertEqual(installed.read(), built.read())
        result = harness.run(["-v"], self.prefix, program=os.path.join(self.prefix, "bin", "latmesh"))
        self.assertEqual(result.status, 0)
        self.assertEqual(result.stdout.split("\n")[0], "Latmesh version %s" % VERSION)

    def test_title_names_the_version(self):
        self.assertTrue(self.page.startswith('.TH LATMESH 1 "" "latmesh %s" ' % VERSION), self.page[:80])

    def test_every_option_of_the_help_text_is_documented(self):
        with tempfile.TemporaryDirectory() as scratch:
            # No settings file beside the program is read.
            open(os.path.join(scratch, "latmesh.ini"), "wb").close()
            result = harness.run(["-h"], scratch)
        letters = re.findall(r"^\t-(\w) ", result.stdout, re.M)
        self.assertEqual(len(letters), 12, result.stdout)
        options = self.section("OPTIONS")
        for letter in letters:
            with self.subTest(option=letter):
                self.assertRegex(options, re.compile(r"^\.TP\n\.BI? \\-%s\b" % letter, re.M))
                self.assertRegex(self.section("SYNOPSIS"), r"\\-%s\b" % letter)

    def test_every_long_option_is_documented(self):
        options = self.section("OPTIONS")
        result = harness.run(["--help"], self.prefix, program=os.path.join(self.prefix, "bin", "latmesh"))
        names = LONG_OPTION_LINE.findall(result.stdout)
        self.assertLessEqual({"at", "cells", "area", "force", "where", "svg", "kml", "help", "version"}, set(names))
        for name in names:
            with self.subTest(option=name):
                self.assertRegex(options, re.compile(r"^\.TP\n\.BI? \\-\\-%s\b" % name, re.M))
                with tempfile.TemporaryDirectory() as scratch:
                    open(os.path.join(scratch, "latmesh.ini"), "wb").close()
                    result = harness.run(["--" + name], scratch)
                self.assertNotIn("Unknown argument", result.stdout)

    def test_every_settings_key_is_documented(self):
        keys = self.section("SETTINGS FILE")
        for key in KEYS:
            with self.subTest(key=key):
                self.assertRegex(keys, re.compile(r"^\.TP\n\.B %s\n" % key, re.M))

    def test_exit_statuses(self):
        self.assertEqual(re.findall(r"^\.TP\n\.B (\d+)\n", self.section("EXIT STATUS"), re.M), ["0", "255"])

    def test_environment_names_every_variable_the_program_reads(self):
        self.assertEqual(re.findall(r"^\.TP\n\.B (\S+)\n", self.section("ENVIRONMENT"), re.M),
                         ["XDG_CONFIG_HOME", "HOME", "TMPDIR", "PATH"])

    def test_see_also(self):
        self.assertEqual(self.section("SEE ALSO"), ".BR wine (1),\n.BR ogr2ogr (1),\n.BR ogrinfo (1)\n")

    def test_examples_run(self):
        # Each command of the examples, in order, in a scratch folder with an
        # empty settings file; those that need a compiler stop at -b and -c.
        commands = [line[3:].replace("\\-", "-").split()
                    for block in re.findall(r"^\.RS\n(.*?)^\.RE\n", self.section("EXAMPLES"), re.M | re.S)
                    for line in block.splitlines() if line.startswith(".B ")]
        self.assertIn(["latmesh", "--at", "47.4609375,8.55", "--where"], commands)
        runnable = [words for words in commands if not {"-b", "-c"} & set(words)]
        for option in ("--at", "--area", "--cells", "--svg", "--kml", "--geojson"):
            self.assertTrue(any(option in words for words in runnable), option)
        folder = tempfile.mkdtemp(prefix="latmesh-examples-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        open(os.path.join(folder, "latmesh.ini"), "wb").close()
        with open(os.path.join(folder, "cell.txt"), "w") as f:
            f.write("Gridcell 400, 100\n")
        for words in runnable:
            with self.subTest(command=" ".join(words)):
                if words[0] == "latmesh":
                    result = harness.run(words[1:], folder)
                    self.assertEqual(result.status, 0, result)
                elif words[0] == "ogr2ogr" and not shutil.which("ogr2ogr"):
                    continue
                else:
                    done = subprocess.run(words, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                    self.assertEqual(done.returncode, 0, done.stdout)
        # What the examples say they write.
        for name in ("cell_400_100.asm", "cell_409_104.asm", "map.svg", "map.kml", "alps/cell_395_118.asm",
                     "alps.json"):
            self.assertTrue(os.path.isfile(os.path.join(folder, name)), name)

    @unittest.skipUnless(shutil.which("groff"), "groff is not installed")
    def test_formats_without_warnings(self):
        done = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z"], input=self.page.encode("latin-1"),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual((done.returncode, done.stderr), (0, b""))


if __name__ == "__main__":
    harness.main()
