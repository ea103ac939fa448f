"""The bash completion of latmesh: every option, short and long; file names
after the options that name a file (also as --name=FILE), for a bare word and
after "--"; nothing after the options that take a number, a position or a
range. The options are those the built program (LATMESH_PROGRAM, found on
PATH as latmesh) lists in its --help. The completion function is driven as
bash drives it (COMP_WORDS split at blanks, "=" and ":"), and through readline
in an interactive bash: Tab completing the line, Tab Tab listing the
candidates."""

import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest

COMPLETION = os.environ.get("LATMESH_COMPLETION", "")
PROGRAM = os.environ.get("LATMESH_PROGRAM", "")

# A folder holding the program as "latmesh", put first on PATH.
PROGRAM_FOLDER = tempfile.mkdtemp(prefix="latmesh-completion-bin-")
os.symlink(os.path.abspath(PROGRAM) if PROGRAM else "/nonexistent", os.path.join(PROGRAM_FOLDER, "latmesh"))
SEARCH_PATH = PROGRAM_FOLDER + ":" + os.environ.get("PATH", "/usr/bin:/bin")

def listed_options(pattern):
    """The options of the program's --help whose lines match `pattern`, each with the form of its value
    ("" for none)."""
    with tempfile.TemporaryDirectory() as scratch:
        # Where a latmesh.ini stands, so that no settings file beside the built program is read.
        open(os.path.join(scratch, "latmesh.ini"), "wb").close()
        done = subprocess.run([os.path.abspath(PROGRAM), "--help"], cwd=scratch, stdout=subprocess.PIPE, check=True)
    return dict(re.findall(r"^\t(%s)(?: (\S+))?  " % pattern, done.stdout.decode("latin-1"), re.M))


LONG_VALUES = listed_options("--[a-z0-9-]+") if PROGRAM else {}
LONG = sorted(LONG_VALUES)
SHORT_VALUES = listed_options("-[^- ]") if PROGRAM else {}
SHORT = sorted(SHORT_VALUES)

# The folder the completions run in.
FIXTURE_FILES = ["cell.txt", "grid.asm", "my file.asm", "step=1.asm", "maps/a.kml", "maps/b.svg"]
FIXTURE_FOLDERS = ["maps", "out"]
EVERY_NAME = ["cell.txt", "grid.asm", "maps", "my file.asm", "out", "step=1.asm"]

# The script that calls the completion as `complete -F` does: the words and
# the line come in the environment, one word a line; the candidates go out
# one a line.
DRIVER = r"""
source "$1"
mapfile -t COMP_WORDS <<< "$WORDS"
COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
COMP_LINE=$LINE
COMP_POINT=${#LINE}
[[ -n ${BREAKS+set} ]] && COMP_WORDBREAKS=$BREAKS
_latmesh latmesh "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
(( ${#COMPREPLY[@]} == 0 )) || printf '%s\n' "${COMPREPLY[@]}"
"""

