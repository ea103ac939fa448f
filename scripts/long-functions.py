#!/usr/bin/env python3
"""Lists the production functions that are longer than a limit.

Usage: long-functions.py [--limit N] [--all] [ROOT]   (N: 60 by default; ROOT: this script's parent folder)

Every .h and .cpp file under ROOT (build folders and hidden folders left out) is read with a brace
counter made for the project's own style: comments, strings and character literals are blanked out,
preprocessor lines skipped (of an #if ... #else ... #endif only the first branch is read), and every
`{` is given to what stands before it since the last `;`, `{` or `}`. A brace after `namespace`,
`class`, `struct`, `union`, `enum` or `extern "C"` opens a scope whose functions are counted; one
after `)`, `const`, `override`, `final`, `noexcept` or `mutable` at such a scope opens a function
body (a lambda or a block within a function is part of it); any other brace (an initialiser, `name{}`)
is part of the head it stands in. A function's length is its lines from the first line of its head
(after an access label) to its closing brace.

Tests, fakes and test helpers are no production code and are left out unless --all is given:
`*_test.cpp`, the folders tests/, fuzz/ and bench/, and the headers fake*.h, testfolder.h,
testcasename.h, runtest.h and maptest.h with their sources.

Each function over the limit is printed as `path:line: name (N lines)`, longest first; the exit status
is 1 when there is one, otherwise 0, silently.
"""

import argparse
import os
import re
import sys

SUFFIXES = (".h", ".cpp")
SKIPPED_FOLDERS = {"build"}
TEST_FOLDERS = {"tests", "fuzz", "bench"}
TEST_STEMS = {"testfolder", "testcasename", "runtest", "maptest"}
SCOPE_WORD = re.compile(r'\b(namespace|class|struct|union|enum)\b|\bextern\s+"C"')
BODY_END = re.compile(r'(\)|\bconst|\boverride|\bfinal|\bnoexcept|\bmutable)\s*$')
NAME = re.compile(r'(~?[A-Za-z_]\w*(?:\s*::\s*~?[A-Za-z_]\w*)*|operator\s*[^\s(]+)\s*$')
ACCESS = re.compile(r'^\s*(?:(?:public|protected|private)\s*:(?!:)\s*)+')
SCOPE_NAME = re.compile(r'\b(?:class|struct|union)\s+(?:\w+\s+)*?([A-Za-z_]\w*)\s*(?:final\b)?\s*(?::|$)')


def is_test_file(path):
    """True for a file that only the tests build: see the module's text."""
    parts = path.split("/")
    if parts[0] in TEST_FOLDERS:
        return True
    name = parts[-1]
    stem = name.rsplit(".", 1)[0]
    return stem.endswith("_test") or stem.startswith("fake") or stem in TEST_STEMS


def source_files(root, everything):
    """The files to read under `root`, relative with forward slashes, sorted."""
    found = []
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(s for s in subfolders if s not in SKIPPED_FOLDERS and not s.startswith("."))
        for name in files:
            if name.endswith(SUFFIXES):
                path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                if everything or not is_test_file(path):
                    found.append(path)
    return sorted(found)


