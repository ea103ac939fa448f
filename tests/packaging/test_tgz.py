"""The portable Linux archive that `cpack -G TGZ` makes of the release
build: latmesh-<version>-linux-<processor>.tar.gz, whose one folder holds
the static program, stripped, the manual page, the bash completion, the
copyright file, the README with the users' files of docs/ beside it, each
link of theirs finding its file there, and the licence, owned by root, every
time stamp the package's; the program needs no shared library and no name
service, and writes what the built program writes."""

import gzip
import hashlib
import os
import platform
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import packages  # noqa: E402

CPACK = os.environ.get("LATMESH_CPACK", "")
BUILD_DIR = os.environ.get("LATMESH_BUILD_DIR", "")
SOURCE_DIR = os.environ.get("LATMESH_SOURCE_DIR", "")
VERSION = os.environ.get("LATMESH_VERSION", "")
YEAR = os.environ.get("LATMESH_YEAR", "")
STATIC = os.environ.get("LATMESH_STATIC_PROGRAM", "") in ("1", "ON", "TRUE", "true")
USERS_DOCS = packages.USERS_DOCS


def output(*command):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout.decode()


@unittest.skipUnless(STATIC, "the portable archive is of a build with the static program (the release preset)")
class PortableArchiveTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="latmesh-tgz-")
        cls.archive = packages.cpack(CPACK, BUILD_DIR, os.path.join(cls.work, "made"), generator="TGZ")
        cls.top = "latmesh-%s-linux-%s" % (VERSION, platform.machine().lower())
        cls.root = os.path.join(cls.work, "root")
        with tarfile.open(cls.archive) as archive:
            archive.extractall(cls.root)
        cls.program = os.path.join(cls.root, cls.top, "bin", "latmesh")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def read(self, name):
        with open(os.path.join(self.root, self.top, name), "rb") as f:
            return f.read()

    def test_name_entries_owners_modes_and_times(self):
        self.assertEqual(os.path.basename(self.archive), self.top + ".tar.gz")
        with open(self.archive, "rb") as f:
            entries = packages.tar_entries(f.read())
        folder, text, program = ("0o755", 0, 0, "root", "root"), ("0o644", 0, 0, "root", "root"), \
            ("0o755", 0, 0, "root", "root")
        names = [
            ("LICENSE", text), ("README.md", text), ("bin", folder), ("bin/latmesh", program), ("docs", folder),
        ] + [("docs/" + name, text) for name in USERS_DOCS] + [
            ("share", folder), ("share/bash-completion", folder), ("share/bash-completion/completions", folder),
            ("share/bash-completion/completions/latmesh", text), ("share/doc", folder),
            ("share/doc/latmesh", folder), ("share/doc/latmesh/copyright", text), ("share/man", folder),
            ("share/man/man1", folder), ("share/man/man1/latmesh.1.gz", text),
        ]
        self.assertEqual([(name, mode, uid, gid, uname, gname) for name, _, mode, uid, gid, uname, gname, _ in entries],
                         [(self.top + "/" + name,) + what for name, what in names])
        self.assertEqual(set(entry[1] for entry in entries), {packages.default_epoch(SOURCE_DIR, YEAR)})
        # As gzip -9n writes it: no name and no time in the header, made on Unix.
        with open(self.archive, "rb") as f:
            self.assertEqual(f.read(10), b"\x1f\x8b\x08\0\0\0\0\0\x02\x03")

    def test_texts_are_those_of_the_source_and_the_build(self):
        texts = [("README.md", os.path.join(SOURCE_DIR, "README.md")), ("LICENSE", os.path.join(SOURCE_DIR, "LICENSE")),
                 ("share/bash-completion/completions/latmesh",
                  os.path.join(SOURCE_DIR, "packaging", "latmesh.bash-completion")),
                 ("share/doc/latmesh/copyright", os.path.join(BUILD_DIR, "packaging", "copyright"))]
        texts += [("docs/" + name, os.path.join(SOURCE_DIR, "docs", name)) for name in USERS_DOCS]
        for name, source in texts:
            with self.subTest(name=name), open(source, "rb") as f:
                self.assertEqual(self.read(name), f.read())
        with open(os.path.join(BUILD_DIR, "packaging", "latmesh.1"), "rb") as f:
            self.assertEqual(gzip.decompress(self.read("share/man/man1/latmesh.1.gz")), f.read())

    def test_every_link_of_the_readme_and_its_documents_finds_its_file(self):
        top = os.path.join(self.root, self.top)
        documents = packages.markdown_documents(top)
        self.assertEqual(documents, ["README.md"] + ["docs/" + name for name in USERS_DOCS if name.endswith(".md")])
        self.assertEqual(packages.broken_links(top, documents), [])

    def test_program_is_static_and_stripped(self):
        headers = output("readelf", "-l", "-W", self.program)
        self.assertNotIn("INTERP", headers)
        self.assertIn("There is no dynamic section in this file.", output("readelf", "-d", "-W", self.program))
        sections = re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", output("readelf", "-S", "-W", self.program), re.M)
        self.assertIn(".text", sections)
        for unneeded in (".symtab", ".comment", ".note"):
            self.assertNotIn(unneeded, sections)

    def test_program_without_home_writes_what_the_built_one_writes(self):
        arguments = ["-x", "400", "-y", "100", "-s", "1", "-o", "grid.asm"]
        with tempfile.TemporaryDirectory() as portable, tempfile.TemporaryDirectory() as built:
            for folder in (portable, built):
                open(os.path.join(folder, "latmesh.ini"), "wb").close()
            # Nothing of the environment but PATH: no HOME, no user's settings file.
            done = subprocess.run([self.program] + arguments, cwd=portable, env={"PATH": "/usr/bin:/bin"},
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            self.assertEqual((done.returncode, done.stdout), (0, b""))
            self.assertEqual(harness.run(arguments, built).status, 0)
            with open(os.path.join(portable, "grid.asm"), "rb") as a, open(os.path.join(built, "grid.asm"), "rb") as b:
                self.assertEqual(hashlib.sha256(a.read()).hexdigest(), hashlib.sha256(b.read()).hexdigest())
            os.remove(os.path.join(portable, "latmesh.ini"))
            done = subprocess.run([self.program, "-d", "1", "--where"], cwd=portable, env={"PATH": "/usr/bin:/bin"},
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            self.assertEqual(done.returncode, 0)
            self.assertIn(b"\nNo user settings file: neither XDG_CONFIG_HOME nor HOME is an absolute path\n",
                          b"\n" + done.stdout)


if __name__ == "__main__":
    harness.main()
