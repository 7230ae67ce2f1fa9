#!/usr/bin/env python3
"""Writes the README's class and property tables from the configuration
parser's registry: the region between the two marker comments of README.md
is replaced by what `lobeview --list-classes=markdown` prints.

    scripts/readme-classes.py [BUILD_DIR]       (default: build)

The tables are generated, never edited by hand: a property's meaning, its
arguments, their ranges and keywords come from the binding tables
(host/config/tcBind*.cpp, config/*.cpp). A test (lobeviewReferenceTest) fails when
the README's region differs from what lobeview prints.
"""

import os
import subprocess
import sys

BEGIN = "<!-- classes: begin (scripts/readme-classes.py writes this region from lobeview's class list; do not edit) -->"
END = "<!-- classes: end -->"


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build"))
    lobeview = os.path.join(build, "bin", "lobeview")
    if not os.access(lobeview, os.X_OK):
        sys.exit(f"readme-classes.py: {lobeview} not found; build first (cmake --build {build})")
    tables = subprocess.run([lobeview, "--list-classes=markdown"], check=True, capture_output=True, text=True).stdout
    readme_path = os.path.join(root, "README.md")
    with open(readme_path, encoding="utf-8") as f:
        readme = f.read()
    start = readme.find(BEGIN)
    end = readme.find(END)
    if start < 0 or end < start:
        sys.exit("readme-classes.py: README.md has no region between the marker comments\n  " + BEGIN + "\n  " + END)
    updated = readme[: start + len(BEGIN)] + "\n\n" + tables.strip() + "\n\n" + readme[end:]
    if updated != readme:
        with open(readme_path, "w", encoding="utf-8") as f:
            f.write(updated)
        print("readme-classes.py: README.md's class tables written")
    else:
        print("readme-classes.py: README.md's class tables are up to date")


if __name__ == "__main__":
    main()