# (line up to the cursor, the words bash makes of it, the candidates)
CASES = [
    ("latmesh -", ["latmesh", "-"], SHORT + LONG),
    ("latmesh --", ["latmesh", "--"], LONG),
    ("latmesh --sv", ["latmesh", "--sv"], ["--svg"]),
    ("latmesh -x 1 --a", ["latmesh", "-x", "1", "--a"], ["--area", "--at"]),
    ("latmesh --svgx", ["latmesh", "--svgx"], []),
    # The input file, as a bare word: also after a flag, after a value
    # joined to its option and after an option's value.
    ("latmesh ", ["latmesh", ""], EVERY_NAME),
    ("latmesh -p c", ["latmesh", "-p", "c"], ["cell.txt"]),
    ("latmesh -s5 c", ["latmesh", "-s5", "c"], ["cell.txt"]),
    ("latmesh -x 4 g", ["latmesh", "-x", "4", "g"], ["grid.asm"]),
    ("latmesh --where m", ["latmesh", "--where", "m"], ["maps", "my file.asm"]),
    # The options that name a file.
    ("latmesh -o ", ["latmesh", "-o", ""], EVERY_NAME),
    ("latmesh -o g", ["latmesh", "-o", "g"], ["grid.asm"]),
    ("latmesh -i maps/", ["latmesh", "-i", "maps/"], ["maps/a.kml", "maps/b.svg"]),
    ("latmesh -b m", ["latmesh", "-b", "m"], ["maps", "my file.asm"]),
    ("latmesh --svg o", ["latmesh", "--svg", "o"], ["out"]),
    ("latmesh --kml maps/a", ["latmesh", "--kml", "maps/a"], ["maps/a.kml"]),
    ("latmesh --cov", ["latmesh", "--cov"], ["--cover"]),
    ("latmesh --cover maps/", ["latmesh", "--cover", "maps/"], ["maps/a.kml", "maps/b.svg"]),
    ("latmesh --cover=maps/a", ["latmesh", "--cover", "=", "maps/a"], ["maps/a.kml"]),
    # Whatever follows an option that takes a value is its value.
    ("latmesh -o -x ", ["latmesh", "-o", "-x", ""], EVERY_NAME),
    ("latmesh -o -", ["latmesh", "-o", "-"], []),
    # Quoted and escaped names.
    ('latmesh -o "my f', ["latmesh", "-o", '"my f'], ["my file.asm"]),
    ("latmesh -o my\\ f", ["latmesh", "-o", "my\\ f"], ["my file.asm"]),
    # --name=FILE: readline replaces only what follows the "=".
    ("latmesh --svg=", ["latmesh", "--svg", "="], EVERY_NAME),
    ("latmesh --svg=m", ["latmesh", "--svg", "=", "m"], ["maps", "my file.asm"]),
    ("latmesh --kml=maps/b", ["latmesh", "--kml", "=", "maps/b"], ["maps/b.svg"]),
    ("latmesh --svg=a.svg c", ["latmesh", "--svg", "=", "a.svg", "c"], ["cell.txt"]),
    # A name with a break character in it: the candidates are what follows
    # the last one, which readline replaces.
    ("latmesh -o step=", ["latmesh", "-o", "step", "="], ["1.asm"]),
    ("latmesh --svg=step=", ["latmesh", "--svg", "=", "step", "="], ["1.asm"]),
    ("latmesh step=1", ["latmesh", "step", "=", "1"], ["1.asm"]),
    # Numbers, positions and ranges: nothing.
    ("latmesh -x ", ["latmesh", "-x", ""], []),
    ("latmesh -y 1", ["latmesh", "-y", "1"], []),
    ("latmesh -s ", ["latmesh", "-s", ""], []),
    ("latmesh -l ", ["latmesh", "-l", ""], []),
    ("latmesh -t ", ["latmesh", "-t", ""], []),
    ("latmesh -d ", ["latmesh", "-d", ""], []),
    ("latmesh --cells=", ["latmesh", "--cells", "="], []),
    ("latmesh --cells ", ["latmesh", "--cells", ""], []),
    ("latmesh --at 47:2", ["latmesh", "--at", "47", ":", "2"], []),
    ("latmesh --at=47:", ["latmesh", "--at", "=", "47", ":"], []),
    ("latmesh --area 1,2,3,", ["latmesh", "--area", "1,2,3,"], []),
    ("latmesh -j ", ["latmesh", "-j", ""], []),
    ("latmesh -j 4 c", ["latmesh", "-j", "4", "c"], ["cell.txt"]),
    ("latmesh -j4 -", ["latmesh", "-j4", "-"], SHORT + LONG),
    # After "--" every word is the input file, one that begins with "-" too.
    ("latmesh -- c", ["latmesh", "--", "c"], ["cell.txt"]),
    ("latmesh -- -", ["latmesh", "--", "-"], []),
    ("latmesh -- -x ", ["latmesh", "--", "-x", ""], EVERY_NAME),
    ("latmesh -- --svg=m", ["latmesh", "--", "--svg", "=", "m"], []),
    # As an option's value "--" is that value.
    ("latmesh -o -- -", ["latmesh", "-o", "--", "-"], SHORT + LONG),
    # An option that takes no value is given none.
    ("latmesh --where=", ["latmesh", "--where", "="], []),
]


def make_fixture():
    folder = tempfile.mkdtemp(prefix="latmesh-completion-")
    for name in FIXTURE_FOLDERS:
        os.mkdir(os.path.join(folder, name))
    for name in FIXTURE_FILES:
        open(os.path.join(folder, name), "w").close()
    return folder


class CompletionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = make_fixture()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def complete(self, line, words, breaks=None):
        environment = dict(os.environ, LINE=line, WORDS="\n".join(words), PATH=SEARCH_PATH)
        if breaks is not None:
            environment["BREAKS"] = breaks
        done = subprocess.run(["bash", "--norc", "--noprofile", "-c", DRIVER, "driver", COMPLETION],
                              cwd=self.dir, env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        return sorted(done.stdout.decode().splitlines())

    def test_registers_the_function_for_latmesh(self):
        done = subprocess.run(["bash", "--norc", "--noprofile", "-c",
                               'source "$1"; complete -p latmesh', "check", COMPLETION],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"complete -F _latmesh latmesh\n", b""))

    def test_the_program_lists_the_options_this_suite_knows(self):
        self.assertLessEqual({"--at", "--where", "--cells", "--area", "--cover", "--force", "--svg", "--kml",
                              "--help", "--version", "--jobs"}, set(LONG))
        self.assertEqual(SHORT_VALUES, {"-b": "FILE", "-c": "", "-d": "N", "-h": "", "-i": "FILE", "-j": "N",
                                        "-l": "N", "-o": "FILE", "-p": "", "-s": "N", "-t": "N", "-v": "",
                                        "-x": "N", "-y": "N"})

    def test_every_short_option_with_what_follows_it(self):
        # A file after one whose value is FILE, nothing after one with another
        # value, and after one without a value the input file.
        for option, form in SHORT_VALUES.items():
            with self.subTest(option=option):
                self.assertEqual(self.complete("latmesh -x 1 " + option, ["latmesh", "-x", "1", option]), [option])
                expected = ["grid.asm"] if form in ("FILE", "") else []
                self.assertEqual(self.complete("latmesh %s g" % option, ["latmesh", option, "g"]), expected)

    def test_every_long_option_with_what_follows_it(self):
        # A file after one whose value is FILE, nothing after one with another
        # value, and after one without a value the input file.
        for option, form in LONG_VALUES.items():
            with self.subTest(option=option):
                self.assertEqual(self.complete("latmesh -x 1 " + option[:-1], ["latmesh", "-x", "1", option[:-1]]),
                                 [name for name in LONG if name.startswith(option[:-1])])
                expected = ["grid.asm"] if form in ("FILE", "") else []
                self.assertEqual(self.complete("latmesh %s g" % option, ["latmesh", option, "g"]), expected)
                if form:
                    self.assertEqual(self.complete("latmesh %s=g" % option, ["latmesh", option, "=", "g"]),
                                     expected)

    def test_candidates(self):
        for line, words, expected in CASES:
            with self.subTest(line=line):
                self.assertEqual(self.complete(line, words), sorted(expected))

    def test_name_and_value_in_one_word_when_bash_does_not_split_at_equals(self):
        self.assertEqual(self.complete("latmesh --svg=m", ["latmesh", "--svg=m"], breaks=" \t\n\"'"),
                         ["--svg=maps", "--svg=my file.asm"])

    def test_words_from_comp_words_alone(self):
        # Without COMP_LINE (a caller that sets only the words) the words are
        # taken as bash split them.
        self.assertEqual(self.complete("", ["latmesh", "-o", "g"]), ["grid.asm"])
        self.assertEqual(self.complete("", ["latmesh", "--sv"]), ["--svg"])


def end_shell(pid, fd):
    """Closes the terminal and ends the shell if it still runs."""
    os.close(fd)
    try:
        # Not yet waited for, so the number is still this shell's.
        if os.waitpid(pid, os.WNOHANG) == (0, 0):
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
    except ChildProcessError:  # the test has waited for it
        pass


