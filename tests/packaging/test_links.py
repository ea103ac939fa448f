"""Every relative link and image of the README and of the files of docs/
finds its file in the source tree, and the heading its "#anchor" names; the
packaging tests hold the README and the files of docs/ in the Debian package
and the portable archive to the same (test_deb.py, test_tgz.py). The check
itself is shown each way a link can go wrong on a small tree of its own."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import packages  # noqa: E402

SOURCE_DIR = os.environ.get("LATMESH_SOURCE_DIR", "")

# The small tree: a README beside docs/guide.md, whose headings give the
# anchors "first-steps", "syncing-and---no-sync" and, repeated, "first-steps-1".
GUIDE = ("# First steps\n\nBack to the [README](../README.md#top).\n\n"
         "## Syncing and `--no-sync`\n\n## First steps\n")
README_HEAD = "# Top\n\n"

# (name, the README's text after its heading, the lines the check gives).
CASES = [
    ("links_that_find_their_files", "[guide](docs/guide.md), [a heading](docs/guide.md#syncing-and---no-sync),\n"
     "[the repeated one](docs/guide.md#first-steps-1), [here](#top), [licence](LICENSE),\n"
     "[with a title](docs/guide.md \"The guide\"), [ref][guide], [escaped](docs/gu%69de.md)\n\n"
     "[guide]: docs/guide.md\n", []),
    ("missing_file", "Text,\nthen on its second line [gone](docs/gone.md).\n",
     ["README.md:4: docs/gone.md: no such file"]),
    ("missing_image", "![a map](docs/map.png)\n", ["README.md:3: docs/map.png: no such file"]),
    ("reference_link_to_a_missing_file", "[the guide][g]\n\n[g]: docs/old-guide.md\n",
     ["README.md:3: docs/old-guide.md: no such file"]),
    ("missing_heading_of_another_file", "[x](docs/guide.md#second-steps)\n",
     ["README.md:3: docs/guide.md#second-steps: no heading #second-steps"]),
    ("missing_heading_of_its_own_file", "[x](#bottom)\n", ["README.md:3: #bottom: no heading #bottom"]),
    ("a_folder", "[the docs](docs)\n", ["README.md:3: docs: not a file"]),
    ("outside_the_folder", "[x](../outside.md)\n", ["README.md:3: ../outside.md: outside ROOT"]),
    ("absolute_path", "[x](/etc/hostname)\n",
     ["README.md:3: /etc/hostname: an absolute path, which a copy of the files elsewhere does not have"]),
    ("not_links", "`[x](gone.md)` in code, and a link of the web: [x](https://example.org/gone.md),\n"
     "<mailto:someone@example.org>\n\n```\n[x](gone.md)\n```\n\n    [x](gone.md)\n", []),
]


class LinkCheckTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.mkdtemp(prefix="latmesh-links-")
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        self.root = os.path.join(scratch, "root")
        os.makedirs(os.path.join(self.root, "docs"))
        # A file beside the tree, which a link may not reach.
        open(os.path.join(scratch, "outside.md"), "w").close()
        open(os.path.join(self.root, "LICENSE"), "w").close()
        with open(os.path.join(self.root, "docs", "guide.md"), "w", encoding="utf-8") as f:
            f.write(GUIDE)

    def test_cases(self):
        for name, text, expected in CASES:
            with self.subTest(name):
                with open(os.path.join(self.root, "README.md"), "w", encoding="utf-8") as f:
                    f.write(README_HEAD + text)
                self.assertEqual(packages.broken_links(self.root, ["README.md", "docs/guide.md"]),
                                 [line.replace("ROOT", self.root) for line in expected])

    def test_reads_the_readme_and_the_markdown_files_of_its_docs_folder(self):
        for name in ("README.md", "docs/notes.txt", "docs/map.png"):
            open(os.path.join(self.root, name), "w").close()
        self.assertEqual(packages.markdown_documents(self.root), ["README.md", "docs/guide.md"])


class SourceTreeTest(unittest.TestCase):
    def test_every_link_of_the_readme_and_of_docs_finds_its_file(self):
        documents = packages.markdown_documents(SOURCE_DIR)
        self.assertIn("docs/file-safety.md", documents)
        self.assertEqual(packages.broken_links(SOURCE_DIR, documents), [])


if __name__ == "__main__":
    harness.main()
