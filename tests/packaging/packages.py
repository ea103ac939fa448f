"""What the packaging tests share: making a package with cpack, reading the
members and time stamps of a Debian package or a ZIP without unpacking it,
telling where two packages differ, and finding the links of Markdown files
that find no file."""

import calendar
import hashlib
import io
import os
import re
import subprocess
import sys
import tarfile
import time
import unittest
import urllib.parse
import zipfile

AR_MAGIC = b"!<arch>\n"

# The files of docs/ that the packages hold beside the README, in the order
# of their names: all but the developers' architecture.md and building.md.
USERS_DOCS = ["benchmarks.md", "compiling.md", "file-safety.md", "map-cell-400-100-step-1.png",
              "map-cells-400-402-100-101.png", "maps.md", "packages.md", "regions.md", "settings.md"]


def cpack(cpack_command, build_dir, work, env=None, preexec_fn=None, generator=None):
    """Makes the package of `build_dir` with its own generator (or
    `generator`) in the folder `work`; returns the path of the one package
    made there."""
    command = [cpack_command, "-B", work, "--config", os.path.join(build_dir, "CPackConfig.cmake")]
    if generator:
        command += ["-G", generator]
    done = subprocess.run(command, env=env, preexec_fn=preexec_fn, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise AssertionError("cpack failed:\n" + done.stdout.decode(errors="replace"))
    made = [name for name in os.listdir(work) if name.endswith((".deb", ".zip", ".tar.gz"))]
    if len(made) != 1:
        raise AssertionError("cpack made %s in %s" % (made, work))
    return os.path.join(work, made[0])


def ar_members(path):
    """The members of an ar archive (a Debian package): a list of dicts with
    name, mtime, uid, gid, mode (as the header's texts, blanks stripped) and data."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(AR_MAGIC):
        raise AssertionError("%s is no ar archive" % path)
    members = []
    offset = len(AR_MAGIC)
    while offset < len(data):
        header = data[offset:offset + 60]
        if len(header) != 60 or header[58:60] != b"`\n":
            raise AssertionError("%s: broken member header at byte %d" % (path, offset))
        size = int(header[48:58])
        members.append({
            "name": header[0:16].decode("ascii").rstrip(" ").rstrip("/"),
            "mtime": header[16:28].decode("ascii").strip(),
            "uid": header[28:34].decode("ascii").strip(),
            "gid": header[34:40].decode("ascii").strip(),
            "mode": header[40:48].decode("ascii").strip(),
            "data": data[offset + 60:offset + 60 + size],
        })
        offset += 60 + size + size % 2
    return members


def tar_entries(data):
    """(name, mtime, mode, uid, gid, uname, gname, sha256 of the bytes) of
    each entry of a compressed or plain tar archive's bytes, in order."""
    entries = []
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        for info in archive:
            content = archive.extractfile(info).read() if info.isfile() else b""
            entries.append((info.name, info.mtime, oct(info.mode), info.uid, info.gid, info.uname, info.gname,
                            hashlib.sha256(content).hexdigest()))
    return entries


def deb_times(path):
    """Every time stamp in a Debian package: of its ar members and of the
    entries of its control and data archives."""
    times = set()
    for member in ar_members(path):
        times.add(int(member["mtime"]))
        if member["name"].startswith(("control.tar", "data.tar")):
            times.update(entry[1] for entry in tar_entries(member["data"]))
    return times


def zip_times(path):
    """Every time stamp in a ZIP, as the (year, month, day, hour, minute,
    second) of its entries' MS-DOS time; its entries have no extra field
    that could hold another."""
    with zipfile.ZipFile(path) as archive:
        infos = archive.infolist()
    for info in infos:
        if info.extra:
            raise AssertionError("%s: entry %s has extra fields %r" % (path, info.filename, info.extra))
    return set(info.date_time for info in infos)


def package_times(path):
    """Every time stamp of a package, as seconds since 1970 (a ZIP's MS-DOS
    times taken as UTC)."""
    if path.endswith(".deb"):
        return deb_times(path)
    if path.endswith(".tar.gz"):
        with open(path, "rb") as f:
            return set(entry[1] for entry in tar_entries(f.read()))
    return set(calendar.timegm(stamp + (0, 0, 0)) for stamp in zip_times(path))


def start_of_year(year):
    """00:00 UTC on 1 January of `year`, in seconds since 1970."""
    return calendar.timegm((int(year), 1, 1, 0, 0, 0, 0, 0, 0))


def last_commit_time(source_dir):
    """The time of the last commit of the git work tree whose top is
    `source_dir`, or None: for a folder that is no work tree, one inside
    another work tree, or on a machine without git."""
    def git(*arguments):
        try:
            done = subprocess.run(["git", "-C", source_dir] + list(arguments),
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        except FileNotFoundError:
            return None
        return done.stdout.decode().strip() if done.returncode == 0 else None

    if git("rev-parse", "--show-prefix") != "":
        return None
    text = git("log", "-1", "--format=%ct")
    return int(text) if text is not None and text.isdigit() else None


def program_bytes(path):
    """The bytes of the program in a package: usr/bin/latmesh of a Debian
    package, latmesh.exe of a ZIP."""
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            names = [name for name in archive.namelist() if name.endswith("/latmesh.exe")]
            return archive.read(names[0])
    for member in ar_members(path):
        if member["name"].startswith("data.tar"):
            with tarfile.open(fileobj=io.BytesIO(member["data"])) as archive:
                return archive.extractfile("./usr/bin/latmesh").read()
    raise AssertionError("%s holds no data archive" % path)


def default_epoch(source_dir, year, given=None):
    """The SOURCE_DATE_EPOCH of a package that cpack makes: `given` when it
    is not empty (by default this environment's value), else the last
    commit's time, else 1 January of `year`."""
    if given is None:
        given = os.environ.get("SOURCE_DATE_EPOCH", "")
    if given:
        return int(given)
    commit = last_commit_time(source_dir)
    return commit if commit is not None else start_of_year(year)


def describe(path):
    """The parts of a package whose bytes may differ, one line each: the
    members of a ZIP, the ar members of a Debian package and the entries
    of its two archives, each with its metadata and the hash of its bytes."""
    lines = []
    if path.endswith(".tar.gz"):
        with open(path, "rb") as f:
            return ["%s" % (entry,) for entry in tar_entries(f.read())]
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist():
                lines.append("%s %s %o %d %r %s" % (info.filename, info.date_time, info.external_attr >> 16,
                                                    info.create_system, info.extra,
                                                    hashlib.sha256(archive.read(info)).hexdigest()))
        return lines
    for member in ar_members(path):
        lines.append("%s %s %s/%s %s %s" % (member["name"], member["mtime"], member["uid"], member["gid"],
                                            member["mode"], hashlib.sha256(member["data"]).hexdigest()))
        if member["name"].startswith(("control.tar", "data.tar")):
            lines += ["  %s" % (entry,) for entry in tar_entries(member["data"])]
    return lines


def utc_text(seconds):
    return time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime(seconds))


def markdown_parser():
    """A CommonMark parser with tables (python3-markdown-it), from Debian's
    own folder when the Python that runs the tests is another; the test is
    skipped where the package is not installed."""
    try:
        import markdown_it
    except ImportError:
        if "/usr/lib/python3/dist-packages" not in sys.path:
            sys.path.append("/usr/lib/python3/dist-packages")
        try:
            import markdown_it
        except ImportError:
            raise unittest.SkipTest("python3-markdown-it is not installed")
    return markdown_it.MarkdownIt("commonmark").enable("table")


# What a link target starts with when it names a scheme (https:, mailto:).
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def markdown_file(path):
    """([(line, target)] of every link and image of the Markdown file at
    `path`, in order, and the set of the anchors of its headings as a forge
    makes them: the heading's text in lower case, without the characters
    other than letters, digits, blanks, "-" and "_", each blank a "-", and
    "-1", "-2" after a text that came before)."""
    with open(path, encoding="utf-8") as f:
        tokens = markdown_parser().parse(f.read())
    links, anchors, seen = [], set(), {}
    for i, token in enumerate(tokens):
        if token.type != "inline":
            continue
        line = token.map[0] + 1 if token.map else 0
        for child in token.children or []:
            if child.type in ("softbreak", "hardbreak"):
                line += 1
            elif child.type == "link_open":
                links.append((line, child.attrGet("href")))
            elif child.type == "image":
                links.append((line, child.attrGet("src")))
        if i > 0 and tokens[i - 1].type == "heading_open":
            text = "".join(child.content for child in token.children or [])
            anchor = re.sub(r"[^\w\- ]", "", text.strip().lower()).replace(" ", "-")
            count = seen.get(anchor, 0)
            seen[anchor] = count + 1
            anchors.add(anchor if count == 0 else "%s-%d" % (anchor, count))
    return links, anchors


def broken_links(root, documents):
    """One line "document:line: target: why" for each relative link or image
    of the Markdown files `documents` (paths below the folder `root`) that
    finds no file inside `root`, or whose "#anchor" names no heading of the
    Markdown file it finds; links with a scheme (https:, mailto:) are not
    looked at."""
    top = os.path.realpath(root)
    broken = []
    for document in documents:
        links, own_anchors = markdown_file(os.path.join(root, document))
        for line, target in links:
            if SCHEME.match(target) or target.startswith("//"):
                continue
            path, _, anchor = target.partition("#")
            path = urllib.parse.unquote(path)
            anchor = urllib.parse.unquote(anchor)
            why = None
            if path.startswith("/"):
                why = "an absolute path, which a copy of the files elsewhere does not have"
            elif path == "":
                if anchor and anchor not in own_anchors:
                    why = "no heading #%s" % anchor
            else:
                found = os.path.realpath(os.path.join(top, os.path.dirname(document), path))
                if os.path.commonpath([top, found]) != top:
                    why = "outside %s" % root
                elif not os.path.exists(found):
                    why = "no such file"
                elif not os.path.isfile(found):
                    why = "not a file"
                elif anchor and found.endswith(".md") and anchor not in markdown_file(found)[1]:
                    why = "no heading #%s" % anchor
            if why:
                broken.append("%s:%d: %s: %s" % (document, line, target, why))
    return broken


def markdown_documents(root, folder="docs"):
    """README.md of the folder `root` and every Markdown file of its folder
    `folder`, as paths below `root`, in the order of their names."""
    names = sorted(name for name in os.listdir(os.path.join(root, folder)) if name.endswith(".md"))
    return ["README.md"] + [folder + "/" + name for name in names]
