"""What a written scenery source file says about the settings of its run."""

import collections
import re

Source = collections.namedtuple("Source", "x y layer texture polys")

# The default run: cell 0, 0 at step 5, layer 32, texture 0.
DEFAULT = Source(0, 0, 32, 0, 10)

_FIELDS = re.compile(
    rb"GridCellDefine\t(-?\d+), (-?\d+)\r\n.*"
    rb"\r\n    VTPLayer (-?\d+), 1\r\n.*"
    rb"\r\n    VTPTextureId (-?\d+), 0\r\n"
    rb"    VTPPolyCount (-?\d+), 0\r\n.*"
    rb"\r\nLatmeshEnd\t\1, \2\r\n\r\n\Z", re.S)


def summary(data):
    """The cell, layer, texture and line count of a complete source file, or None."""
    match = _FIELDS.search(data)
    return Source(*(int(group) for group in match.groups())) if match else None
