"""The long-function lister over small source trees of its own: each tree is written into a scratch
folder, the lister is run on it with a limit of 3 lines, and its exit status and every line it prints
are compared."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "long-functions.py")

FOUR_LINES = "int f() {\n    int a = 1;\n    return a;\n}\n"

# (name, {path: text}, extra arguments, expected lines); no line means exit status 0.
CASES = [
    ("a function at the limit is not listed, one over it is, from its head's first line to its brace",
     {"m/a.cpp": "int g() {\n    return 1;\n}\n\nint\nlonger(int x,\n       int y) {\n    return x + y;\n}\n"},
     [],
     ["m/a.cpp:5: longer (5 lines)"]),
    ("a lambda and a block inside a function are part of it, not functions of their own",
     {"m/a.cpp": "void f() {\n    auto g = [](int x) {\n        if (x) {\n            return 1;\n"
                 "        }\n        return 0;\n    };\n}\n"},
     [],
     ["m/a.cpp:1: f (8 lines)"]),
    ("members are named by their class; an initialiser list with braces opens no body",
     {"m/a.h": "namespace n {\nclass Writer final : public Sink {\npublic:\n"
               "    Writer(int a, int b)\n        : a_{a}, b_(b) {\n        a_ += b_;\n    }\n"
               "    int size() const override {\n        int s = a_;\n        s += b_;\n        return s;\n    }\n"
               "    int a_{0};\n    int b_;\n};\n}  // namespace n\n"},
     [],
     ["m/a.h:8: Writer::size (5 lines)", "m/a.h:4: Writer::Writer (4 lines)"]),
    ("braces in comments, strings and characters count for nothing",
     {"m/a.cpp": 'int f() {\n    // }\n    const char* s = "}}";\n    char c = \'{\';\n'
                 "    /* {\n    */\n    return R\"x(})x\"[0] + s[0] + c;\n}\nint g() { return 0; }\n"},
     [],
     ["m/a.cpp:1: f (8 lines)"]),
    ("a function written for each system in an #if is counted once, by its first branch",
     {"m/a.cpp": "#if defined(_WIN32)\nint f() {\n    return 1;\n}\n#else\nint f() {\n    int a = 2;\n"
                 "    int b = a;\n    return b;\n}\n#endif\nint g() {\n    int a = 1;\n    return a;\n}\n"},
     [],
     ["m/a.cpp:12: g (4 lines)"]),
    ("initialised tables, enumerations and structs are no functions",
     {"m/a.cpp": "const int table[][2] = {\n    {1, 2},\n    {3, 4},\n    {5, 6},\n};\n"
                 "enum class Way : unsigned char {\n    a,\n    b,\n    c,\n};\n"
                 "struct Pair {\n    int a;\n    int b;\n    int c;\n};\n"},
     [],
     []),
    ("tests, fakes and test helpers are no production code, unless --all",
     {"m/a_test.cpp": FOUR_LINES, "tests/t.cpp": FOUR_LINES, "m/fakefiles.cpp": FOUR_LINES,
      "m/testfolder.h": FOUR_LINES, "bench/b.cpp": FOUR_LINES, "build/m/x.cpp": FOUR_LINES},
     [],
     []),
    ("--all reads the tests too, and names a test by its suite and name",
     {"m/a_test.cpp": "TEST(Suite, Name) {\n    int a = 1;\n    EXPECT_EQ(a, 1);\n}\n",
      "build/m/x.cpp": FOUR_LINES},
     ["--all"],
     ["m/a_test.cpp:1: TEST(Suite,Name) (4 lines)"]),
    ("the longest come first",
     {"m/a.cpp": FOUR_LINES + "int h() {\n    int a = 1;\n    a += 1;\n    return a;\n}\n"},
     [],
     ["m/a.cpp:5: h (5 lines)", "m/a.cpp:1: f (4 lines)"]),
]


class LongFunctionsTest(unittest.TestCase):
    def test_cases(self):
        for name, files, arguments, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="long-functions-") as root:
                for path, text in files.items():
                    os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                    with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                        out.write(text)
                result = subprocess.run([sys.executable, SCRIPT, "--limit", "3", *arguments, root],
                                        capture_output=True, text=True)
                self.assertEqual(result.stdout.splitlines(), expected)
                self.assertEqual(result.returncode, 1 if expected else 0)
                self.assertEqual(result.stderr, "")


if __name__ == "__main__":
    unittest.main()
