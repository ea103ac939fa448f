"""The input stage: the cell that an input file names after "Gridcell", and
the runs that refuse it."""

import os
import unittest

import harness
from harness import FAILED
from messages import echo, out_of_range
from scenery import Source, summary

CELL = Source(400, 100, 32, 0, 11)  # cell 400, 100 at step 5
NO_KEYWORD = "Can't find keyword Gridcell in input file cell.txt\n"
NO_COMMA = "Can't find comma after keyword Gridcell in input file cell.txt\n"
BAD_X = out_of_range("CellX", -1, 0, 767)
BAD_Y = out_of_range("CellY", -1, 0, 511)

# (cell.txt, arguments, standard output, exit status, {output file: what it says})
RUNS = [
    ("Gridcell 400, 100\r\n", ["cell.txt"], "", 0, {"cell.asm": CELL}),
    ("; Gridcell 400, 100 was the old cell\nGridcell 1, 2\n", ["cell.txt"], "", 0, {"cell.asm": CELL}),
    ("Gridcell 400\n\n; row, 100\n", ["cell.txt", "-x", "3", "-y", "4"], "", 0, {"cell.asm": CELL}),
    ("Gridcell 400, 100\n", ["-x", "3", "-i", "cell.txt", "-y", "4"], "", 0, {"cell.asm": CELL}),
    ("Gridcell 400, 100\n", ["cell.txt", "-d2", "-s", "0"],
     echo("cell.txt", "-d2", "-s", "0") + "[getXfromFile] Use X value  400 from input file cell.txt\n"
     "[getYfromFile] Use Y value  100 from input file cell.txt\n" + out_of_range("MinuteDist", 0, 1, 60), FAILED, {}),
    # a lookup that fails gives -1, which the run refuses
    ("no cell here\n", ["cell.txt"], NO_KEYWORD + NO_KEYWORD + BAD_X + BAD_Y, FAILED, {}),
    ("", ["cell.txt"], NO_KEYWORD + NO_KEYWORD + BAD_X + BAD_Y, FAILED, {}),
    ("GridCellDefine 400, 100\n", ["cell.txt"], NO_KEYWORD + NO_KEYWORD + BAD_X + BAD_Y, FAILED, {}),
    ("\x1aGridcell 400, 100\n", ["cell.txt"], NO_KEYWORD + NO_KEYWORD + BAD_X + BAD_Y, FAILED, {}),
    ("no cell\n", ["cell.txt", "-d2"], echo("cell.txt", "-d2") + "[getXfromFile] " + NO_KEYWORD +
     "[getYfromFile] " + NO_KEYWORD + BAD_X + BAD_Y, FAILED, {}),
    ("Gridcell 400\n", ["cell.txt"], NO_COMMA + BAD_Y, FAILED, {}),
    ("Gridcell 400\n", ["cell.txt", "-d2"], echo("cell.txt", "-d2") +
     "[getXfromFile] Use X value  400 from input file cell.txt\n[getYfromFile] " + NO_COMMA + BAD_Y, FAILED, {}),
    ("Gridcell 768, 512\n", ["cell.txt"], out_of_range("CellX", 768, 0, 767) + out_of_range("CellY", 512, 0, 511),
     FAILED, {}),
    ("Gridcell 99999999999, 100\n", ["cell.txt"],
     "Can't use X value  99999999999 from input file cell.txt: out of range 0 to 2147483647\n" + BAD_X, FAILED, {}),
    ("Gridcell %s400, 100\n" % (" " * 253), ["cell.txt"],
     "Can't use X value longer than 255 characters from input file cell.txt\n" + BAD_X, FAILED, {}),
    # the file must be there
    ("Gridcell 400, 100\n", ["missing.txt"], "Can't open inputfile missing.txt\n", FAILED, {}),
    ("Gridcell 400, 100\n", ["data/"], "Can't open inputfile data/\n", FAILED, {}),
    ("Gridcell 400, 100\n", ["data"], "Can't open inputfile data\n", FAILED, {}),
    # the output name follows the input file's
    ("Gridcell 400, 100\n", [os.path.join("data", "cell.old.txt")], "", 0, {"data/cell.old.asm": CELL}),
]


class InputCellTest(harness.ScratchTestCase):
    def test_runs(self):
        setup = ["cell.asm", "cell.txt", "data", "data/cell.old.txt", "latmesh.ini"]
        os.mkdir(self.path("data"))
        for text, args, stdout, status, outputs in RUNS:
            with self.subTest(text=text[:40], args=args):
                # No settings file beside the program is read; a refused run leaves the old cell.asm.
                self.reset({"latmesh.ini": b"", "cell.txt": text, "data/cell.old.txt": text, "cell.asm": b"old"},
                           keep=setup)
                self.assert_run(args, stdout, status, present=setup, outputs=outputs, view=summary,
                                kept={"cell.asm": b"old"})


    @unittest.skipIf(harness.WINDOWS, "a POSIX device name")
    def test_a_pipe_as_input_file_is_read_once(self):
        # A pipe gives its bytes once: a second read of /dev/stdin would find nothing.
        self.write("latmesh.ini", b"")
        reading, writing = os.pipe()
        os.write(writing, b"Gridcell 400, 100\n")
        os.close(writing)
        with os.fdopen(reading, "rb") as stdin:
            result = self.run_latmesh("/dev/stdin", "-o", "cell.asm", stdin=stdin)
        self.assertEqual((result.stdout, result.status), ("", 0))
        self.assertEqual(summary(self.read("cell.asm")), CELL)
        self.assertEqual(self.files(), ["cell.asm", "latmesh.ini"])

class BoundedReadingTest(harness.ScratchTestCase):
    """The input file is read only as far as its cell's values reach."""

    def test_a_large_sparse_file_with_the_cell_on_its_first_line(self):
        # 1 GiB that takes no room on the disk; the memory limit makes a run
        # that would read it whole fail instead of taking the machine's memory.
        self.write("latmesh.ini", b"")
        self.write("cell.txt", b"Gridcell 400, 100\r\n; the rest of the file\r\n")
        os.truncate(self.path("cell.txt"), 1 << 30)
        result = self.run_latmesh("cell.txt", "-o", "cell.asm", preexec_fn=harness.memory_limit(256))
        self.assertEqual((result.stdout, result.status), ("", 0), result)
        self.assertEqual(summary(self.read("cell.asm")), CELL)
        self.assertEqual(self.files(), ["cell.asm", "cell.txt", "latmesh.ini"])

    @unittest.skipIf(harness.WINDOWS, "a POSIX device name")
    def test_a_pipe_whose_writer_stays_is_read_as_far_as_the_cell(self):
        # The writer keeps its end open until the run has ended: a run that
        # waited for the end of the pipe would never end (the timeout guards).
        self.write("latmesh.ini", b"")
        reading, writing = os.pipe()
        try:
            os.write(writing, b"Gridcell 400, 100\n")
            with os.fdopen(reading, "rb") as stdin:
                reading = None
                result = self.run_latmesh("/dev/stdin", "-o", "cell.asm", stdin=stdin, timeout=30)
        finally:
            os.close(writing)
            if reading is not None:
                os.close(reading)
        self.assertEqual((result.stdout, result.status), ("", 0), result)
        self.assertEqual(summary(self.read("cell.asm")), CELL)


if __name__ == "__main__":
    harness.main()
