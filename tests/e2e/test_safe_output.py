"""The output file is written whole or not at all."""

import glob
import os
import shutil
import subprocess
import unittest

import harness

OLD = b"old bytes that must survive\r\n"


needs_small_folder = unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0 and shutil.which("mount"),
                                         "needs root to mount a small tmpfs")


class SafeOutputTest(harness.ScratchTestCase):
    def small_folder(self):
        """A folder of 8 kB (two pages), mounted for this test."""
        full = self.path("full")
        os.mkdir(full)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8k", "tmpfs", full],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs here")
        self.addCleanup(subprocess.run, ["umount", full])
        return full

    def temporaries(self, directory=None):
        return glob.glob(os.path.join(directory or self.dir, "~latmesh-*.tmp"))

    def test_replaces_an_existing_file_and_leaves_no_temporary(self):
        self.write("grid.asm", OLD)
        result = self.run_latmesh("-o", "grid.asm")
        self.assertEqual((result.status, result.stdout), (0, ""))
        self.assertTrue(self.read("grid.asm").endswith(b"LatmeshEnd\t0, 0\r\n\r\n"))
        self.assertEqual(self.files(), ["grid.asm"])

    @unittest.skipIf(harness.WINDOWS, "POSIX permission bits")
    def test_replaced_file_keeps_its_permissions(self):
        self.write("grid.asm", OLD)
        os.chmod(self.path("grid.asm"), 0o640)
        result = self.run_latmesh("-o", "grid.asm")
        self.assertEqual(result.status, 0, result)
        self.assertEqual(os.stat(self.path("grid.asm")).st_mode & 0o777, 0o640)
        self.assertNotEqual(self.read("grid.asm"), OLD)

    def test_output_path_naming_a_folder_fails_cleanly(self):
        os.mkdir(self.path("grid.asm"))
        result = self.run_latmesh("-o", "grid.asm")
        self.assertEqual(result.status, harness.FAILED)
        self.assertEqual(result.stdout, "Can't open output file grid.asm\nStop\n")
        self.assertEqual(os.listdir(self.path("grid.asm")), [])
        self.assertEqual(self.files(), ["grid.asm"])

    @needs_small_folder
    def test_full_folder_keeps_the_old_file_and_leaves_no_temporary(self):
        full = self.small_folder()
        target = os.path.join(full, "grid.asm")
        with open(target, "wb") as f:
            f.write(OLD)
        # Cell 400, 100 at step 1 writes about 17 kB, more than the folder takes.
        result = self.run_latmesh("-x", "400", "-y", "100", "-s", "1", "-o", target, "-c")
        self.assertEqual(result.status, harness.FAILED)
        self.assertEqual(result.stdout, "Can't write output file %s\nStop\n" % target)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), OLD)
        self.assertEqual(sorted(os.listdir(full)), ["grid.asm"])

    @unittest.skipIf(harness.WINDOWS, "the Windows profile functions rewrite the file in place, where it fits")
    @needs_small_folder
    def test_settings_file_that_cannot_be_written_is_reported_and_kept(self):
        full = self.small_folder()
        settings = b"[latmesh]\r\nstep=5\r\n"
        for name, data in (("latmesh.ini", settings), ("bglc.exe", b""), ("filler", b"f" * 4096)):
            with open(os.path.join(full, name), "wb") as f:
                f.write(data)
        result = harness.run(["-b", "bglc.exe"], full)
        self.assertEqual(result.status, harness.FAILED)
        self.assertEqual(result.stdout, "Can't write settings file %s\nStop\n" % os.path.join(full, "latmesh.ini"))
        with open(os.path.join(full, "latmesh.ini"), "rb") as f:
            self.assertEqual(f.read(), settings)
        self.assertEqual(sorted(os.listdir(full)), ["bglc.exe", "filler", "latmesh.ini"])

    @unittest.skipIf(harness.WINDOWS, "stops the native program in a debugger")
    @unittest.skipUnless(shutil.which("gdb"), "needs gdb")
    def test_run_killed_before_the_rename_leaves_the_old_file(self):
        self.write("grid.asm", OLD)
        command = ["gdb", "-nx", "-batch", "-ex", "set breakpoint pending on", "-ex", "break rename",
                   "-ex", "run", "-ex", "kill", "--args", harness.PROGRAM, "-o", "grid.asm"]
        done = subprocess.run(command, cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=120)
        self.assertIn(b"Breakpoint 1", done.stdout, done.stdout)
        self.assertEqual(self.read("grid.asm"), OLD)
        # The stopped run had written its whole file under the temporary name.
        [temporary] = self.temporaries()
        with open(temporary, "rb") as f:
            self.assertTrue(f.read().endswith(b"LatmeshEnd\t0, 0\r\n\r\n"))


if __name__ == "__main__":
    harness.main()
