"""The program's texts and messages, as the end-to-end tests expect them."""

import harness

VERSION = "Latmesh version 1.0\n\tlatmesh developers, 2026\n\t%s\n\n" % harness.MAINTAINER_MAIL
HELP = VERSION + (
    "usage: latmesh [Inputfile][arguments]\n"
    "\t-x x-coordinate of the cell\n"
    "\t-y y-coordinate of the cell\n"
    "\t-i Inputfilename\n"
    "\t-o Outputfilename\n"
    "\t-s Stepwidth in geographical minutes (1 or 5)\n"
    "\t-l LayerID [32]\n"
    "\t-t TextureID [0] see latmesh.inc\n"
    "\t-d Debuglevel [0..2]\tprints debugmessages on screen\n"
    "\t-b Path to bglc-compiler\n"
    "\t-c compile the output file with bglc\n"
    "\t-v prints version\n"
    "\t-h print this help text\n")


def unknown(argument):
    return "%s : Unknown argument.\nPlease use -h for a list of supported arguments.\n" % argument


def out_of_range(name, value, low=0, high=2147483647):
    """A value of the run refused before anything is written."""
    return "%s %d is out of range %d to %d\n" % (name, value, low, high)


STEP_0 = out_of_range("MinuteDist", 0, 1, 60)


def too_big(key, text, source):
    """A number beyond 32 bits; `source` is "option -x" or the settings path."""
    return "%s : Number %s from %s is out of range -2147483648 to 2147483647\n" % (key, text, source)


def too_long(key, source, limit=259):
    return "%s : Text from %s is longer than %d characters\n" % (key, source, limit)


def echo(*args):
    return "".join("argv[%d] = %s\n" % (i, a) for i, a in enumerate(args, 1))


def reason(posix, windows=None):
    """The system's reason that ends a failure's message, after ": ": the words
    of the GNU C library on POSIX (`posix`); on Windows the system's own text
    for the error (`windows`, the same words when the program tells the
    reason itself)."""
    return ": " + (windows if harness.WINDOWS and windows is not None else posix)


# A file whose folder is not there, and a disk that is full.
NO_FOLDER = reason("No such file or directory", "Path not found")
FULL_DISK = reason("No space left on device", "Disk full")