class ReadlineTest(unittest.TestCase):
    """Tab pressed in an interactive bash: the line as readline leaves it, and
    what Tab Tab lists."""

    # (what is typed before the tab, the line after it)
    CASES = [
        ("latmesh --sv", "latmesh --svg "),
        ("latmesh --jo", "latmesh --jobs "),
        ("latmesh -o my", "latmesh -o my\\ file.asm "),
        ("latmesh -o ou", "latmesh -o out/"),
        ("latmesh --svg=ma", "latmesh --svg=maps/"),
        ("latmesh --svg=maps/b", "latmesh --svg=maps/b.svg "),
        ("latmesh --at 47:2", "latmesh --at 47:2"),
        ("latmesh ce", "latmesh cell.txt "),
        ("latmesh -o step=", "latmesh -o step=1.asm "),
        ("latmesh -j ", "latmesh -j "),
        ("latmesh -- ce", "latmesh -- cell.txt "),
    ]

    def type_lines(self, typed):
        """Types each text of `typed` into an interactive bash in a fixture
        folder, followed by Control-T, which records the line as readline
        then holds it and shows a mark "@@<n>@@" on the terminal. Returns for
        each text the recorded line and what the terminal showed while it was
        typed (from the mark before it to its own)."""
        folder = make_fixture()
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        record = tempfile.mkdtemp(prefix="latmesh-readline-")
        self.addCleanup(shutil.rmtree, record, ignore_errors=True)
        lines = os.path.join(record, "lines")
        environment = {"PATH": SEARCH_PATH, "HOME": folder, "TERM": "dumb",
                       "INPUTRC": "/dev/null", "HISTFILE": "/dev/null", "PS1": "$ ", "LC_ALL": "C"}
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(folder)
                os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], environment)
            finally:
                os._exit(127)
        self.addCleanup(end_shell, pid, fd)
        # Room for a list of every option on a few lines, without a pager.
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
        shown = bytearray()

        def wait_for(done):
            """Reads what the shell shows until done() holds; False at the
            shell's end or after a minute."""
            deadline = time.monotonic() + 60
            while not done():
                if time.monotonic() > deadline:
                    return False
                ready, _, _ = select.select([fd], [], [], 1)
                if ready:
                    try:
                        data = os.read(fd, 4096)
                    except OSError:  # the shell has ended
                        data = b""
                    if not data:
                        return done()
                    shown.extend(data)
            return True

        def recorded():
            if not os.path.exists(lines):
                return []
            with open(lines) as f:
                return f.read().split("\n")[:-1]

        # Keys typed before readline reads them would meet the terminal's own
        # line editing: each part waits for the shell. The new prompt shows
        # once the setup has run; Control-U clears the line after each text.
        os.write(fd, ('source "%s"\nmarks=0\nbind -x \'"\\C-t": printf "%%s\\n" "$READLINE_LINE" >> "%s"; '
                      'printf "@@%%d@@\\n" $((++marks))\'\n'
                      "PS1='READY''> '\n" % (COMPLETION, lines)).encode())
        self.assertTrue(wait_for(lambda: b"READY> " in shown), shown)
        segments = []
        for count, text in enumerate(typed, 1):
            start = len(shown)
            os.write(fd, (text + "\x14").encode())
            mark = b"@@%d@@" % count
            self.assertTrue(wait_for(lambda: len(recorded()) == count and mark in shown[start:]),
                            (text, recorded(), shown))
            segment = bytes(shown[:shown.index(mark, start)])
            previous = b"@@%d@@" % (count - 1)
            segments.append(segment[segment.rfind(previous) + len(previous):] if count > 1 else segment[start:])
            os.write(fd, b"\x15")
        os.write(fd, b"exit\n")
        wait_for(lambda: False)
        self.assertEqual(os.waitpid(pid, 0)[1], 0)
        return list(zip(recorded(), (segment.decode("latin-1") for segment in segments)))

    def test_tab_completes_the_line(self):
        typed = self.type_lines([line + "\t" for line, _ in self.CASES])
        self.assertEqual([line for line, _ in typed], [after for _, after in self.CASES])

    def test_tab_tab_lists_the_candidates(self):
        (short_line, short_shown), (jobs_line, jobs_shown), (input_line, input_shown) = self.type_lines(
            ["latmesh -\t\t", "latmesh -j \t\t", "latmesh -j 2 \t\t"])
        # Every option, -j among them; the line stays as it was typed.
        self.assertEqual(short_line, "latmesh -")
        self.assertLessEqual(set(SHORT + LONG), set(short_shown.split()), short_shown)
        self.assertIn("-j", short_shown.split())
        # A number: nothing listed, no file name.
        self.assertEqual(jobs_line, "latmesh -j ")
        for name in EVERY_NAME:
            self.assertNotIn(name.split()[0], jobs_shown, jobs_shown)
        # After it the input file: the file names are listed.
        self.assertEqual(input_line, "latmesh -j 2 ")
        self.assertLessEqual({"cell.txt", "grid.asm", "maps/", "out/"}, set(input_shown.split()), input_shown)


if __name__ == "__main__":
    if not COMPLETION or not PROGRAM:
        raise SystemExit("LATMESH_COMPLETION or LATMESH_PROGRAM is not set: run these tests through ctest")
    try:
        unittest.main(verbosity=2)
    finally:
        shutil.rmtree(PROGRAM_FOLDER, ignore_errors=True)
