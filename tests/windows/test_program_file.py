"""latmesh.exe as a file: a 32-bit Windows program that needs no DLL beside
it, whose template lines live in its string table and nowhere else.

A built-in copy of the templates would show as their ASCII text in the
program (the string table holds UTF-16); and a copy of the program without
its .rsrc section must write none of the template lines.
"""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

OBJDUMP = os.environ.get("LATMESH_OBJDUMP", "")
OBJCOPY = os.environ.get("LATMESH_OBJCOPY", "")
TEMPLATES = os.environ.get("LATMESH_TEMPLATES", "")

# DLLs that every Windows has; anything else would have to lie beside the program.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll"}


def templates():
    """(number, text) of every template line, from the list the build compiled."""
    with open(TEMPLATES, encoding="latin-1") as f:
        found = re.findall(r'^LATMESH_TEMPLATE\((\d+), "(.*)"\)$', f.read(), re.M)
    return [(int(number), text) for number, text in found]


def objdump(*args):
    return subprocess.run([OBJDUMP, *args, harness.PROGRAM], check=True, stdout=subprocess.PIPE,
                          text=True).stdout


def rsrc_bytes(data):
    """The bytes of the .rsrc section of the program file `data`."""
    for line in objdump("-h").splitlines():
        fields = line.split()
        if len(fields) >= 6 and fields[1] == ".rsrc":
            size, offset = int(fields[2], 16), int(fields[5], 16)
            return data[offset:offset + size]
    return None


class ProgramFileTest(harness.ScratchTestCase):
    def setUp(self):
        super().setUp()
        with open(harness.PROGRAM, "rb") as f:
            self.data = f.read()
        self.templates = templates()

    def test_the_list_holds_every_template_number(self):
        self.assertEqual([n for n, _ in self.templates], list(range(101, 116)) + list(range(120, 125)))

    def test_a_32_bit_program_that_needs_only_system_dlls(self):
        self.assertIn("file format pei-i386", objdump("-f"))
        dlls = {name.lower() for name in re.findall(r"DLL Name: (\S+)", objdump("-p"))}
        self.assertTrue(dlls, "no imports found")
        self.assertLessEqual(dlls, SYSTEM_DLLS)

    def test_templates_only_in_the_string_table(self):
        rsrc = rsrc_bytes(self.data)
        self.assertIsNotNone(rsrc, "no .rsrc section")
        for number, text in self.templates:
            with self.subTest(template=number):
                # A string table entry: its length in UTF-16 units, then its UTF-16 text.
                entry = len(text).to_bytes(2, "little") + text.encode("utf-16-le")
                self.assertEqual(rsrc.count(entry), 1)
                self.assertNotIn(text.encode("latin-1"), self.data)

    def test_without_its_string_table_the_program_writes_no_template_line(self):
        stripped = self.path("stripped.exe")
        subprocess.run([OBJCOPY, "--remove-section=.rsrc", harness.PROGRAM, stripped], check=True)
        # No settings file beside the program is read.
        self.write("latmesh.ini", b"")
        for program, name in ((harness.PROGRAM, "whole.asm"), (stripped, "stripped.asm")):
            result = harness.run(["-x", "400", "-y", "100", "-o", name], self.dir, program=program)
            self.assertEqual((result.status, result.stdout), (0, ""), name)
        whole, bare = self.read("whole.asm"), self.read("stripped.asm")
        for number, text in self.templates:
            with self.subTest(template=number):
                self.assertIn(text.encode("latin-1"), whole)
                self.assertNotIn(text.strip().encode("latin-1"), bare)
        # Only the numbers and the line ends are left of each line.
        self.assertEqual(bare.split(b"\r\n")[:3], [b"", b"", b""])


if __name__ == "__main__":
    harness.main()
