"""Two builds of one commit give packages of the same bytes (the Debian
package, or the Windows ZIP of a Windows build), and every time stamp in a
package is SOURCE_DATE_EPOCH: the environment's value, else the time of the
last commit of the source's own work tree, else 00:00 UTC on 1 January of
the release year.

The first build is the tree under test. The second, configured with the
same compiler and options in a folder of its own, is built and packed at a
later time, under another umask and time zone, of a copy of the source
without its history (as a tarball gives it) where the build has no debugging
information; it builds only what the packages hold (no tests), which takes
seconds. A source without its history takes the fixed date."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import unittest.mock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import packages  # noqa: E402

CPACK = os.environ.get("LATMESH_CPACK", "")
CMAKE = os.environ.get("LATMESH_CMAKE", "")
BUILD_DIR = os.environ.get("LATMESH_BUILD_DIR", "")
SOURCE_DIR = os.environ.get("LATMESH_SOURCE_DIR", "")
YEAR = os.environ.get("LATMESH_YEAR", "")

# The settings of the tree under test that decide the bytes of what it builds.
CACHE_SETTINGS = ["CMAKE_BUILD_TYPE", "CMAKE_CXX_COMPILER", "CMAKE_CXX_FLAGS", "CMAKE_EXE_LINKER_FLAGS",
                  "CMAKE_TOOLCHAIN_FILE", "LATMESH_STATIC_PROGRAM", "LATMESH_MAINTAINER_MAIL", "LATMESH_YEAR"]


def cache_entries(build_dir):
    """{name: value} of the CMakeCache.txt of `build_dir`."""
    entries = {}
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            match = re.match(r"^([A-Za-z_][A-Za-z0-9_.+-]*):[A-Z]+=(.*)$", line.rstrip("\n"))
            if match:
                entries[match.group(1)] = match.group(2)
    return entries


def environment(**changes):
    """This process's environment without SOURCE_DATE_EPOCH, with `changes`."""
    env = {key: value for key, value in os.environ.items() if key != "SOURCE_DATE_EPOCH"}
    env.update(changes)
    return env


def run_checked(command, **options):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **options)
    if done.returncode != 0:
        raise AssertionError("%s failed:\n%s" % (" ".join(command), done.stdout.decode(errors="replace")))


def strict_umask():
    os.umask(0o077)


SANITIZED = "-fsanitize" in cache_entries(BUILD_DIR).get("CMAKE_CXX_FLAGS", "")


def has_debugging_information(cache):
    """Whether the build of `cache` compiles with debugging information."""
    return cache.get("CMAKE_BUILD_TYPE", "") in ("Debug", "RelWithDebInfo") or \
        "-g" in cache.get("CMAKE_CXX_FLAGS", "").split()


def copy_without_history(target):
    """A copy of the source at `target` without .git and build folders, as
    a tarball or `git archive` gives it."""
    shutil.copytree(SOURCE_DIR, target, ignore=lambda folder, names: [
        name for name in names if name == ".git" or (folder == SOURCE_DIR and name == "build")])


@unittest.skipIf(SANITIZED, "a sanitizer build names in its reports every file it checks, those that the "
                            "build makes in its own tree among them")
class TwoBuildsTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="latmesh-reproducible-")
        cls.first = packages.cpack(CPACK, BUILD_DIR, os.path.join(cls.work, "first"), env=environment())
        # The second tree lies deeper, under another name, so that a path of
        # the build that reached a package would show. A build without
        # debugging information is of a copy of the source without its
        # history, as a tarball or `git archive` gives it; the debugging
        # information names the sources where they lie, and so does the
        # program's build ID, so a build with it is of the same source.
        cache = cache_entries(BUILD_DIR)
        source = SOURCE_DIR
        if not has_debugging_information(cache):
            source = os.path.join(cls.work, "another", "source", "tree")
            copy_without_history(source)
        cls.source = source
        cls.tree = os.path.join(cls.work, "another", "build", "tree")
        configure = [CMAKE, "-S", source, "-B", cls.tree, "-G", cache["CMAKE_GENERATOR"], "-DLATMESH_BUILD_TESTS=OFF"]
        configure += ["-D%s=%s" % (name, cache[name]) for name in CACHE_SETTINGS if name in cache]
        other = environment(TZ="Pacific/Kiritimati", LC_ALL="C")
        run_checked(configure, env=other, preexec_fn=strict_umask)
        run_checked([CMAKE, "--build", cls.tree, "--parallel", "4"], env=other, preexec_fn=strict_umask)
        # Packed at the time the first package took from the history.
        epoch = packages.default_epoch(SOURCE_DIR, YEAR, "")
        cls.second = packages.cpack(CPACK, cls.tree, os.path.join(cls.work, "second"),
                                    env=dict(other, SOURCE_DATE_EPOCH=str(epoch)), preexec_fn=strict_umask)
        # The portable Linux archive of a build with the static program, both ways too.
        cls.archives = None
        if cache.get("LATMESH_STATIC_PROGRAM") == "ON" and not harness.WINDOWS:
            cls.archives = (
                packages.cpack(CPACK, BUILD_DIR, os.path.join(cls.work, "first-tgz"), env=environment(),
                               generator="TGZ"),
                packages.cpack(CPACK, cls.tree, os.path.join(cls.work, "second-tgz"),
                               env=dict(other, SOURCE_DATE_EPOCH=str(epoch)), preexec_fn=strict_umask,
                               generator="TGZ"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_packages_have_the_same_bytes(self):
        self.assertEqual(os.path.basename(self.first), os.path.basename(self.second))
        self.assertEqual(packages.describe(self.first), packages.describe(self.second))
        with open(self.first, "rb") as a, open(self.second, "rb") as b:
            self.assertTrue(a.read() == b.read(), "the packages differ outside their members")

    def test_portable_archives_have_the_same_bytes(self):
        if self.archives is None:
            self.skipTest("no static program, no portable archive")
        first, second = self.archives
        self.assertEqual(os.path.basename(first), os.path.basename(second))
        self.assertEqual(packages.describe(first), packages.describe(second))
        with open(first, "rb") as a, open(second, "rb") as b:
            self.assertTrue(a.read() == b.read(), "the archives differ outside their entries")

    def test_no_path_of_the_build_is_in_the_program(self):
        data = packages.program_bytes(self.second)
        self.assertGreater(len(data), 100000)
        for path in sorted({SOURCE_DIR, BUILD_DIR, self.source, self.tree}):
            with self.subTest(path=path):
                self.assertFalse(os.fsencode(path) in data, "the program names %s" % path)


class SourceWithoutHistoryTest(unittest.TestCase):
    """A source without its history takes the fixed date, also when it lies
    inside an unrelated repository, whose commits are not its own: what the
    package step of such a tree sets SOURCE_DATE_EPOCH to."""

    def test_takes_the_first_day_of_the_release_year(self):
        work = tempfile.mkdtemp(prefix="latmesh-no-history-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        another = os.path.join(work, "another")
        source = os.path.join(another, "source")
        copy_without_history(source)
        if shutil.which("git"):
            with open(os.path.join(another, "unrelated.txt"), "w") as f:
                f.write("not latmesh\n")
            git = ["git", "-C", another, "-c", "user.name=Someone", "-c", "user.email=someone@example.org"]
            dated = environment(GIT_AUTHOR_DATE="@1300000000 +0000", GIT_COMMITTER_DATE="@1300000000 +0000")
            for arguments in (["init", "-q"], ["add", "unrelated.txt"], ["commit", "-q", "-m", "Unrelated"]):
                run_checked(git + arguments, env=dated)
        self.assertEqual(packages.last_commit_time(source), None)
        cache = cache_entries(BUILD_DIR)
        tree = os.path.join(work, "tree")
        configure = [CMAKE, "-S", source, "-B", tree, "-G", cache["CMAKE_GENERATOR"], "-DLATMESH_BUILD_TESTS=OFF"]
        configure += ["-D%s=%s" % (name, cache[name]) for name in CACHE_SETTINGS if name in cache]
        run_checked(configure, env=environment())
        # The step cpack reads before each package, as cpack runs it.
        script = os.path.join(work, "epoch.cmake")
        with open(script, "w") as f:
            f.write('set(CPACK_GENERATOR DEB)\ninclude("%s")\nmessage("SOURCE_DATE_EPOCH=$ENV{SOURCE_DATE_EPOCH}")\n'
                    % os.path.join(tree, "packaging", "cpack-project.cmake"))
        done = subprocess.run([CMAKE, "-P", script], env=environment(), stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        self.assertEqual((done.returncode, done.stdout.decode()),
                         (0, "SOURCE_DATE_EPOCH=%d\n" % packages.start_of_year(YEAR)))


class TimeStampTest(unittest.TestCase):
    """Where a package's time stamps come from, in a table of cases."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="latmesh-epoch-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def stamps(self, case, **changes):
        return packages.package_times(packages.cpack(CPACK, BUILD_DIR, os.path.join(self.work, case),
                                                     env=environment(**changes)))

    def test_no_git_means_no_history(self):
        # A machine without git, as a fresh one: the helper says so rather than failing.
        empty = os.path.join(self.work, "no-programs")
        os.makedirs(empty, exist_ok=True)
        with unittest.mock.patch.dict(os.environ, {"PATH": empty}):
            self.assertEqual(packages.last_commit_time(SOURCE_DIR), None)
            self.assertEqual(packages.default_epoch(SOURCE_DIR, YEAR, ""), packages.start_of_year(YEAR))

    def test_time_stamps(self):
        year_start = packages.start_of_year(YEAR)
        commit = packages.last_commit_time(SOURCE_DIR)
        self.assertEqual(packages.utc_text(year_start), "%s-01-01 00:00:00 UTC" % YEAR)
        given = 1234567891
        cases = [
            ("the last commit", {}, commit if commit is not None else year_start),
            ("SOURCE_DATE_EPOCH", {"SOURCE_DATE_EPOCH": str(given)}, given),
            ("no git work tree", {"GIT_DIR": os.path.join(self.work, "no-repository")}, year_start),
        ]
        for name, changes, expected in cases:
            with self.subTest(case=name):
                found = self.stamps(name.replace(" ", "-"), **changes)
                if harness.WINDOWS:
                    # A ZIP's MS-DOS time holds even seconds only.
                    expected -= expected % 2
                self.assertEqual(sorted(packages.utc_text(t) for t in found), [packages.utc_text(expected)])

if __name__ == "__main__":
    harness.main()
