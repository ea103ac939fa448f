"""Runs the built latmesh in scratch directories for the end-to-end tests.

The program comes from LATMESH_PROGRAM; LATMESH_EMULATOR (Wine for the
Windows build) is put in front of it when set. Every test compares exact
bytes: the output file as stored, standard output with its line ends as the
program wrote them (CR LF from a Windows console is folded to LF), and the
exit status as a POSIX shell sees it (-1 is 255).

Every run gets HOME and XDG_CONFIG_HOME naming a scratch folder of the test
that runs it, so that no test reads or writes the settings of the user who
runs the suite (~/.config/latmesh/latmesh.ini).
"""

import atexit
import fcntl
import os
import select
import shlex
import shutil
import subprocess
import tempfile
import unittest

PROGRAM = os.environ.get("LATMESH_PROGRAM", "")
EMULATOR = shlex.split(os.environ.get("LATMESH_EMULATOR", ""))
WINDOWS = os.environ.get("LATMESH_WINDOWS", "0") in ("1", "ON", "TRUE", "true")
MAINTAINER_MAIL = os.environ.get("LATMESH_MAINTAINER_MAIL", "")
SANITIZED = os.environ.get("LATMESH_SANITIZED", "0") in ("1", "ON", "TRUE", "true")

FAILED = 255  # exit status -1

# The words that run a command as the user nobody (root alone may), for the
# tests of folders and files that their owner may not write or read.
AS_NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]

# The keys of the settings file, in the order the program reads them.
SETTINGS_KEYS = ["cellx", "celly", "step", "textureid", "layerid", "debug", "inputfile", "outputfile",
                 "bglcpath", "bglc_arguments", "compile_bgl"]

# The macro files that the scenery source includes, which the compiler finds
# beside its own file; latmesh warns of each that is missing there.
MACRO_FILES = ["TDFMacros.inc", "TDFHeaders.inc", "LatMesh.inc"]


# The scratch home of the test that is running, set by ScratchTestCase; a
# run outside one gets a scratch home of this process (_process_home).
_home = None
_process_home = None


def _real_settings_files():
    """The settings files and folders of the user who runs the suite, which no run may touch:
    those of $XDG_CONFIG_HOME, of ~/.config for $HOME and for the user's password entry."""
    configs = set()
    xdg = os.environ.get("XDG_CONFIG_HOME", "")
    if xdg.startswith("/"):
        configs.add(xdg)
    homes = {os.environ.get("HOME", "")}
    try:
        import pwd
        homes.add(pwd.getpwuid(os.getuid()).pw_dir)
    except (ImportError, KeyError):
        pass
    configs |= {os.path.join(home, ".config") for home in homes if home.startswith("/")}
    return sorted(os.path.join(config, "latmesh", name) for config in configs for name in ("", "latmesh.ini"))


# Read once, before any test changes the environment of this process.
_REAL_SETTINGS = _real_settings_files()


def _state_of(paths):
    """{path: (file number, size, change time)} of those of `paths` that exist."""
    state = {}
    for path in paths:
        try:
            info = os.lstat(path)
        except OSError:
            continue
        state[path] = (info.st_ino, info.st_size, info.st_mtime_ns)
    return state


class Result:
    def __init__(self, status, stdout, stderr):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr

    def __repr__(self):
        return "Result(status=%r, stdout=%r, stderr=%r)" % (self.status, self.stdout, self.stderr)


def memory_limit(megabytes):
    """A preexec_fn that limits the address space of the program to `megabytes`,
    so that a run that reads without bound fails at once instead of taking the
    machine's memory; None where such a limit would stop the program itself
    (Wine and AddressSanitizer reserve far more address space than they use)."""
    if EMULATOR or WINDOWS or SANITIZED:
        return None
    import resource

    def limit():
        size = megabytes * 1024 * 1024
        resource.setrlimit(resource.RLIMIT_AS, (size, size))

    return limit


def environment_of_run(changes=None):
    """The environment of a run: this process's, with HOME and XDG_CONFIG_HOME naming the running
    test's scratch home and its .config, then `changes` ({name: value}, None unsetting the name)."""
    global _process_home
    home = _home
    if home is None:
        if _process_home is None:
            _process_home = tempfile.mkdtemp(prefix="latmesh-e2e-home-")
            atexit.register(shutil.rmtree, _process_home, ignore_errors=True)
        home = _process_home
    environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    for name, value in (changes or {}).items():
        if value is None:
            environment.pop(name, None)
        else:
            environment[name] = value
    return environment


def run(args, cwd, program=None, timeout=60, stdin=subprocess.DEVNULL, preexec_fn=None, environment=None,
        prefix=()):
    """Runs the program with `args` in `cwd`, in the environment of environment_of_run(`environment`),
    after the command words `prefix` (as setpriv and its options); returns its Result (stdout as text).
    `timeout` only guards against a run that never ends: a test asserts what it printed.
    The built program runs only where a latmesh.ini stands, so that it never
    reads or writes the settings file beside itself in the build tree; a test
    of that search runs a copy of its own (`program`)."""
    if program is None and not os.path.isfile(os.path.join(cwd, "latmesh.ini")):
        raise AssertionError("%s holds no latmesh.ini: the program would use the one beside itself" % cwd)
    command = list(prefix) + EMULATOR + [program or PROGRAM] + list(args)
    done = subprocess.run(command, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=timeout, preexec_fn=preexec_fn, env=environment_of_run(environment))
    out = done.stdout.replace(b"\r\n", b"\n") if WINDOWS else done.stdout
    return Result(done.returncode, out.decode("latin-1"), done.stderr.decode("latin-1"))


