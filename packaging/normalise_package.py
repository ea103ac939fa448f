"""Writes a package again so that its bytes depend on its files alone.

usage: normalise_package.py PACKAGE EPOCH

cpack takes more from the machine than the files it packs, so two packages
of the same files can differ:
- a ZIP (.zip) holds each file's times of change, access and status change
  and its owner's user and group numbers. Every member is written again in
  the order of its name, with the time EPOCH (seconds since 1970, UTC), mode
  0755 for a program and 0644 for any other file, no extra fields, and
  compressed at the highest level;
- a Debian package (.deb) gives its three members (debian-binary, the
  control and the data archive) the mode that cpack's umask left on them.
  Each member's mode becomes 0644; their times are already EPOCH;
- a compressed tar archive (.tar.gz) holds each entry's time of change and
  its owner. Every entry is written again in the order of its name, with
  the time EPOCH, owned by root (0/0), mode 0755 for a folder or a program
  and 0644 for any other file, in the POSIX format, compressed at the
  highest level with no name and no time in the gzip header.
Any other file is an error.
"""

import gzip
import io
import os
import sys
import tarfile
import time
import zipfile

# The earliest and latest times a ZIP entry's MS-DOS date can hold.
DOS_FIRST = (1980, 1, 1, 0, 0, 0)
DOS_LAST = (2107, 12, 31, 23, 59, 58)

AR_MAGIC = b"!<arch>\n"
AR_HEADER = 60
AR_MODE = slice(40, 48)  # the mode field of a member's header, octal text
AR_SIZE = slice(48, 58)


def dos_time(epoch):
    """The (year, month, day, hour, minute, second) of EPOCH in UTC, within the MS-DOS range."""
    value = tuple(time.gmtime(epoch)[:6])
    return min(max(value, DOS_FIRST), DOS_LAST)


def normalised_zip(path, epoch):
    """The bytes of the ZIP at `path` written again as the module text says."""
    with zipfile.ZipFile(path) as source:
        members = [(info, source.read(info)) for info in source.infolist()]
    members.sort(key=lambda member: member[0].filename.encode("utf-8"))
    stamp = dos_time(epoch)
    written = io.BytesIO()
    with zipfile.ZipFile(written, "w") as target:
        for info, data in members:
            entry = zipfile.ZipInfo(info.filename, date_time=stamp)
            entry.create_system = 3  # Unix, so that unzip keeps the modes below
            if info.is_dir():
                entry.external_attr = (0o040755 << 16) | 0x10
                target.writestr(entry, b"")
                continue
            mode = info.external_attr >> 16
            entry.external_attr = (0o100755 if mode & 0o111 else 0o100644) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            target.writestr(entry, data, compresslevel=9)
    return written.getvalue()


def normalised_deb(path):
    """The bytes of the ar archive at `path` with every member's mode 0644."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if not data.startswith(AR_MAGIC):
        raise SystemExit("%s: not an ar archive" % path)
    offset = len(AR_MAGIC)
    while offset < len(data):
        header = data[offset:offset + AR_HEADER]
        if len(header) != AR_HEADER or header[58:60] != b"`\n":
            raise SystemExit("%s: a broken member header at byte %d" % (path, offset))
        data[offset + AR_MODE.start:offset + AR_MODE.stop] = b"100644".ljust(AR_MODE.stop - AR_MODE.start)
        size = int(header[AR_SIZE].decode("ascii"))
        offset += AR_HEADER + size + size % 2  # members start at even offsets
    return bytes(data)


def normalised_tgz(path, epoch):
    """The bytes of the compressed tar archive at `path` written again as the module text says."""
    with tarfile.open(path, "r:gz") as source:
        entries = [(info, source.extractfile(info).read() if info.isfile() else None) for info in source]
    entries.sort(key=lambda entry: entry[0].name.encode("utf-8"))
    written = io.BytesIO()
    with tarfile.open(fileobj=written, mode="w", format=tarfile.PAX_FORMAT) as target:
        for info, data in entries:
            if not (info.isfile() or info.isdir()):
                raise SystemExit("%s: %s is neither a file nor a folder" % (path, info.name))
            entry = tarfile.TarInfo(info.name)
            entry.type = info.type
            entry.mtime = epoch
            entry.uid = entry.gid = 0
            entry.uname = entry.gname = "root"
            entry.mode = 0o755 if info.isdir() or info.mode & 0o111 else 0o644
            entry.size = len(data) if data is not None else 0
            target.addfile(entry, io.BytesIO(data) if data is not None else None)
    return gzip.compress(written.getvalue(), compresslevel=9, mtime=0)


def normalise(path, epoch):
    if path.endswith(".zip"):
        data = normalised_zip(path, epoch)
    elif path.endswith(".deb"):
        data = normalised_deb(path)
    elif path.endswith(".tar.gz"):
        data = normalised_tgz(path, epoch)
    else:
        raise SystemExit("%s: neither a ZIP, a Debian package nor a compressed tar archive" % path)
    temporary = path + ".normalised"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__.strip().split("\n\n")[1])
    normalise(sys.argv[1], int(sys.argv[2]))
