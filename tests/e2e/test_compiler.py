"""Starting the compiler on the written file.

A stand-in compiler (LATMESH_FAKEBGLC, built with the tests) is copied into the
scratch directory and named in latmesh.ini. It records its working directory,
the value of FAKEBGLC_TAG from its environment, whether it leads a process
group of its own, and its argument vector (on Windows: the command line it
received) into "fakebglc.rec", which appears whole once it is complete.
"""

import os
import shutil
import signal
import subprocess
import time
import unittest
from unittest import mock

import harness

FAKEBGLC = os.environ.get("LATMESH_FAKEBGLC", "")
RECORD = "fakebglc.rec"
TAG = "inherited-environment"


class CompilerTest(harness.ScratchTestCase):
    def setUp(self):
        super().setUp()
        environment = mock.patch.dict(os.environ, {"FAKEBGLC_TAG": TAG})
        environment.start()
        self.addCleanup(environment.stop)

    # -- helpers ----------------------------------------------------------

    def install_compiler(self, name="bglc.exe", macro_files=True):
        """Copies the stand-in to `name` (relative to the scratch directory),
        with the three macro files beside it unless `macro_files` is false."""
        target = self.path(name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(FAKEBGLC, target)
        if macro_files:
            self.add_macro_files(os.path.dirname(name) or ".")
        return name

    def settings(self, **keys):
        self.write("latmesh.ini", "[latmesh]\n" + "".join("%s=%s\n" % item for item in keys.items()))

    def reference(self):
        """The bytes latmesh writes without compiling; the compiler settings do not change them."""
        result = self.run_latmesh("-o", "reference.asm")
        self.assertEqual(result.status, 0, result)
        data = self.read("reference.asm")
        os.remove(self.path("reference.asm"))
        return data

    def wait_for_record(self, timeout=20.0):
        deadline = time.monotonic() + timeout
        while not os.path.exists(self.path(RECORD)):
            if time.monotonic() > deadline:
                self.fail("the stand-in compiler left no record")
            time.sleep(0.02)
        return self.parse_record()

    def parse_record(self):
        record = {"arg": [], "include": []}
        for field in self.read(RECORD).split(b"\0")[:-1]:
            name, _, value = field.decode("latin-1").partition("=")
            if name in ("arg", "include"):
                record[name].append(value)
            else:
                record[name] = value
        return record

    def assert_started(self, record, compiler, command_line, arguments):
        """The stand-in ran in the scratch directory with latmesh's environment,
        and got `command_line` (Windows) or `compiler` and `arguments` (POSIX)."""
        if harness.WINDOWS:
            self.assertEqual(record["cmdline"], command_line)
            self.assertTrue(record["cwd"].replace("\\", "/").lower().endswith(
                os.path.basename(self.dir).lower()), record["cwd"])
        else:
            self.assertEqual(record["arg"], [compiler] + arguments)
            self.assertEqual(record["cwd"], os.path.realpath(self.dir))
            self.assertEqual(record["group"], "own")
        self.assertEqual(record["tag"], TAG)

    # -- the command line ---------------------------------------------------

    def test_command_line_from_the_argument_text(self):
        # bglc_arguments, the command line built, the arguments a program gets from it
        cases = [
            ("", '/BGL "cell.asm" ', ["/BGL", "cell.asm"]),
            ("/Q", '/BGL "cell.asm" /Q', ["/BGL", "cell.asm", "/Q"]),
            ("/BGL %s /Q", "/BGL cell.asm /Q", ["/BGL", "cell.asm", "/Q"]),
            ('-o "%s.bgl" %s', '-o "cell.asm.bgl" %s', ["-o", "cell.asm.bgl", "%s"]),
            ("/Q; touch x", '/BGL "cell.asm" /Q; touch x', ["/BGL", "cell.asm", "/Q;", "touch", "x"]),
            ("$(id) `id` >y |z &", '/BGL "cell.asm" $(id) `id` >y |z &',
             ["/BGL", "cell.asm", "$(id)", "`id`", ">y", "|z", "&"]),
        ]
        compiler = self.install_compiler()
        self.settings(bglcpath=compiler)
        expected = self.reference()
        for arguments, command_line, argv in cases:
            with self.subTest(bglc_arguments=arguments):
                for name in (RECORD, "cell.asm"):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))
                self.settings(bglcpath=compiler, bglc_arguments=arguments)
                result = self.run_latmesh("-c", "-o", "cell.asm")
                self.assertEqual((result.status, result.stdout), (0, ""))
                self.assert_started(self.wait_for_record(), compiler, command_line, argv)
                self.assertEqual(self.read("cell.asm"), expected)
                # Nothing but the stand-in ran: no shell created a file.
                self.assertEqual(self.files(), sorted(["bglc.exe", "cell.asm", "latmesh.ini", RECORD] +
                                                      harness.MACRO_FILES))

    def test_blanks_in_the_output_path_and_the_compiler_path(self):
        os.mkdir(self.path("my dir"))
        compiler = self.install_compiler("my tools/bglc 1.exe")
        self.settings(bglcpath=compiler, bglc_arguments="/Q")
        result = self.run_latmesh("-c", "-o", "my dir/cell 1.asm")
        self.assertEqual((result.status, result.stdout), (0, ""))
        self.assert_started(self.wait_for_record(), compiler, '/BGL "my dir/cell 1.asm" /Q',
                            ["/BGL", "my dir/cell 1.asm", "/Q"])

    def test_command_line_beyond_255_characters_is_passed_whole(self):
        output = "c" * 116 + ".asm"
        arguments = " ".join(["/opt%03d" % i for i in range(25)])  # 199 characters
        compiler = self.install_compiler()
        self.settings(bglcpath=compiler, bglc_arguments=arguments)
        result = self.run_latmesh("-c", "-o", output)
        self.assertEqual((result.status, result.stdout), (0, ""))
        command_line = '/BGL "%s" %s' % (output, arguments)
        self.assertEqual(len(command_line), 327)
        self.assert_started(self.wait_for_record(), compiler, command_line,
                            ["/BGL", output] + arguments.split(" "))

    def test_compile_bgl_setting_starts_the_compiler(self):
        compiler = self.install_compiler()
        self.settings(bglcpath=compiler, compile_bgl="1")
        result = self.run_latmesh("-o", "cell.asm")
        self.assertEqual((result.status, result.stdout), (0, ""))
        self.assert_started(self.wait_for_record(), compiler, '/BGL "cell.asm" ', ["/BGL", "cell.asm"])

    def test_compiler_path_from_option_b(self):
        compiler = self.install_compiler()
        self.settings(bglc_arguments="/Q")
        result = self.run_latmesh("-b", compiler, "-c", "-o", "cell.asm")
        self.assertEqual((result.status, result.stdout), (0, ""))
        self.assert_started(self.wait_for_record(), compiler, '/BGL "cell.asm" /Q', ["/BGL", "cell.asm", "/Q"])

    def test_command_line_shown_above_debug_level_1(self):
        compiler = self.install_compiler()
        self.settings(bglcpath=compiler, bglc_arguments="/Q")
        line = "bglc-command: bglc.exe /BGL \"cell.asm\" /Q"
        with mock.patch.dict(os.environ, {"FAKEBGLC_SAY": "the stand-in speaks"}):
            for level, shown in (("1", False), ("2", True), ("3", True)):
                with self.subTest(debug=level):
                    if os.path.exists(self.path(RECORD)):
                        os.remove(self.path(RECORD))
                    result = self.run_latmesh("-d", level, "-c", "-o", "cell.asm")
                    self.assertEqual(result.status, 0, result)
                    self.wait_for_record()
                    lines = result.stdout.split("\n")
                    # The compiler shares standard output; latmesh's lines come first.
                    self.assertEqual(lines[-2:], ["the stand-in speaks", ""])
                    self.assertEqual(lines.count(line), 1 if shown else 0)
                    if shown:
                        self.assertEqual(lines[-3], line)
                    self.assertFalse(any(other.startswith("bglc-command:") and other != line for other in lines))

    def test_output_name_with_a_quote_is_refused_before_anything_is_written(self):
        compiler = self.install_compiler()
        self.settings(bglcpath=compiler)
        refused = ' : A file name with a double quote cannot be handed to bglc.exe\n'
        for args in (["-o", 'my"file.asm'], ["--cells", "400-401,100", "-o", 'my"grid.asm'],
                     ["-o", '"']):
            with self.subTest(args=args):
                self.assert_run(args + ["-c"], args[-1] + refused, harness.FAILED,
                                present=["bglc.exe", "latmesh.ini"] + harness.MACRO_FILES)
        if not harness.WINDOWS:
            # Without the compiler such a name is written as any other.
            self.assert_run(["-o", 'my"file.asm'], "", 0,
                            present=["bglc.exe", "latmesh.ini", 'my"file.asm'] + harness.MACRO_FILES)

    # -- the macro files beside the compiler ------------------------------------------

    def test_each_macro_file_missing_beside_the_compiler_is_named_before_it_starts(self):
        os.mkdir(self.path("elsewhere"))
        # (the compiler's path, the macro files beside it, its folder as the warnings spell it)
        cases = [
            ("bglc.exe", harness.MACRO_FILES, "."),
            ("bglc.exe", [], "."),
            ("bglc.exe", ["TDFHeaders.inc", "LatMesh.inc"], "."),
            ("bglc.exe", ["TDFMacros.inc", "LatMesh.inc"], "."),
            ("bglc.exe", ["TDFMacros.inc", "TDFHeaders.inc"], "."),
            ("my tools/bglc 1.exe", ["TDFMacros.inc"], "my tools"),
            ("./tools/bglc.exe", ["LatMesh.inc"], "./tools"),
        ]
        if not harness.WINDOWS:
            cases.append((self.path("abs", "bglc.exe"), ["TDFHeaders.inc"], self.path("abs")))
        for compiler, present, folder in cases:
            with self.subTest(compiler=compiler, present=present):
                self.reset({})
                self.install_compiler(compiler, macro_files=False)
                for name in present:
                    self.write(os.path.join(os.path.dirname(compiler), name), "; %s\r\n" % name)
                # Macro files elsewhere (in the current folder, for a compiler in another) do not count.
                for name in harness.MACRO_FILES:
                    self.write(os.path.join("elsewhere", name), "")
                self.settings(bglcpath=compiler)
                result = self.run_latmesh("-c", "-o", "elsewhere/cell.asm")
                missing = [name for name in harness.MACRO_FILES if name not in present]
                self.assertEqual((result.status, result.stdout),
                                 (0, "".join("Warning: %s is not in %s: bglc.exe will not find it\n" % (name, folder)
                                             for name in missing)))
                # The compiler still starts; looking for the source's includes
                # beside itself, as BGLC does, it misses those warned of.
                record = self.wait_for_record()
                self.assert_started(record, compiler, '/BGL "elsewhere/cell.asm" ',
                                    ["/BGL", "elsewhere/cell.asm"])
                self.assertEqual(record["include"],
                                 [name + (":missing" if name in missing else ":found") for name in harness.MACRO_FILES])

    def test_the_warnings_come_before_the_command_and_once_a_region(self):
        compiler = self.install_compiler(macro_files=False)
        self.add_macro_files()
        os.remove(self.path("LatMesh.inc"))
        self.settings(bglcpath=compiler, bglc_arguments="/Q")
        warning = "Warning: LatMesh.inc is not in .: bglc.exe will not find it"
        with mock.patch.dict(os.environ, {"FAKEBGLC_SAY": "the stand-in speaks"}):
            result = self.run_latmesh("-d", "2", "-c", "-o", "cell.asm")
            self.assertEqual(result.status, 0, result)
            self.wait_for_record()
            self.assertEqual(result.stdout.split("\n")[-4:],
                             [warning, 'bglc-command: bglc.exe /BGL "cell.asm" /Q', "the stand-in speaks", ""])
            self.assertEqual(result.stdout.count("Warning: "), 1)
            # Each file of a region is compiled in turn; the warning comes once, before the first.
            result = self.run_latmesh("--cells", "400-402,100", "-c", "-o", "g.asm")
        self.assertEqual((result.status, result.stdout),
                         (0, warning + "\n" + "the stand-in speaks\n" * 3))

    @unittest.skipIf(harness.WINDOWS, "POSIX signals")
    def test_the_compiler_starts_with_the_signals_the_run_started_with(self):
        # The run blocks the signals that end it and ignores SIGPIPE and
        # SIGXFSZ; the compiler gets the mask and the dispositions back.
        compiler = self.install_compiler()
        self.settings(bglcpath=compiler)
        cases = [("nothing ignored", (), ""),
                 ("SIGHUP and SIGPIPE ignored", (signal.SIGHUP, signal.SIGPIPE), "1,13")]
        runs = [("detached", ["-c", "-o", "cell.asm"]), ("waited for", ["-c", "--cells", "400-401,100", "-o", "g.asm"])]
        for case, ignored, listed in cases:
            for kind, args in runs:
                with self.subTest(case=case, compiler=kind):
                    if os.path.exists(self.path(RECORD)):
                        os.remove(self.path(RECORD))

                    def ignore(ignored=ignored):
                        for number in ignored:
                            signal.signal(number, signal.SIG_IGN)

                    done = subprocess.run([harness.PROGRAM] + args, cwd=self.dir, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                                          preexec_fn=ignore)
                    self.assertEqual((done.returncode, done.stdout), (0, b""), done)
                    record = self.wait_for_record()
                    self.assertEqual((record["blocked"], record["ignored"]), ("", listed))

    # -- no compiler, or one that cannot run ------------------------------------

    def test_invalid_compiler_path(self):
        os.mkdir(self.path("tools"))
        self.settings()
        expected = self.reference()
        for path in ("missing.exe", "", "tools/", "tools", "tools/missing.exe"):
            with self.subTest(bglcpath=path):
                self.settings(bglcpath=path)
                self.assert_run(["-c", "-o", "cell.asm"], "%s : Invalid path to bglc.exe\n" % path, harness.FAILED,
                                outputs={"cell.asm": expected})

    def test_no_compiling_checks_no_path(self):
        for value in ("0", "-1", "-7"):
            with self.subTest(compile_bgl=value):
                self.settings(bglcpath="missing.exe", compile_bgl=value)
                result = self.run_latmesh("-o", "cell.asm")
                self.assertEqual((result.status, result.stdout), (0, ""))
                self.assertTrue(self.read("cell.asm").endswith(b"LatmeshEnd\t0, 0\r\n\r\n"))

    def assert_cannot_start(self, reason):
        self.settings(bglcpath="bglc.exe")
        self.add_macro_files()
        expected = self.reference()
        result = self.run_latmesh("-c", "-o", "cell.asm")
        self.assertEqual(result.status, harness.FAILED)
        prefix = "bglc.exe : Can't start bglc.exe: "
        if harness.WINDOWS:
            self.assertTrue(result.stdout.startswith(prefix) and result.stdout.endswith("\n"), result)
        else:
            self.assertEqual(result.stdout, prefix + reason + "\n")
        self.assertEqual(self.read("cell.asm"), expected)
        self.assertFalse(os.path.exists(self.path(RECORD)))

    @unittest.skipIf(harness.WINDOWS, "Windows has no execute permission bit")
    def test_compiler_that_is_not_executable(self):
        self.install_compiler()
        os.chmod(self.path("bglc.exe"), 0o644)
        self.assert_cannot_start("Permission denied")

    def test_compiler_that_is_not_a_program(self):
        self.write("bglc.exe", "this is no program\n")
        os.chmod(self.path("bglc.exe"), 0o755)
        self.assert_cannot_start("Exec format error")

    # -- not waited for -----------------------------------------------------------

    def test_run_ends_before_the_compiler(self):
        compiler = self.install_compiler()
        self.settings(bglcpath=compiler)
        # The stand-in waits until this test makes the file GATE, so it can
        # record nothing before the run has ended: the run must end without it.
        # Standard output goes to a file: a pipe would stay open while the
        # compiler runs, and reading it would wait for the compiler.
        gate = "compiler.gate"
        with open(self.path("stdout.txt"), "wb") as out, \
                mock.patch.dict(os.environ, {"FAKEBGLC_GATE": gate}):
            process = subprocess.Popen(harness.EMULATOR + [harness.PROGRAM, "-c", "-o", "cell.asm"],
                                       cwd=self.dir, stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=subprocess.STDOUT, env=harness.environment_of_run())
            try:
                status = process.wait(timeout=60)
            finally:
                # The stand-in goes on, and ends, whatever the run did.
                self.write(gate, b"")
                if process.poll() is None:
                    process.kill()
                    process.wait()
        self.assertEqual(status, 0)
        self.assertTrue(self.read("cell.asm").endswith(b"LatmeshEnd\t0, 0\r\n\r\n"))
        self.assert_started(self.wait_for_record(), compiler, '/BGL "cell.asm" ', ["/BGL", "cell.asm"])
        self.assertEqual(self.read("stdout.txt"), b"")


if __name__ == "__main__":
    harness.main()
