"""The Debian package that `cpack -G DEB` makes: the program in /usr/bin, its
manual page and its bash completion, owned by root, with the control fields
a Debian tool reads and the packages of the libraries the program links."""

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

CPACK = os.environ.get("LATMESH_CPACK", "")
BUILD_DIR = os.environ.get("LATMESH_BUILD_DIR", "")
SOURCE_DIR = os.environ.get("LATMESH_SOURCE_DIR", "")
VERSION = os.environ.get("LATMESH_VERSION", "")
SHLIBDEPS = os.environ.get("LATMESH_DEB_SHLIBDEPS", "") in ("1", "ON", "TRUE", "true")

SUMMARY = "grid lines of latitude and longitude for FS2002 scenery"


def output(*command, cwd=None):
    return subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE).stdout.decode()


def owning_package(path):
    """The package (without its architecture) whose file `path` is, trying
    the name with and without the /usr that a merged /usr adds."""
    real = os.path.realpath(path)
    tried = []
    for name in (path, real):
        tried += [name, name[4:] if name.startswith("/usr/") else "/usr" + name]
    for name in tried:
        done = subprocess.run(["dpkg", "-S", name], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if done.returncode == 0:
            return done.stdout.decode().split(":")[0]
    raise AssertionError("no package holds %s" % path)


@unittest.skipUnless(shutil.which("dpkg-deb"), "dpkg-deb is not installed")
class DebTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="latmesh-deb-")
        cls.architecture = output("dpkg", "--print-architecture").strip()
        subprocess.run([CPACK, "-G", "DEB", "-B", cls.work, "--config",
                        os.path.join(BUILD_DIR, "CPackConfig.cmake")],
                       check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        cls.deb = os.path.join(cls.work, "latmesh_%s_%s.deb" % (VERSION, cls.architecture))
        cls.root = os.path.join(cls.work, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def unpacked(self, path):
        with open(os.path.join(self.root, path), "rb") as f:
            return f.read()

    def test_is_the_only_file_cpack_makes(self):
        self.assertEqual(sorted(name for name in os.listdir(self.work) if name.endswith(".deb")),
                         [os.path.basename(self.deb)])

    def test_holds_the_program_the_manual_page_and_the_completion(self):
        entries = [(line.split()[0], line.split()[1], line.split()[-1])
                   for line in output("dpkg-deb", "--contents", self.deb).splitlines()]
        folder = ("drwxr-xr-x", "root/root")
        self.assertEqual(entries, [
            folder + ("./usr/",),
            folder + ("./usr/bin/",),
            ("-rwxr-xr-x", "root/root", "./usr/bin/latmesh"),
            folder + ("./usr/share/",),
            folder + ("./usr/share/bash-completion/",),
            folder + ("./usr/share/bash-completion/completions/",),
            ("-rw-r--r--", "root/root", "./usr/share/bash-completion/completions/latmesh"),
            folder + ("./usr/share/man/",),
            folder + ("./usr/share/man/man1/",),
            ("-rw-r--r--", "root/root", "./usr/share/man/man1/latmesh.1.gz"),
        ])

    def test_files_are_those_of_the_build(self):
        with open(os.path.join(SOURCE_DIR, "packaging", "latmesh.bash-completion"), "rb") as f:
            self.assertEqual(self.unpacked("usr/share/bash-completion/completions/latmesh"), f.read())
        with open(os.path.join(BUILD_DIR, "packaging", "latmesh.1"), "rb") as f:
            self.assertEqual(gzip.decompress(self.unpacked("usr/share/man/man1/latmesh.1.gz")), f.read())
        # Compressed without a name or a time, as Debian wants it: the flag
        # byte and the four time bytes of the gzip header are zero.
        self.assertEqual(self.unpacked("usr/share/man/man1/latmesh.1.gz")[3:8], b"\0\0\0\0\0")
        # The packaged program is stripped, and writes what the built one writes.
        program = os.path.join(self.root, "usr", "bin", "latmesh")
        self.assertNotIn(".symtab", output("readelf", "-S", "-W", program))
        arguments = ["-x", "400", "-y", "100", "-s", "1", "-o", "grid.asm"]
        with tempfile.TemporaryDirectory() as packaged, tempfile.TemporaryDirectory() as built:
            # No settings file beside either program is read.
            for folder in (packaged, built):
                open(os.path.join(folder, "latmesh.ini"), "wb").close()
            self.assertEqual(harness.run(arguments, packaged, program=program).status, 0)
            self.assertEqual(harness.run(arguments, built).status, 0)
            with open(os.path.join(packaged, "grid.asm"), "rb") as a, open(os.path.join(built, "grid.asm"), "rb") as b:
                self.assertEqual(a.read(), b.read())

    def test_control_fields(self):
        fields = output("dpkg-deb", "-f", self.deb)
        self.assertEqual(sorted(re.findall(r"^([A-Za-z-]+):", fields, re.M)),
                         ["Architecture", "Depends", "Description", "Installed-Size", "Maintainer", "Package",
                          "Priority", "Section", "Version"])

        def field(name):
            return output("dpkg-deb", "-f", self.deb, name).rstrip("\n")

        self.assertEqual(field("Package"), "latmesh")
        self.assertEqual(field("Version"), VERSION)
        self.assertEqual(field("Architecture"), self.architecture)
        self.assertEqual(field("Maintainer"), "The latmesh developers <%s>" % harness.MAINTAINER_MAIL)
        self.assertEqual(field("Section"), "utils")
        self.assertEqual(field("Priority"), "optional")
        # The summary, then a paragraph of lines indented by one blank that
        # fit a terminal of 80 columns.
        summary, *body = field("Description").split("\n")
        self.assertEqual(summary, SUMMARY)
        self.assertTrue(body)
        for line in body:
            self.assertRegex(line, r"^ \S.{0,78}$")

    def test_depends_on_the_packages_of_the_linked_libraries(self):
        depends = output("dpkg-deb", "-f", self.deb, "Depends").strip()
        program = os.path.join(self.root, "usr", "bin", "latmesh")
        libraries = re.findall(r"^\s*\S+ => (/\S+) \(", output("ldd", program), re.M)
        self.assertEqual(sorted(re.sub(r" \(.*\)$", "", name) for name in depends.split(", ")),
                         sorted(set(owning_package(path) for path in libraries)))
        if SHLIBDEPS:
            # With versions, as dpkg-shlibdeps gives them for this program.
            scratch = os.path.join(self.work, "shlibdeps")
            os.makedirs(os.path.join(scratch, "debian"))
            open(os.path.join(scratch, "debian", "control"), "w").close()
            found = output("dpkg-shlibdeps", "-O", program, cwd=scratch).strip()
            self.assertEqual(depends, found.partition("shlibs:Depends=")[2])
        else:
            self.assertEqual(depends, "libc6, libgcc-s1, libstdc++6")


if __name__ == "__main__":
    harness.main()
