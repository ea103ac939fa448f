"""A run under a limit of the process (open files, address space) does with
any number of jobs what it does with one: the same files, byte for byte, the
same messages and the same exit status, whether it succeeds or not."""

import os
import resource
import shutil
import subprocess
import unittest

import harness

posix_only = unittest.skipIf(harness.WINDOWS or harness.EMULATOR, "limits of a native process")


def limited(kind, value):
    """A preexec_fn that sets the soft limit `kind` of the run to `value`."""
    def limit():
        resource.setrlimit(kind, (value, resource.getrlimit(kind)[1]))
    return limit


@posix_only
class LimitTest(harness.ScratchTestCase):
    def run_in(self, folder, args, limit):
        """(exit status, standard output, {name: bytes}) of a run of `args` into
        the new folder `folder` of the scratch directory, under `limit`."""
        shutil.rmtree(self.path(folder), ignore_errors=True)
        os.mkdir(self.path(folder))
        done = subprocess.run([harness.PROGRAM] + args + ["-o", folder + "/g.asm"], cwd=self.dir,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                              preexec_fn=limit, env=harness.environment_of_run())
        files = {name: self.read(os.path.join(folder, name)) for name in sorted(os.listdir(self.path(folder)))}
        return done.returncode, done.stdout.decode("latin-1"), files

    def test_the_number_of_jobs_changes_nothing_under_a_limit(self):
        region = ["--cells", "100-199,100-109", "-s", "1"]
        larger = ["--cells", "100-199,100-119", "-s", "1"]
        # (name, the run, the limit, its exit status, its messages)
        cases = [
            ("16 open files", region, limited(resource.RLIMIT_NOFILE, 16), 0, ""),
            ("400 open files, some unnamed", region, limited(resource.RLIMIT_NOFILE, 400), 0, ""),
        ]
        # The sanitizers' runtime needs descriptors of its own to start and
        # reserves terabytes of shadow memory, so it cannot run under these.
        if not harness.SANITIZED:
            cases.append(("4 open files", region, limited(resource.RLIMIT_NOFILE, 4), harness.FAILED,
                          "Can't open output file j%d/g_100_100.asm: Too many open files (raise the limit of open "
                          "files with ulimit -n)\nStop\nNo file of the region was replaced\n"))
            cases.append(("100 MB of address space", larger, limited(resource.RLIMIT_AS, 100 * 1024 * 1024), 0, ""))
        self.write("latmesh.ini", b"")
        for name, args, limit, status, stdout in cases:
            with self.subTest(limit=name):
                runs = {}
                for jobs in (1, 16):
                    folder = "j%d" % jobs
                    runs[jobs] = self.run_in(folder, args + ["-j", str(jobs)], limit)
                    self.assertEqual(runs[jobs][:2], (status, stdout.replace("%d", str(jobs))))
                self.assertEqual(runs[16][2], runs[1][2])
                self.assertEqual(len(runs[1][2]), 0 if status else 1000 if args is region else 2000)


if __name__ == "__main__":
    harness.main()
