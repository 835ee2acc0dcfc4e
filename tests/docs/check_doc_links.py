#!/usr/bin/env python3
"""Fails when a link of the README or of a manual names a file that is not
in the source tree, or a section that its page does not have.

    check_doc_links.py SOURCE_DIR

Links are Markdown's [text](target) outside code blocks; a target with a
scheme (https:, mailto:) is not followed. A section is named as the page's
heading reads in lower case, spaces as '-', other signs dropped.
"""

import glob
import os
import re
import sys


def outside_code(path):
    """(line number, line) of each line outside fenced code blocks."""
    fenced = False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.lstrip().startswith("```"):
                fenced = not fenced
            elif not fenced:
                yield number, line


def anchors(path):
    found = set()
    for _, line in outside_code(path):
        heading = re.match(r"^#+ (.*)", line)
        if heading:
            text = re.sub(r"[^\w\- ]", "", heading.group(1).strip().lower())
            found.add(text.replace(" ", "-"))
    return found


def main():
    source = os.path.abspath(sys.argv[1])
    pages = [os.path.join(source, "README.md")]
    pages += sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    pages += [os.path.join(source, "samples", "README.md"), os.path.join(source, "python", "README.md")]
    broken = 0
    for page in pages:
        for number, line in outside_code(page):
            for target in re.findall(r"\]\(([^)\s]+)\)", line):
                if re.match(r"^[a-z]+:", target):
                    continue
                name, _, section = target.partition("#")
                linked = os.path.normpath(os.path.join(os.path.dirname(page), name)) if name else page
                where = f"{os.path.relpath(page, source)}:{number}"
                if not os.path.exists(linked):
                    print(f"{where}: {target}: no such file")
                    broken += 1
                elif section and linked.endswith(".md") and section not in anchors(linked):
                    print(f"{where}: {target}: no such section")
                    broken += 1
    print(f"{len(pages)} pages, {broken} broken links")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
