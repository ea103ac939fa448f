"""Command lines: what every option does, as whole runs show it.

Every run starts in a scratch directory holding an empty latmesh.ini (so that
no settings file beside the program is read or written), two input files and
a stand-in compiler file, and compares standard output, exit status, the
files afterwards and what each written source file says.
"""

import os

import harness
from harness import FAILED
from messages import HELP, STEP_0, VERSION, echo, out_of_range, too_big, too_long, unknown
from scenery import DEFAULT, Source, summary


def too_big_option(key, text, option):
    return too_big(key, text, "option " + option)


def not_jobs(text):
    return "%s : Not a number of jobs\n" % text


def jobs_out_of_range(text):
    """A number of jobs as its text gives it, beyond 32 bits too."""
    return "Jobs %s is out of range 1 to 2147483647\n" % text


CELL = Source(400, 100, 32, 0, 11)   # cell.txt at step 5
OTHER = Source(1, 2, 32, 0, 10)      # other.txt at step 5
LONG = "n" * 260
LONGEST = "n" * 259
STORED = harness.crlf("[latmesh]\nbglcpath=bglc.exe\n")
SETUP = [".asm", "bglc.exe", "cell.txt", "latmesh.ini", "other.txt", "tools", "tools/bglc.exe"]

# (arguments, standard output, exit status, {output file: what it says})
RUNS = [
    # numbers, joined or separate
    ([], "", 0, {".asm": DEFAULT}),
    (["-x", "400", "-y", "100"], "", 0, {".asm": CELL}),
    (["-x400", "-y100", "-s5"], "", 0, {".asm": CELL}),
    (["-x", "400", "-y", "100", "-s", "1"], "", 0, {".asm": CELL._replace(polys=50)}),
    (["-x", " 400", "-y", "100abc", "-s1x"], "", 0, {".asm": CELL._replace(polys=50)}),
    (["-x", "767", "-y", "511", "-s", "1"], "", 0, {".asm": Source(767, 511, 32, 0, 49)}),
    (["-l7", "-t", "3"], "", 0, {".asm": DEFAULT._replace(layer=7, texture=3)}),
    (["-l", "0", "-t0", "-l+12"], "", 0, {".asm": DEFAULT._replace(layer=12)}),
    # a value missing at the end, or not a number, or out of its range: refused before writing
    (["-s"], out_of_range("MinuteDist", -1, 1, 60), FAILED, {}),
    (["-s", "-5"], out_of_range("MinuteDist", -5, 1, 60), FAILED, {}),
    (["-sx"], STEP_0, FAILED, {}),
    (["-s", "61"], out_of_range("MinuteDist", 61, 1, 60), FAILED, {}),
    (["-x"], out_of_range("CellX", -1, 0, 767), FAILED, {}),
    (["-y"], out_of_range("CellY", -1, 0, 511), FAILED, {}),
    (["-x", "768"], out_of_range("CellX", 768, 0, 767), FAILED, {}),
    (["-y", "512"], out_of_range("CellY", 512, 0, 511), FAILED, {}),
    (["-x", "-2147483648"], out_of_range("CellX", -2147483648, 0, 767), FAILED, {}),
    (["-x", "2147483647"], out_of_range("CellX", 2147483647, 0, 767), FAILED, {}),
    (["-l"], out_of_range("LayerID", -1), FAILED, {}),
    (["-t"], out_of_range("TextureID", -1), FAILED, {}),
    (["-s", "60", "-y", "10"],
     "NumPolys 0 is out of range 1 to 2147483647: cell 0, 10 has no grid line at MinuteDist 60\n", FAILED, {}),
    (["-x", "-1", "-y", "512", "-s", "0", "-l", "-1", "-t", "-2"],
     out_of_range("CellX", -1, 0, 767) + out_of_range("CellY", 512, 0, 511) + STEP_0 +
     out_of_range("LayerID", -1) + out_of_range("TextureID", -2), FAILED, {}),
    # numbers beyond 32 bits
    (["-x", "99999999999"], too_big_option("cellx", "99999999999", "-x"), FAILED, {}),
    (["-y2147483648"], too_big_option("celly", "2147483648", "-y"), FAILED, {}),
    (["-s", "-2147483649"], too_big_option("step", "-2147483649", "-s"), FAILED, {}),
    (["-l", "4294967296"], too_big_option("layerid", "4294967296", "-l"), FAILED, {}),
    (["-t", "99999999999999999999"], too_big_option("textureid", "99999999999999999999", "-t"), FAILED, {}),
    (["-d", "2147483648", "-h"], too_big_option("debug", "2147483648", "-d"), FAILED, {}),
    # the number of jobs: a whole number from 1 to 2147483647, read by one rule
    # for -j and --jobs, refused where it stands with the same message
    (["-j", "1"], "", 0, {".asm": DEFAULT}),
    (["-j3", "--jobs", "2147483647"], "", 0, {".asm": DEFAULT}),
    (["--jobs=4", "-x", "400", "-y", "100"], "", 0, {".asm": CELL}),
    (["-j", "+3", "--jobs", "007"], "", 0, {".asm": DEFAULT}),
    (["-j", "0"], out_of_range("Jobs", 0, 1), FAILED, {}),
    (["-j", "-1"], out_of_range("Jobs", -1, 1), FAILED, {}),
    (["-j"], out_of_range("Jobs", -1, 1), FAILED, {}),
    (["-jx"], not_jobs("x"), FAILED, {}),
    (["-j", "abc"], not_jobs("abc"), FAILED, {}),
    (["-j", "2x"], not_jobs("2x"), FAILED, {}),
    (["-j", " 2"], not_jobs(" 2"), FAILED, {}),
    (["-j", "0", "-s", "0"], out_of_range("Jobs", 0, 1), FAILED, {}),
    (["-s", "0", "-j", "0"], out_of_range("Jobs", 0, 1), FAILED, {}),
    (["-j", "4294967296"], jobs_out_of_range("4294967296"), FAILED, {}),
    (["-j", "99999999999"], jobs_out_of_range("99999999999"), FAILED, {}),
    (["-j-2147483649"], jobs_out_of_range("-2147483649"), FAILED, {}),
    (["-j", "-000"], out_of_range("Jobs", 0, 1), FAILED, {}),
    (["--jobs", "0"], out_of_range("Jobs", 0, 1), FAILED, {}),
    (["--jobs=2147483648"], jobs_out_of_range("2147483648"), FAILED, {}),
    (["--jobs", "00099999999999"], jobs_out_of_range("99999999999"), FAILED, {}),
    (["--jobs", "-1"], out_of_range("Jobs", -1, 1), FAILED, {}),
    (["--jobs=-3"], out_of_range("Jobs", -3, 1), FAILED, {}),
    (["--jobs", "2x"], not_jobs("2x"), FAILED, {}),
    (["--jobs", "abc"], not_jobs("abc"), FAILED, {}),
    (["--jobs="], not_jobs(""), FAILED, {}),
    (["--jobs"], "--jobs : Value N is missing\n", FAILED, {}),
    # arguments that end the run where they stand
    (["-"], unknown("-"), FAILED, {}),
    (["-X"], unknown("-X"), FAILED, {}),
    (["-q"], unknown("-q"), FAILED, {}),
    (["-1"], unknown("-1"), FAILED, {}),
    (["--x"], unknown("--x"), FAILED, {}),
    (["-q", "-h"], unknown("-q"), FAILED, {}),
    (["-x", "3", "-Q", "-y"], unknown("-Q"), FAILED, {}),
    (["-h"], HELP, 0, {}),
    (["-help"], HELP, 0, {}),
    (["-h", "-q"], HELP, 0, {}),
    (["-s", "0", "-h", "-v"], HELP, 0, {}),
    (["-v"], VERSION, 0, {}),
    (["-vx", "-h"], VERSION, 0, {}),
    # options without a value ignore the rest of their argument
    (["-p"], "p argument\n", 0, {".asm": DEFAULT}),
    (["-px", "-x", "400", "-p", "-y", "100"], "p argument\np argument\n", 0, {".asm": CELL}),
    (["-p", "5"], "p argument\nCan't open inputfile 5\n", FAILED, {}),
    (["-cfoo"], " : Invalid path to bglc.exe\n", FAILED, {".asm": DEFAULT}),
    # the argument echo, after the last argument
    (["-d1", "-x", "3", "-s", "0"], echo("-d1", "-x", "3", "-s", "0") + STEP_0, FAILED, {}),
    (["-s", "0", "-d", "1"], echo("-s", "0", "-d", "1") + STEP_0, FAILED, {}),
    (["-d1", "-d0", "-s", "0"], STEP_0, FAILED, {}),
    (["-d"], "", 0, {".asm": DEFAULT}),
    (["-d1", "-h"], HELP, 0, {}),
    (["-d1", "-q"], unknown("-q"), FAILED, {}),
    # the input file: option or bare argument, the later one counts
    (["cell.txt"], "", 0, {"cell.asm": CELL}),
    (["-i", "cell.txt"], "", 0, {"cell.asm": CELL}),
    (["-icell.txt"], "", 0, {"cell.asm": CELL}),
    (["-i", "cell.txt", "other.txt"], "", 0, {"other.asm": OTHER}),
    (["other.txt", "-i", "cell.txt"], "", 0, {"cell.asm": CELL}),
    (["cell.txt", "-i"], "", 0, {".asm": DEFAULT}),
    (["cell.txt", "-i", ""], "", 0, {".asm": DEFAULT}),
    (["cell.txt", ""], "", 0, {".asm": DEFAULT}),
    (["-x", "3", "-y", "4", "cell.txt"], "", 0, {"cell.asm": CELL}),
    (["-x", "3", "-i", "cell.txt", "-y", "4"], "", 0, {"cell.asm": CELL}),
    (["-x", "3", "-i", "-x"], "Can't open inputfile -x\n", FAILED, {}),
    # the output file
    (["-o", "out.asm"], "", 0, {"out.asm": DEFAULT}),
    (["-oout.asm", "cell.txt"], "", 0, {"out.asm": CELL}),
    (["-o", "out.asm", "-o"], "", 0, {".asm": DEFAULT}),
    # texts beyond a path's 259 characters are refused, not cut
    (["-i", LONG], too_long("inputfile", "option -i"), FAILED, {}),
    (["-i" + LONG], too_long("inputfile", "option -i"), FAILED, {}),
    ([LONG], too_long("inputfile", "argument 1"), FAILED, {}),
    (["-x", "3", LONG], too_long("inputfile", "argument 3"), FAILED, {}),
    (["-o", LONG], too_long("outputfile", "option -o"), FAILED, {}),
    (["-b", LONG], too_long("bglcpath", "option -b"), FAILED, {}),
    ([LONGEST], "Can't open inputfile %s\n" % LONGEST, FAILED, {}),
]

