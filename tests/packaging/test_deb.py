"""The Debian package that `cpack -G DEB` makes: the program in /usr/bin,
linked against the system's libraries and stripped, its manual page, its bash
completion, the machine-readable copyright file, the package's changelog and
the README with the users' files of docs/ beside it, each link of theirs
finding its file there, owned by root, with the control fields a Debian tool
reads and the packages of the libraries the program links; lintian finds
nothing wrong with it, and dpkg installs and removes it leaving nothing
behind."""

import gzip
import os
import re
import shutil
import subprocess
import sys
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
DEB_VERSION = os.environ.get("LATMESH_DEB_VERSION", "")
YEAR = os.environ.get("LATMESH_YEAR", "")
BUILD_TYPE = os.environ.get("LATMESH_BUILD_TYPE", "")
COMPILER_ID = os.environ.get("LATMESH_CXX_COMPILER_ID", "")
SHLIBDEPS = os.environ.get("LATMESH_DEB_SHLIBDEPS", "") in ("1", "ON", "TRUE", "true")
# A build with the static program links the C++ runtime into the packaged one.
STATIC_RUNTIME = os.environ.get("LATMESH_STATIC_PROGRAM", "") in ("1", "ON", "TRUE", "true")

SUMMARY = "grid lines of latitude and longitude for FS2002 scenery"
DOC = "usr/share/doc/latmesh/"

# What lintian -E -I -L +pedantic may say of the package, each where lintian
# is plainly wrong: "lon" is the longitude of --at LAT,LON, not a misspelling
# of "long".
LINTIAN_ALLOWED = [
    re.compile(r"^I: latmesh: typo-in-manual-page lon long \[usr/share/man/man1/latmesh\.1\.gz:\d+\]$"),
]
if COMPILER_ID == "Clang":
    # A test build with clang (the release build uses g++): glibc's checked
    # printf family needs a GCC extension, and clang turns none of the other
    # calls into a checked one, so the program imports no checked function,
    # which is all that lintian looks for.
    LINTIAN_ALLOWED.append(re.compile(r"^I: latmesh: hardening-no-fortify-functions \[usr/bin/latmesh\]$"))
# The one tag the package tells lintian to leave out (latmesh.lintian-overrides).
LINTIAN_OVERRIDDEN = ["O: latmesh: initial-upload-closes-no-bugs [usr/share/doc/latmesh/changelog.Debian.gz:1]"]


def output(*command, cwd=None):
    return subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE).stdout.decode()


def debian_module(name):
    """A module of python3-debian (debian.copyright, debian.changelog), from
    Debian's own folder when the Python that runs the tests is another."""
    try:
        return __import__("debian." + name, fromlist=[name])
    except ImportError:
        if "/usr/lib/python3/dist-packages" not in sys.path:
            sys.path.append("/usr/lib/python3/dist-packages")
        try:
            return __import__("debian." + name, fromlist=[name])
        except ImportError:
            raise unittest.SkipTest("python3-debian is not installed")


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


def license_parts():
    """The copyright line's holder text and the permission text of LICENSE."""
    with open(os.path.join(SOURCE_DIR, "LICENSE"), encoding="ascii") as f:
        text = f.read()
    match = re.fullmatch(r"MIT License\n\nCopyright \(c\) ([^\n]+)\n\n(Permission .*\n)", text, re.S)
    assert match, "LICENSE is not the MIT licence with one copyright line"
    return match.group(1), match.group(2)