def end_child(child):
    """Ends a started run that a test left behind (a test's cleanup): killed if it still goes, its pipes
    drained. The bound only keeps a child that cannot end from hanging the suite."""
    if child.poll() is None:
        child.kill()
    child.communicate(timeout=60)


def read_to_end(fd):
    """Every byte that can still be read from `fd` (a pipe's read end, say), until its writers are gone."""
    os.set_blocking(fd, True)
    received = b""
    while True:
        chunk = os.read(fd, 65536)
        if not chunk:
            return received
        received += chunk


def crlf(text):
    """The bytes of `text` (written with LF line ends) as the program stores them."""
    return text.replace("\n", "\r\n").encode("latin-1")


class ScratchTestCase(unittest.TestCase):
    """A test case with a fresh empty directory, self.dir, for every test, and a fresh empty
    home, self.home, apart from it (so that tree() does not list it) for the runs of the test."""

    def setUp(self):
        global _home
        self.dir = tempfile.mkdtemp(prefix="latmesh-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.home = tempfile.mkdtemp(prefix="latmesh-e2e-home-")
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)
        _home = self.home
        self.addCleanup(self._leave_home)
        # Each test ends by checking that no run of it touched the user's own settings.
        self.addCleanup(self._check_real_settings, _state_of(_REAL_SETTINGS))

    def _check_real_settings(self, before):
        self.assertEqual(_state_of(_REAL_SETTINGS), before,
                         "a run changed the settings of the user who runs the tests")

    @staticmethod
    def _leave_home():
        global _home
        _home = None

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        with open(self.path(name), "wb") as f:
            f.write(data)

    def add_macro_files(self, folder="."):
        """Writes the three macro files into `folder` (relative to the scratch
        directory), beside a compiler there; returns their names as tree() lists them."""
        names = []
        for name in MACRO_FILES:
            self.write(os.path.join(folder, name), "; %s\r\n" % name)
            names.append(name if folder == "." else folder.replace(os.sep, "/") + "/" + name)
        return names

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_latmesh(self, *args, **kwargs):
        return run(args, self.dir, **kwargs)

    def start_held_at_fifo(self, fifo, args, **popen):
        """Makes the FIFO `fifo` with a pipe of 4096 bytes, which no cell's text fits,
        and starts a run of `args` that writes into it; returns the run and the FIFO's
        read end once the run has begun to write there and is held until the test reads."""
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        try:
            fcntl.fcntl(reader, getattr(fcntl, "F_SETPIPE_SZ", 1031), 4096)
        except OSError:
            self.skipTest("the size of a pipe cannot be set here")
        child = subprocess.Popen(EMULATOR + [PROGRAM] + list(args), cwd=self.dir, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment_of_run(), **popen)
        self.addCleanup(end_child, child)
        waiting = select.poll()
        waiting.register(reader, select.POLLIN)
        # The bound only keeps a run that never gets there from hanging the test.
        for _ in range(600):
            if waiting.poll(100):
                return child, reader
            if child.poll() is not None:
                self.fail("the run ended before it reached the FIFO: %r" % (child.communicate(timeout=60),))
        self.fail("the run did not reach the FIFO")

    def reference(self, *args):
        """The bytes a run of `args` writes to a plain new file, in a folder of
        its own with an empty settings file, which is removed again."""
        folder = self.path("ref")
        os.mkdir(folder)
        with open(os.path.join(folder, "latmesh.ini"), "wb"):
            pass
        result = run(list(args) + ["-o", "ref.asm"], folder)
        self.assertEqual(result.status, 0, result)
        with open(os.path.join(folder, "ref.asm"), "rb") as f:
            data = f.read()
        shutil.rmtree(folder)
        return data

    def files(self):
        return sorted(os.listdir(self.dir))

    def tree(self):
        """Every file and folder below the scratch directory, with "/" between names."""
        found = []
        for top, folders, files in os.walk(self.dir):
            relative = os.path.relpath(top, self.dir)
            for name in folders + files:
                found.append(name if relative == "." else relative.replace(os.sep, "/") + "/" + name)
        return sorted(found)

    def reset(self, files, keep=()):
        """Removes every file below the scratch directory that is named neither in
        `files` nor in `keep`, then writes `files` ({name: bytes or text}), so that
        each case of a table starts from the same files whatever the last one left."""
        for name in set(self.tree()) - set(files) - set(keep):
            if not os.path.isdir(self.path(name)):
                os.remove(self.path(name))
        for name, data in files.items():
            self.write(name, data)

    def assert_run(self, args, stdout, status, present=None, outputs=None, view=None, kept=None):
        """Runs the program with `args` and checks its standard output and exit status;
        when `present` is given, that the scratch directory then holds exactly the names
        in `present` and in `outputs` (as tree() lists them); that each file of `outputs`
        ({name: expected}) holds the expected bytes, or view(bytes) equals the expected
        value when `view` is given; and that each file of `kept` ({name: bytes}) that is
        not an output still holds its bytes. Returns the Result."""
        outputs = outputs or {}
        result = self.run_latmesh(*args)
        self.assertEqual((result.stdout, result.status), (stdout, status), result)
        if present is not None:
            self.assertEqual(self.tree(), sorted(set(present) | set(outputs)))
        for name, expected in outputs.items():
            data = self.read(name)
            self.assertEqual(view(data) if view else data, expected, name)
        for name, data in (kept or {}).items():
            if name not in outputs:
                self.assertEqual(self.read(name), data, name)
        return result


def main():
    if not PROGRAM:
        raise SystemExit("LATMESH_PROGRAM is not set: run these tests through ctest")
    unittest.main(verbosity=2)
