"""A file written in place (one with a second name): held from its check to
its write, so that a link or another file put in its place is never written;
its old bytes kept in a copy beside it until the new ones are whole, so that a
full disk leaves it as it was; a copy that a run cut off left is put back by
the next run that writes into its folder; and --no-sync syncs none of it."""

import os
import re
import shutil
import subprocess
import unittest

import harness

OLD = b"old bytes that must survive\r\n"
ROOT = hasattr(os, "geteuid") and os.geteuid() == 0
posix_only = unittest.skipIf(harness.WINDOWS, "POSIX files: hard links, symbolic links, mounts and strace")


def traced_environment():
    """The environment of a run under strace: a build with AddressSanitizer looks for leaks
    without its tracer, which cannot work under another one."""
    options = ":".join(part for part in (os.environ.get("ASAN_OPTIONS", ""), "detect_leaks=0") if part)
    return harness.environment_of_run({"ASAN_OPTIONS": options})


class InPlaceTest(harness.ScratchTestCase):
    def setUp(self):
        super().setUp()
        # No settings file beside the program is read.
        self.write("latmesh.ini", b"")

    def copy_of(self, name, old, identity=None):
        """The kept copy that a run cut off while it wrote `name` in place leaves: `old` after its header."""
        if identity is None:
            info = os.stat(self.path(name))
            identity = "file:%d:%d" % (info.st_dev, info.st_ino)
        return b"latmesh-old %d %s\n" % (len(old), identity.encode()) + old

    # Ten cells at step 1, one job, into out/; cell 5 is a FIFO of this folder
    # with a pipe of 4096 bytes, which a cell's text does not fit: the run is
    # held there until the test reads it, the cells before it waiting for
    # their writes, those after it not begun.
    HELD_REGION = ["--cells", "0-9,100", "-s", "1", "-j", "1", "-o", "out/grid.asm"]

    def start_held_region(self):
        """Starts the held region; returns the run and the FIFO's read end once the run holds there."""
        return self.start_held_at_fifo(self.path("out", "grid_5_100.asm"), self.HELD_REGION)

    @posix_only
    def test_a_file_swapped_while_it_waits_for_its_write_is_refused(self):
        # Cell 2 has a second name, so it waits to be written in place; while
        # the run is held, it is moved away and its name given to a link to
        # another file, or to another file with two names. Neither that file
        # nor the one moved away is written.
        swaps = {
            "link": lambda: os.symlink("../keep/precious.txt", self.path("out", "grid_2_100.asm")),
            "another file": lambda: os.link(self.path("keep", "precious.txt"), self.path("out", "grid_2_100.asm")),
        }
        for swap, put in swaps.items():
            with self.subTest(swap=swap):
                shutil.rmtree(self.path("out"), ignore_errors=True)
                shutil.rmtree(self.path("keep"), ignore_errors=True)
                os.makedirs(self.path("out"))
                os.makedirs(self.path("keep"))
                self.write("keep/precious.txt", b"precious\n")
                for x in (0, 1, 2, 3, 4, 6, 7, 8, 9):
                    self.write("out/grid_%d_100.asm" % x, OLD)
                os.link(self.path("out", "grid_2_100.asm"), self.path("keep", "second-name.asm"))
                child, reader = self.start_held_region()
                os.rename(self.path("out", "grid_2_100.asm"), self.path("out", "grid_2_100.moved"))
                put()
                harness.read_to_end(reader)
                stdout, stderr = child.communicate(timeout=60)
                self.assertEqual((stdout, stderr, child.returncode),
                                 (b"Can't write output file out/grid_2_100.asm: it changed while the run was writing\n"
                                  b"Stop\n2 of 10 files of the region were replaced; out/grid_2_100.asm and those "
                                  b"after it were not\n", b"", 255))
                self.assertEqual(self.read("keep/precious.txt"), b"precious\n")
                self.assertEqual(self.read("keep/second-name.asm"), OLD)
                self.assertEqual(sorted(os.listdir(self.path("out"))),
                                 sorted(["grid_%d_100.asm" % x for x in range(10)] + ["grid_2_100.moved"]))

    def mount_small_disk(self, name):
        """A tmpfs of 256 KiB at the new folder `name` until the test ends; skips the test where none
        can be mounted."""
        if not ROOT or not shutil.which("mount"):
            self.skipTest("needs mount, as root")
        folder = self.path(name)
        os.mkdir(folder)
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", folder],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if done.returncode != 0:
            self.skipTest("cannot mount here")
        self.addCleanup(subprocess.run, ["umount", folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return folder

    def fill(self, folder, free):
        """Fills `folder`'s file system until `free` bytes are left."""
        info = os.statvfs(folder)
        left = info.f_bavail * info.f_frsize - free
        if left > 0:
            with open(os.path.join(folder, "filler"), "wb") as f:
                f.write(b"\0" * left)

    @posix_only
    def test_a_full_disk_leaves_both_names_with_the_old_bytes(self):
        # 100 KiB of old bytes that hold no room (a sparse file), where the
        # copy does not fit; 1 KiB of old bytes, where the new ones do not (a
        # full disk then stops them on their way to the buffer, which says why).
        cases = (("copy does not fit", "sparse", 100 * 1024, True, ""),
                 ("new bytes do not fit", "small", 1024, False, ": No space left on device"))
        for case, name, size, sparse, reason in cases:
            with self.subTest(case=case):
                folder = self.mount_small_disk(name)
                old = b"\0" * size if sparse else (OLD * (size // len(OLD) + 1))[:size]
                with open(os.path.join(folder, "g.asm"), "wb") as f:
                    if sparse:
                        f.truncate(size)
                    else:
                        f.write(old)
                os.link(os.path.join(folder, "g.asm"), os.path.join(folder, "second.asm"))
                self.fill(folder, 32 * 1024 if sparse else 8 * 1024)
                self.assert_run(["-x", "400", "-y", "100", "-s", "1", "-o", name + "/g.asm"],
                                "Can't write output file %s/g.asm%s\nStop\n" % (name, reason), harness.FAILED)
                self.assertEqual(self.read(name + "/g.asm"), old)
                self.assertEqual(self.read(name + "/second.asm"), old)
                self.assertEqual(sorted(os.listdir(folder)), ["filler", "g.asm", "second.asm"])

    @posix_only
    def test_a_copy_left_by_a_cut_off_run_is_put_back_by_the_next_run_into_its_folder(self):
        expected = self.reference("-x", "400", "-y", "100")
        os.mkdir(self.path("out"))
        self.write("out/other.asm", b"new bytes over the" + OLD[18:])
        os.link(self.path("out", "other.asm"), self.path("second.asm"))
        self.write("out/other.asm.latmesh-old", self.copy_of("out/other.asm", OLD))
        self.assert_run(["-x", "400", "-y", "100", "-o", "out/g.asm"],
                        "Put back the old bytes of out/other.asm from out/other.asm.latmesh-old, kept by a run that "
                        "did not finish writing it in place\n", 0,
                        present=["latmesh.ini", "out", "out/g.asm", "out/other.asm", "second.asm"],
                        outputs={"out/g.asm": expected, "out/other.asm": OLD, "second.asm": OLD})
        # A copy of another file than the one that has the name now is left, and told, at every run.
        self.write("out/other.asm.latmesh-old", self.copy_of("out/other.asm", OLD, identity="file:1:2"))
        self.write("out/other.asm", b"the user's new file")
        for _ in range(2):
            self.assert_run(["-x", "400", "-y", "100", "-o", "out/g.asm"],
                            "Left out/other.asm.latmesh-old as it is: it holds no old bytes of the file out/other.asm "
                            "is now\n", 0, outputs={"out/other.asm": b"the user's new file"})

    @posix_only
    def test_a_failed_length_puts_the_old_bytes_back_or_names_their_copy(self):
        # As on a full Btrfs, where the new bytes are written and setting the
        # length fails (ENOSPC, made by strace): the old bytes go back; where
        # setting it fails again as they go back, their copy stays, named,
        # readable by its owner alone.
        if not shutil.which("strace"):
            self.skipTest("needs strace")
        old = OLD * 1000
        for when, stdout in (("1", "Can't write output file g.asm\nStop\n"),
                             ("1+", "Can't write output file g.asm: its old bytes could not be put back and are "
                                    "kept in g.asm.latmesh-old\nStop\n")):
            with self.subTest(failing=when):
                self.reset({"g.asm": old}, keep=["latmesh.ini"])
                if not os.path.exists(self.path("second.asm")):
                    os.link(self.path("g.asm"), self.path("second.asm"))
                identity = "file:%d:%d" % (os.stat(self.path("g.asm")).st_dev, os.stat(self.path("g.asm")).st_ino)
                done = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=ftruncate",
                                       "-e", "inject=ftruncate:error=ENOSPC:when=" + when] + harness.EMULATOR +
                                      [harness.PROGRAM, "-x", "400", "-y", "100", "-o", "g.asm"], cwd=self.dir,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      env=traced_environment(), timeout=60)
                self.assertEqual((done.stdout.decode(), done.stderr, done.returncode), (stdout, b"", 255))
                self.assertEqual(self.read("second.asm"), self.read("g.asm"))
                if when == "1":
                    self.assertEqual(self.read("g.asm"), old)
                    self.assertEqual(self.files(), ["g.asm", "latmesh.ini", "second.asm"])
                else:
                    self.assertEqual(self.read("g.asm.latmesh-old"),
                                     b"latmesh-old %d %s\n" % (len(old), identity.encode()) + old)
                    self.assertEqual(os.stat(self.path("g.asm.latmesh-old")).st_mode & 0o777, 0o600)
                    self.assertEqual(self.files(), ["g.asm", "g.asm.latmesh-old", "latmesh.ini", "second.asm"])
                    # The next run into the folder puts them back.
                    self.assert_run(["-x", "400", "-y", "100", "-o", "other.asm"],
                                    "Put back the old bytes of g.asm from g.asm.latmesh-old, kept by a run that did "
                                    "not finish writing it in place\n", 0, outputs={"g.asm": old})
                    os.remove(self.path("other.asm"))

    def synced_paths(self, args):
        """The paths that a run with `args` syncs (fsync, fdatasync, syncfs), in order, with the names of
        its temporary files as "~tmp"; skips the test without strace."""
        if not shutil.which("strace"):
            self.skipTest("needs strace")
        trace = self.path("trace.txt")
        done = subprocess.run(["strace", "-f", "-qq", "-y", "-e", "trace=fsync,fdatasync,syncfs", "-o", trace] +
                              harness.EMULATOR + [harness.PROGRAM] + args, cwd=self.dir, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=traced_environment(), timeout=60)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        with open(trace) as f:
            lines = f.read()
        os.remove(trace)
        paths = re.findall(r"(?:fsync|fdatasync|syncfs)\(\d+<([^>]*)>\)", lines)
        return [re.sub(r"/~latmesh-[^/]*\.tmp$", "/~tmp", path.replace(os.path.realpath(self.dir), "."))
                for path in paths]

    @posix_only
    def test_a_file_written_in_place_is_synced_unless_no_sync(self):
        self.write("g.asm", OLD)
        os.link(self.path("g.asm"), self.path("second.asm"))
        # The copy before the first byte changes, its name in the folder, then the file, then the
        # folder without the copy.
        self.assertEqual(self.synced_paths(["-x", "400", "-y", "100", "-o", "g.asm"]),
                         ["./~tmp", ".", "./g.asm", "."])
        self.assertEqual(self.synced_paths(["-x", "400", "-y", "100", "-o", "g.asm", "--no-sync"]), [])
        self.assertEqual(sorted(os.listdir(self.dir)), ["g.asm", "latmesh.ini", "second.asm"])
        self.assertEqual(self.read("g.asm"), self.reference("-x", "400", "-y", "100"))
        # A region syncs each file's copy, its name and the file, and the folder once after the last.
        os.mkdir(self.path("out"))
        for x in ("400", "401"):
            self.write("out/g_%s_100.asm" % x, OLD)
            os.link(self.path("out", "g_%s_100.asm" % x), self.path("second_%s.asm" % x))
        self.assertEqual(self.synced_paths(["--cells", "400-401,100", "-o", "out/g.asm"]),
                         ["./out/~tmp", "./out", "./out/g_400_100.asm", "./out/~tmp", "./out", "./out/g_401_100.asm",
                          "./out"])
        self.assertEqual(self.synced_paths(["--cells", "400-401,100", "-o", "out/g.asm", "--no-sync"]), [])
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["g_400_100.asm", "g_401_100.asm"])


if __name__ == "__main__":
    harness.main()
