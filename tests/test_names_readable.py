"""Fails when a parameterised test of a GoogleTest program shows its parameter as a memory dump
("4-byte object <00-00 00-00>"): each value of a TEST_P needs a PrintTo or a name that a reader
can tell apart. Usage: test_names_readable.py PROGRAM...; each is run with --gtest_list_tests,
through the command in LATMESH_EMULATOR when it is set."""

import os
import re
import shlex
import subprocess
import sys

DUMP = re.compile(r"GetParam\(\) = .*\d+-byte object <")


def main(programs):
    emulator = shlex.split(os.environ.get("LATMESH_EMULATOR", ""))
    unreadable = []
    for program in programs:
        listing = subprocess.run(emulator + [program, "--gtest_list_tests"], capture_output=True, text=True,
                                 timeout=120, check=True).stdout
        suite = ""
        for line in listing.splitlines():
            if not line.startswith(" "):
                suite = line.split("#")[0].strip()
            elif DUMP.search(line):
                unreadable.append(f"{os.path.basename(program)}: {suite}{line.strip()}")
    for line in unreadable:
        print(line)
    return 1 if unreadable else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
