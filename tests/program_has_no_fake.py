"""The program holds none of the fake platform pieces, which are for tests only.

Usage: program_has_no_fake.py NM PROGRAM LIBRARY TEST_PROGRAM

Lists the symbols of PROGRAM and of the platform LIBRARY it links with NM
(the toolchain's own nm, the MinGW one for latmesh.exe) and fails when one
of them belongs to a fake (platform::Fake...) or its fault plan: the fakes
live in a library of their own that only tests link. So that the check
cannot pass by seeing nothing, PROGRAM must name runLatmesh and
TEST_PROGRAM, which links the fakes, must name them.
"""
import re
import subprocess
import sys

FAKE = re.compile(r"\bplatform::(Fake\w*|FaultPlan)\b")


def symbols(nm, program):
    listing = subprocess.run([nm, "-C", program], check=True, capture_output=True, text=True).stdout
    return listing.splitlines()


def main():
    nm, program, library, test_program = sys.argv[1:5]
    found = symbols(nm, program)
    if not any("runLatmesh" in line for line in found):
        sys.exit(f"{program}: no symbol runLatmesh in the listing of {nm}; cannot tell what it holds")
    for checked, listing in ((program, found), (library, symbols(nm, library))):
        fakes = [line for line in listing if FAKE.search(line)]
        if fakes:
            sys.exit(f"{checked} holds fake platform pieces:\n" + "\n".join(fakes[:20]))
    if not any(FAKE.search(line) for line in symbols(nm, test_program)):
        sys.exit(f"{test_program}: no fake found, so the pattern would not find one in {program} either")
    print(f"{program}: {len(found)} symbols, none of a fake")


if __name__ == "__main__":
    main()