# Option -b: (arguments, standard output, exit status, latmesh.ini afterwards, {output file: summary})
COMPILER_PATHS = [
    (["-b", "bglc.exe"], "", 0, STORED, {".asm": DEFAULT}),
    (["-bbglc.exe"], "", 0, STORED, {".asm": DEFAULT}),
    (["-b", "bglc.exe", "-h"], HELP, 0, STORED, {}),
    (["-b", "bglc.exe", "-q"], unknown("-q"), FAILED, STORED, {}),
    (["-b", "bglc.exe", "-s", "0"], STEP_0, FAILED, STORED, {}),
    (["-b", "tools/bglc.exe", "-b", "bglc.exe"], "", 0, STORED, {".asm": DEFAULT}),
    (["-b", "missing.exe"], "missing.exe : Invalid path to bglc.exe\n", FAILED, b"", {}),
    (["-b", "tools/"], "tools/ : Invalid path to bglc.exe\n", FAILED, b"", {}),
    (["-b", "tools"], "tools : Invalid path to bglc.exe\n", FAILED, b"", {}),
    (["-b", "missing.exe", "-h"], "missing.exe : Invalid path to bglc.exe\n", FAILED, b"", {}),
    (["-h", "-b", "bglc.exe"], HELP, 0, b"", {}),
    (["-b"], "", 0, b"", {".asm": DEFAULT}),
    (["-b", ""], "", 0, b"", {".asm": DEFAULT}),
]

