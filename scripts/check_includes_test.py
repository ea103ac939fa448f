"""The include-cycle check over small source trees of its own: each tree is written into a scratch folder,
the check is run on it, and its exit status and every line it prints are compared."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-includes.py")

# (name, {path: text}, expected lines); no line means exit status 0.
CASES = [
    ("a tree without a cycle",
     {"a/x.h": "", "a/x.cpp": '#include "x.h"\n#include "y.h"\n', "b/y.h": '#include "z.h"\n', "b/z.h": ""},
     []),
    ("a header and its source using another unit that uses them back",
     {"m/run.h": "", "m/run.cpp": '#include "run.h"\n#include "exec.h"\n',
      "m/exec.h": "", "m/exec.cpp": '#include "exec.h"\n#include "run.h"\n'},
     ["include cycle between files: m/exec -> m/run -> m/exec"]),
    ("a cycle of three headers",
     {"m/a.h": '#include "b.h"\n', "m/b.h": '#include "c.h"\n', "m/c.h": '  #  include "a.h"\n'},
     ["include cycle between files: m/a -> m/b -> m/c -> m/a"]),
    ("two folders using each other through different files",
     {"p/a.h": '#include "b.h"\n', "q/b.h": "", "q/c.h": '#include "d.h"\n', "p/d.h": ""},
     ["include cycle between folders: p -> q -> p"]),
    ("a name found nowhere",
     {"m/a.cpp": '#include "gone.h"\n'},
     ['m/a.cpp: #include "gone.h" names no file of the tree']),
    ("a name found in two other folders",
     {"m/a.cpp": '#include "x.h"\n', "p/x.h": "", "q/x.h": ""},
     ['m/a.cpp: #include "x.h" could be any of p/x.h, q/x.h']),
    ("a name beside the including file wins over the same name elsewhere",
     {"m/a.cpp": '#include "x.h"\n', "m/x.h": "", "q/x.h": '#include "a.h"\n', "q/a.h": ""},
     []),
    ("a configured header is its .in file",
     {"c/version.h.in": '#include "use.h"\n', "u/use.h": "", "u/use.cpp": '#include "version.h"\n'},
     ["include cycle between files: c/version -> u/use -> c/version",
      "include cycle between folders: c -> u -> c"]),
    ("a commented include is no include",
     {"m/a.h": '// #include "b.h"\n', "m/b.h": '#include "a.h"\n'},
     []),
    ("build folders and other includes are not read",
     {"m/a.cpp": "#include <vector>\n#include \"a.h\"\n", "m/a.h": "", "build/x/a.h": '#include "gone.h"\n'},
     []),
]


class CheckIncludesTest(unittest.TestCase):
    def test_cases(self):
        for name, files, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="check-includes-") as root:
                for path, text in files.items():
                    os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                    with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                        out.write(text)
                result = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
                self.assertEqual(result.stdout.splitlines(), expected)
                self.assertEqual(result.returncode, 1 if expected else 0)
                self.assertEqual(result.stderr, "")


if __name__ == "__main__":
    unittest.main()