def blank_out(text):
    """`text` with comments, string and character literals and preprocessor lines replaced by blanks,
    line ends kept, and the lines of every #else/#elif branch blanked too."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in " \t":
            out.append(c)
            i += 1
            continue
        if line_start and c == "#":
            # A preprocessor line, continued by a backslash at its end.
            j = i
            while j < n and (text[j] != "\n" or text[j - 1] == "\\"):
                j += 1
            out.append(" " * (j - i))
            i = j
            continue
        line_start = False
        if c == "\n":
            line_start = True
            out.append(c)
            i += 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif text.startswith('R"', i):
            m = re.compile(r'R"([^(\s]*)\(').match(text, i)
            end = text.find(")" + m.group(1) + '"', m.end()) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(" " * (j - i))
            i = j
        else:
            out.append(c)
            i += 1
    return drop_later_branches(text, "".join(out))


def drop_later_branches(original, blanked):
    """`blanked` with the lines of each #else or #elif branch blanked, read from the directives of
    `original`, so that braces opened in both branches of a conditional count once."""
    lines = original.split("\n")
    kept = blanked.split("\n")
    skipping = []  # per open #if: whether its current branch is skipped
    for number, line in enumerate(lines):
        directive = re.match(r'\s*#\s*(\w+)', line)
        word = directive.group(1) if directive else ""
        if word in ("if", "ifdef", "ifndef"):
            skipping.append(False)
        elif word in ("else", "elif") and skipping:
            skipping[-1] = True
        elif word == "endif" and skipping:
            skipping.pop()
        elif any(skipping):
            kept[number] = " " * len(kept[number])
    return "\n".join(kept)


def functions(text):
    """(line, name, lines) of every function body at a scope of `text`, in order."""
    code = blank_out(text)
    found = []
    stack = []  # per open brace: "scope", "function", "initialiser" or "other", a name, a first line
    head_start = 0  # where the text before the next brace begins
    line = 1
    line_of = []
    for ch in code:
        line_of.append(line)
        if ch == "\n":
            line += 1
    for i, ch in enumerate(code):
        if ch == ";":
            head_start = i + 1
        elif ch == "{":
            head = code[head_start:i]
            in_function = any(kind == "function" for kind, _, _ in stack)
            if in_function:
                stack.append(("other", None, None))
            elif SCOPE_WORD.search(head) and "(" not in head.split("=")[0]:
                name = SCOPE_NAME.search(" ".join(head.split()))
                stack.append(("scope", name.group(1) if name else None, None))
            elif BODY_END.search(head) and "(" in head:
                stripped = ACCESS.sub("", head).lstrip()
                start = head_start + (len(head) - len(stripped))
                stack.append(("function", function_name(stripped, stack), line_of[start]))
            else:
                # An initialiser (`a_{a}` in a constructor's list, `x{0}`) stays part of the head.
                stack.append(("initialiser", None, None))
                continue
            head_start = i + 1
        elif ch == "}":
            kind = "other"
            if stack:
                kind, name, first = stack.pop()
                if kind == "function":
                    found.append((first, name, line_of[i] - first + 1))
            if kind != "initialiser":
                head_start = i + 1
    return found


def function_name(head, stack):
    """The name a function head declares, prefixed by the classes it sits in."""
    flat = " ".join(head.split())
    # The name stands before the parenthesis that opens the parameters: the first one at depth 0
    # that follows an identifier (a constructor's initialiser list comes after it).
    depth = 0
    for at, ch in enumerate(flat):
        if ch == "(" and depth == 0:
            m = NAME.search(flat[:at])
            if m:
                name = re.sub(r"\s+", "", m.group(1))
                if name in ("TEST", "TEST_F", "TEST_P"):
                    close = flat.find(")", at)
                    return name + flat[at:close + 1].replace(" ", "")
                if name.startswith("operator"):
                    name = "operator" + name[len("operator"):]
                classes = [n for kind, n, _ in stack if kind == "scope" and n]
                if classes and "::" not in name:
                    name = "::".join(classes[-1:]) + "::" + name
                return name
        if ch in "(<":
            depth += 1
        elif ch in ")>":
            depth = max(depth - 1, 0)
    return flat[:40]


def main():
    parser = argparse.ArgumentParser(description="Lists the production functions longer than a limit.")
    parser.add_argument("--limit", type=int, default=60, help="the most lines a function may have")
    parser.add_argument("--all", action="store_true", help="count the tests and their helpers too")
    parser.add_argument("root", nargs="?", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = parser.parse_args()
    long_ones = []
    for path in source_files(args.root, args.all):
        with open(os.path.join(args.root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for first, name, lines in functions(text):
            if lines > args.limit:
                long_ones.append((lines, path, first, name))
    long_ones.sort(key=lambda entry: (-entry[0], entry[1], entry[2]))
    for lines, path, first, name in long_ones:
        print(f"{path}:{first}: {name} ({lines} lines)")
    return 1 if long_ones else 0


if __name__ == "__main__":
    sys.exit(main())