@unittest.skipUnless(shutil.which("dpkg-deb"), "dpkg-deb is not installed")
class DebTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="latmesh-deb-")
        cls.architecture = output("dpkg", "--print-architecture").strip()
        subprocess.run([CPACK, "-G", "DEB", "-B", cls.work, "--config",
                        os.path.join(BUILD_DIR, "CPackConfig.cmake")],
                       check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        cls.deb = os.path.join(cls.work, "latmesh_%s_%s.deb" % (DEB_VERSION, cls.architecture))
        cls.root = os.path.join(cls.work, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def unpacked(self, path):
        with open(os.path.join(self.root, path), "rb") as f:
            return f.read()

    def field(self, name):
        return output("dpkg-deb", "-f", self.deb, name).rstrip("\n")

    def test_is_the_only_file_cpack_makes(self):
        self.assertEqual(sorted(name for name in os.listdir(self.work) if name.endswith(".deb")),
                         [os.path.basename(self.deb)])

    def test_holds_the_program_its_documents_and_the_completion(self):
        entries = [(line.split()[0], line.split()[1], line.split()[-1])
                   for line in output("dpkg-deb", "--contents", self.deb).splitlines()]
        folder = ("drwxr-xr-x", "root/root")
        text = ("-rw-r--r--", "root/root")
        self.assertEqual(entries, [
            folder + ("./usr/",),
            folder + ("./usr/bin/",),
            ("-rwxr-xr-x", "root/root", "./usr/bin/latmesh"),
            folder + ("./usr/share/",),
            folder + ("./usr/share/bash-completion/",),
            folder + ("./usr/share/bash-completion/completions/",),
            text + ("./usr/share/bash-completion/completions/latmesh",),
            folder + ("./usr/share/doc/",),
            folder + ("./usr/share/doc/latmesh/",),
            text + ("./usr/share/doc/latmesh/README.md",),
            text + ("./usr/share/doc/latmesh/changelog.Debian.gz",),
            text + ("./usr/share/doc/latmesh/copyright",),
            folder + ("./usr/share/doc/latmesh/docs/",),
        ] + [text + ("./usr/share/doc/latmesh/docs/" + name,) for name in packages.USERS_DOCS] + [
            folder + ("./usr/share/lintian/",),
            folder + ("./usr/share/lintian/overrides/",),
            text + ("./usr/share/lintian/overrides/latmesh",),
            folder + ("./usr/share/man/",),
            folder + ("./usr/share/man/man1/",),
            text + ("./usr/share/man/man1/latmesh.1.gz",),
        ])

    def assertCompressedForDebian(self, data):
        # gzip -9n: no name and no time in the header (the flag byte and the
        # four time bytes are zero) and the extra flag of the best compression.
        self.assertEqual(data[:9], b"\x1f\x8b\x08\0\0\0\0\0\x02")

    def test_files_are_those_of_the_build(self):
        with open(os.path.join(SOURCE_DIR, "packaging", "latmesh.bash-completion"), "rb") as f:
            self.assertEqual(self.unpacked("usr/share/bash-completion/completions/latmesh"), f.read())
        with open(os.path.join(BUILD_DIR, "packaging", "latmesh.1"), "rb") as f:
            self.assertEqual(gzip.decompress(self.unpacked("usr/share/man/man1/latmesh.1.gz")), f.read())
        self.assertCompressedForDebian(self.unpacked("usr/share/man/man1/latmesh.1.gz"))
        with open(os.path.join(SOURCE_DIR, "packaging", "latmesh.lintian-overrides"), "rb") as f:
            self.assertEqual(self.unpacked("usr/share/lintian/overrides/latmesh"), f.read())
        # The README and its documents as they are in the source, not compressed.
        for document in ["README.md"] + ["docs/" + name for name in packages.USERS_DOCS]:
            with self.subTest(document=document), open(os.path.join(SOURCE_DIR, document), "rb") as f:
                self.assertEqual(self.unpacked(DOC + document), f.read())
        # The packaged program writes what the built one writes.
        program = os.path.join(self.root, "usr", "bin", "latmesh")
        arguments = ["-x", "400", "-y", "100", "-s", "1", "-o", "grid.asm"]
        with tempfile.TemporaryDirectory() as packaged, tempfile.TemporaryDirectory() as built:
            # No settings file beside either program is read.
            for folder in (packaged, built):
                open(os.path.join(folder, "latmesh.ini"), "wb").close()
            self.assertEqual(harness.run(arguments, packaged, program=program).status, 0)
            self.assertEqual(harness.run(arguments, built).status, 0)
            with open(os.path.join(packaged, "grid.asm"), "rb") as a, open(os.path.join(built, "grid.asm"), "rb") as b:
                self.assertEqual(a.read(), b.read())

    def test_program_is_stripped_and_linked_against_the_system_libraries(self):
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]",
                            output("readelf", "-d", "-W", os.path.join(self.root, "usr", "bin", "latmesh")))
        # The C library; the C++ runtime only where it is not linked in.
        runtime = [name for name in needed if name.startswith(("libstdc++", "libgcc_s"))]
        if STATIC_RUNTIME:
            self.assertEqual(runtime, [])
            # Nor the maths library: what the program takes of it is linked in.
            self.assertEqual([name for name in needed if name.startswith("libm.")], [])
        else:
            self.assertEqual(runtime, ["libstdc++.so.6", "libgcc_s.so.1"] if COMPILER_ID == "GNU" else runtime)
        self.assertIn("libc.so.6", needed)
        program = os.path.join(self.root, "usr", "bin", "latmesh")
        sections = re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", output("readelf", "-S", "-W", program), re.M)
        self.assertIn(".text", sections)
        for unneeded in (".symtab", ".comment", ".note"):
            self.assertNotIn(unneeded, sections)
        dynamic = output("readelf", "-d", "-W", program)
        self.assertRegex(dynamic, r"\(NEEDED\)\s+Shared library: \[libc\.so\.6\]")
        # Bound at its start, its relocations read-only after (Debian's hardening).
        self.assertRegex(dynamic, r"\(FLAGS\)\s+.*\bBIND_NOW\b")
        self.assertIn("GNU_RELRO", output("readelf", "-l", "-W", program))

    def test_control_fields(self):
        fields = output("dpkg-deb", "-f", self.deb)
        self.assertEqual(sorted(re.findall(r"^([A-Za-z-]+):", fields, re.M)),
                         ["Architecture", "Depends", "Description", "Installed-Size", "Maintainer", "Package",
                          "Priority", "Section", "Suggests", "Version"])
        self.assertEqual(self.field("Package"), "latmesh")
        # The project's version and the Debian revision of the changelog's first entry.
        self.assertRegex(DEB_VERSION, r"^%s-\d+$" % re.escape(VERSION))
        self.assertEqual(self.field("Version"), DEB_VERSION)
        self.assertEqual(self.field("Architecture"), self.architecture)
        self.assertEqual(self.field("Maintainer"), "The latmesh developers <%s>" % harness.MAINTAINER_MAIL)
        self.assertEqual(self.field("Section"), "utils")
        self.assertEqual(self.field("Priority"), "optional")
        # Wine runs the Windows compiler of -c.
        self.assertEqual(self.field("Suggests"), "wine")
        # The summary, then a paragraph of lines indented by one blank that
        # fit a terminal of 80 columns.
        summary, *body = self.field("Description").split("\n")
        self.assertEqual(summary, SUMMARY)
        self.assertTrue(body)
        for line in body:
            self.assertRegex(line, r"^ \S.{0,78}$")

    def test_depends_on_the_packages_of_the_linked_libraries(self):
        depends = self.field("Depends").strip()
        program = os.path.join(self.root, "usr", "bin", "latmesh")
        libraries = re.findall(r"^\s*\S+ => (/\S+) \(", output("ldd", program), re.M)
        self.assertTrue(libraries)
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
            self.assertEqual(depends, "libc6" if STATIC_RUNTIME else "libc6, libgcc-s1, libstdc++6")

    def test_copyright_file_is_machine_readable_and_holds_the_licence(self):
        copyright_module = debian_module("copyright")
        text = self.unpacked(DOC + "copyright").decode("utf-8")
        # Strict: a field or paragraph the format does not know is an error.
        parsed = copyright_module.Copyright(text.splitlines(keepends=True), strict=True)
        self.assertEqual(parsed.header.format, "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(parsed.header.upstream_name, "latmesh")
        self.assertEqual(parsed.header.upstream_contact, ("The latmesh developers <%s>" % harness.MAINTAINER_MAIL,))
        holder, permission = license_parts()
        self.assertEqual(holder, "%s The latmesh developers" % YEAR)
        files = list(parsed.all_files_paragraphs())
        self.assertEqual([(p.files, p.copyright, p.license.synopsis, p.license.text) for p in files],
                         [(("*",), holder, "Expat", "")])
        # The licence that the Files paragraph names, word for word as in LICENSE.
        licences = [(p.license.synopsis, p.license.text) for p in parsed.all_license_paragraphs()]
        self.assertEqual(licences, [("Expat", permission.rstrip("\n"))])
        self.assertTrue(text.endswith("\n") and not text.endswith("\n\n"))

    def test_changelog_of_the_package(self):
        changelog_module = debian_module("changelog")
        data = self.unpacked(DOC + "changelog.Debian.gz")
        self.assertCompressedForDebian(data)
        changelog = changelog_module.Changelog(gzip.decompress(data).decode("utf-8"), strict=True)
        self.assertEqual(len(changelog), 1)
        self.assertEqual(str(changelog.version), DEB_VERSION)
        self.assertEqual(changelog.package, "latmesh")
        self.assertEqual(changelog.distributions, "unstable")
        self.assertEqual(changelog.author, self.field("Maintainer"))
        # No upstream changelog: the project keeps its history in its commits.
        self.assertEqual(sorted(os.listdir(os.path.join(self.root, DOC))),
                         ["README.md", "changelog.Debian.gz", "copyright", "docs"])

    def test_every_link_of_the_readme_and_its_documents_finds_its_file(self):
        # Within the package's own folder of /usr/share/doc.
        folder = os.path.join(self.root, DOC)
        documents = packages.markdown_documents(folder)
        self.assertEqual(documents,
                         ["README.md"] + ["docs/" + name for name in packages.USERS_DOCS if name.endswith(".md")])
        self.assertEqual(packages.broken_links(folder, documents), [])

    def test_configuring_stops_when_the_changelog_has_no_entry_for_the_version(self):
        scratch = tempfile.mkdtemp(prefix="latmesh-changelog-")
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        source = os.path.join(scratch, "source")
        shutil.copytree(SOURCE_DIR, source, ignore=lambda folder, names: [
            name for name in names if folder == SOURCE_DIR and name in ("build", ".git")])
        template = os.path.join(source, "packaging", "changelog.Debian.in")
        with open(template, encoding="utf-8") as f:
            text = f.read()
        older = re.sub(r"^latmesh \(%s-" % re.escape(VERSION), "latmesh (0.9-", text)
        self.assertNotEqual(older, text)
        with open(template, "w", encoding="utf-8") as f:
            f.write(older)
        done = subprocess.run([os.environ["LATMESH_CMAKE"], "-S", source, "-B", os.path.join(scratch, "build"),
                               "-DLATMESH_BUILD_TESTS=OFF"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("its first entry is of version 0.9, the project's is %s: add an entry for it" % VERSION,
                      re.sub(r"\s+", " ", done.stdout.decode()))

    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
    @unittest.skipUnless(BUILD_TYPE in ("Release", "RelWithDebInfo", "MinSizeRel"),
                         "a build without optimisation cannot check its string functions (_FORTIFY_SOURCE), "
                         "which lintian asks for")
    def test_lintian_finds_nothing_wrong(self):
        done = subprocess.run(["lintian", "-E", "-I", "-L", "+pedantic", "--show-overrides", "--no-cfg", self.deb],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        lines = done.stdout.decode().splitlines()
        self.assertEqual(done.returncode, 0, done)
        overridden = [line for line in lines if line.startswith("O: ")]
        self.assertEqual(overridden, LINTIAN_OVERRIDDEN)
        for line in (line for line in lines if not line.startswith(("O: ", "N: "))):
            with self.subTest(line=line):
                self.assertTrue(any(allowed.match(line) for allowed in LINTIAN_ALLOWED), line)

    def test_dpkg_installs_and_removes_it_leaving_nothing(self):
        # Into a scratch root with a dpkg database of its own, never the
        # machine's: the packages it depends on are entered in that database
        # as the machine has them, so dpkg checks the Depends field.
        scratch = tempfile.mkdtemp(prefix="latmesh-dpkg-")
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        root = os.path.join(scratch, "root")
        admin = os.path.join(root, "var", "lib", "dpkg")
        for folder in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, folder))
        names = [re.sub(r" \(.*\)$", "", name) for name in self.field("Depends").split(", ")]
        with open(os.path.join(admin, "status"), "w") as f:
            for name in names:
                # Of the package's own architecture where the machine has several.
                for query in (name + ":" + self.architecture, name):
                    done = subprocess.run(["dpkg-query", "-s", query], stdout=subprocess.PIPE,
                                          stderr=subprocess.DEVNULL)
                    if done.returncode == 0:
                        f.write(done.stdout.decode().rstrip("\n") + "\n\n")
                        break
                else:
                    self.fail("the machine has no package %s" % name)
        open(os.path.join(admin, "available"), "w").close()

        def dpkg(*arguments):
            done = subprocess.run(["dpkg", "--root=" + root, "--log=" + os.path.join(scratch, "dpkg.log"),
                                   "--force-not-root"] + list(arguments),
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            self.assertEqual(done.returncode, 0, done.stdout.decode())
            return done.stdout.decode()

        def tree():
            """Every file and folder in the scratch root outside dpkg's own database."""
            found = set()
            for folder, subfolders, files in os.walk(root):
                if folder == admin:
                    subfolders[:] = []
                    continue
                found.update(os.path.relpath(os.path.join(folder, name), root) for name in subfolders + files)
            return found

        def database():
            return sorted(name for name in os.listdir(os.path.join(admin, "info")) if name.startswith("latmesh."))

        before = tree()
        packaged = set(os.path.relpath(os.path.join(folder, name), self.root)
                       for folder, subfolders, files in os.walk(self.root) for name in subfolders + files)
        for removal in ("-r", "-P"):
            with self.subTest(removal=removal):
                dpkg("-i", self.deb)
                self.assertEqual(tree(), before | packaged)
                self.assertIn("Status: install ok installed", output(
                    "dpkg-query", "--admindir=" + admin, "-s", "latmesh"))
                installed = os.path.join(root, "usr", "bin", "latmesh")
                result = harness.run(["-v"], scratch, program=installed)
                self.assertEqual((result.status, result.stdout.split("\n")[0]), (0, "Latmesh version %s" % VERSION))
                self.assertEqual(database(), ["latmesh.list", "latmesh.md5sums"])
                dpkg(removal, "latmesh")
                self.assertEqual(tree(), before)
                # Without conffiles nothing of it is kept for a purge either.
                self.assertEqual(database(), [])
                done = subprocess.run(["dpkg-query", "--admindir=" + admin, "-W", "latmesh"],
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                self.assertNotEqual(done.returncode, 0, done.stdout)


if __name__ == "__main__":
    harness.main()