# "--" ends the options: (arguments, standard output, exit status, {output file: what it says})
END_OF_OPTIONS = [
    (["--", "-cell.txt"], "", 0, {"-cell.asm": CELL}),
    (["-x", "1", "--", "-cell.txt"], "", 0, {"-cell.asm": CELL}),
    (["--", "-cell.txt", "other.txt"], "", 0, {"other.asm": OTHER}),
    (["-p", "--", "-p"], "p argument\nCan't open inputfile -p\n", FAILED, {}),
    (["--", "-h"], "Can't open inputfile -h\n", FAILED, {}),
    (["--", "--help"], "Can't open inputfile --help\n", FAILED, {}),
    (["--", "-cell.txt", "--"], "Can't open inputfile --\n", FAILED, {}),
    (["--"], "", 0, {".asm": DEFAULT}),
    # As an option's value it is that value.
    (["-o", "--", "-p"], "p argument\n", 0, {"--": DEFAULT}),
    (["-o", "--", "cell.txt"], "", 0, {"--": CELL}),
]


class OptionTest(harness.ScratchTestCase):
    def setUp(self):
        super().setUp()
        self.write("latmesh.ini", b"")
        self.write("cell.txt", "Gridcell 400, 100\r\n")
        self.write("other.txt", "Gridcell 1, 2\r\n")
        self.write("bglc.exe", b"")
        os.mkdir(self.path("tools"))
        self.write(os.path.join("tools", "bglc.exe"), b"")
        # An existing output file: a refused run leaves it as it was.
        self.write(".asm", b"old")

    def check_run(self, args, stdout, status, outputs):
        """One case from the files of setUp; a refused run leaves the old .asm as it was."""
        self.reset({".asm": b"old", "latmesh.ini": b""}, keep=SETUP)
        self.assert_run(args, stdout, status, present=SETUP, outputs=outputs, view=summary, kept={".asm": b"old"})

    def test_runs(self):
        for args, stdout, status, outputs in RUNS:
            with self.subTest(args=args):
                self.check_run(args, stdout, status, outputs)

    def test_double_dash_makes_what_follows_the_input_file(self):
        setup = SETUP + ["-cell.txt"]
        for args, stdout, status, outputs in END_OF_OPTIONS:
            with self.subTest(args=args):
                self.reset({".asm": b"old", "latmesh.ini": b"", "-cell.txt": "Gridcell 400, 100\r\n"}, keep=setup)
                self.assert_run(args, stdout, status, present=setup, outputs=outputs, view=summary,
                                kept={".asm": b"old"})

    def test_echo_comes_after_all_options_are_applied(self):
        result = self.run_latmesh("-d1", "-x", "3")
        self.assertEqual(result.status, 0, result)
        self.assertTrue(result.stdout.startswith(echo("-d1", "-x", "3") + "1) Latitude : "), result)

    def test_compiler_path_is_checked_and_stored_at_once(self):
        for args, stdout, status, ini, outputs in COMPILER_PATHS:
            with self.subTest(args=args):
                self.check_run(args, stdout, status, outputs)
                self.assertEqual(self.read("latmesh.ini"), ini)


if __name__ == "__main__":
    harness.main()
