#!/usr/bin/env python3
"""Doxygen's input filter for the public headers: reads a header and writes it
with its comments as Doxygen documentation, line for line (so that warnings
name the header's own lines).

The headers document every declaration with plain // comments, as the style
guide has it. This turns them into documentation without touching the
headers:

- a run of // lines before a declaration becomes /// lines;
- a // comment after code on its line becomes ///< (a member's note);
- an example inside a comment (lines indented by three spaces or more after
  the //) becomes a \\code block, opened and closed on the blank comment
  lines around it;
- prose that names a markup element (<config>, lib<name>.so) has its '<'
  escaped, so that Doxygen does not take it for HTML;
- inside function bodies and initialisers, and for separator lines
  ("// --- Window ---") and the comments closing a namespace, nothing
  changes: they are notes for the reader of the code.

    docs/doxygen-comments.py HEADER          writes the header so to stdout
    docs/doxygen-comments.py --into DIR --root SRC PATH...
        writes every header of the PATHs (files, or folders searched for *.h,
        without Implementation/ folders; relative to SRC) into DIR, which
        Doxygen then reads (the docs target; one process for all headers)
"""

import os
import re
import shutil
import sys

SCOPE_WORDS = re.compile(r"\b(class|struct|union|namespace|enum)\b|extern\s+\"C\"")
SEPARATOR = re.compile(r"^\s*(-{3,}|={3,}|\*{3,})|-{3,}\s*$")


def outside_literals(text):
    """The index and character of each character of text that lies outside
    string and character literals (the quotes themselves left out)."""
    quote = None
    i = 0
    while i < len(text):
        c = text[i]
        if quote:
            if c == "\\":
                i += 2
                continue
            if c == quote:
                quote = None
        elif c in "\"'":
            quote = c
        else:
            yield i, c
        i += 1


def split_code_comment(line):
    """The code of a line and its // comment (None when it has none),
    outside string and character literals."""
    for i, _ in outside_literals(line):
        if line.startswith("//", i):
            return line[:i], line[i:]
    return line, None


class Braces:
    """Which braces are open: scopes (class, namespace, enum), where comments
    document declarations, or bodies (functions, initialisers), where they
    do not."""

    def __init__(self):
        self.stack = []
        self.pending = ""  # the code since the last ';', '{' or '}'

    def in_body(self):
        return "body" in self.stack

    def feed(self, code):
        for _, c in outside_literals(code):
            if c == "{":
                self.stack.append("scope" if SCOPE_WORDS.search(self.pending) and "(" not in self.pending
                                  else "body")
                self.pending = ""
            elif c == "}":
                if self.stack:
                    self.stack.pop()
                self.pending = ""
            elif c == ";":
                self.pending = ""
            else:
                self.pending += c
        self.pending += " "


def escape_tags(text):
    """Prose that names a markup element (<config>, lib<name>.so) says it in
    words, not HTML: '<' before a letter is escaped, except in `code`."""
    parts = text.split("`")
    for k in range(0, len(parts), 2):
        parts[k] = re.sub(r"<(?=[A-Za-z/!?])", r"\\<", parts[k])
    return "`".join(parts)


def is_example(text):
    return text.startswith("   ") and text.strip() != ""


def convert_run(run):
    """A run of whole-line comments (indent, text after //) as documentation
    lines. An example inside it becomes a \\code block: the blank comment
    line before it (or its first line) opens it, the blank one after it (or
    its last line) closes it, so that no line is added."""
    n = len(run)
    texts = [text for _, text in run]
    lines = []
    for indent, text in run:
        if SEPARATOR.search(text):
            lines.append(indent + "//" + text)
        elif is_example(text):
            lines.append(indent + "///" + text)
        else:
            lines.append(indent + "///" + escape_tags(text))
    k = 0
    while k < n:
        if not is_example(texts[k]) or SEPARATOR.search(texts[k]):
            k += 1
            continue
        last = k
        while last + 1 < n and is_example(texts[last + 1]):
            last += 1
        indent = run[k][0]
        if k > 0 and texts[k - 1].strip() == "":
            lines[k - 1] = indent + "/// \\code"
        else:
            lines[k] = indent + "/// \\code" + texts[k]
        if last + 1 < n and texts[last + 1].strip() == "":
            lines[last + 1] = indent + "/// \\endcode"
        else:
            lines[last] += " \\endcode"
        k = last + 1
    return lines


def filter_header(lines):
    out = []
    braces = Braces()
    run = []  # whole-line comments waiting for the line after them
    seen_code = False  # a declaration (or the file's notes) came already

    def flush():
        if braces.in_body():
            out.extend(indent + "//" + text for indent, text in run)
        else:
            out.extend(convert_run(run))
        run.clear()

    for raw in lines:
        line = raw.rstrip("\n")
        stripped = line.lstrip()
        indent = line[: len(line) - len(stripped)]
        if stripped.startswith("//") and not stripped.startswith("///") and not stripped.startswith("//!"):
            run.append((indent, stripped[2:]))
            continue
        # A blank line ends a run that documents no declaration. The first
        # one of a file, before any declaration, says what the file is for:
        # it becomes the file's documentation, the blank line its \file.
        if not stripped:
            if run and not seen_code and not braces.in_body():
                out.extend(convert_run(run))
                out.append("/// \\file")
                seen_code = True
            else:
                out.extend(indent + "//" + text for indent, text in run)
                out.append(line)
            run.clear()
            continue
        flush()
        if not stripped.startswith("#"):
            seen_code = True
        code, comment = split_code_comment(line)
        braces.feed(code)
        code_text = code.strip()
        if (comment is not None and not comment.startswith("///") and not braces.in_body()
                and code_text and not code_text.startswith("#") and not re.fullmatch(r"[{}();,\s]*", code_text)):
            line = code + "///<" + escape_tags(comment[2:])
        out.append(line)
    out.extend(indent + "//" + text for indent, text in run)
    return out


def headers_under(root, paths):
    """The headers of paths (files, or folders searched for *.h) relative to
    root, without the private Implementation/ folders."""
    found = []
    for path in paths:
        full = os.path.join(root, path)
        if os.path.isfile(full):
            found.append(os.path.relpath(full, root))
            continue
        for folder, subfolders, files in os.walk(full):
            subfolders[:] = sorted(d for d in subfolders if d != "Implementation")
            found.extend(os.path.relpath(os.path.join(folder, f), root) for f in sorted(files) if f.endswith(".h"))
    return found


def convert_file(path):
    with open(path, encoding="utf-8") as f:
        return "\n".join(filter_header(f.readlines())) + "\n"


def main():
    args = sys.argv[1:]
    if len(args) == 1:
        sys.stdout.write(convert_file(args[0]))
        return
    if len(args) < 5 or args[0] != "--into" or args[2] != "--root":
        sys.exit(__doc__)
    into, root, paths = args[1], args[3], args[4:]
    # Made anew each time, so that a header that went leaves nothing behind.
    if os.path.isdir(into):
        shutil.rmtree(into)
    for header in headers_under(root, paths):
        target = os.path.join(into, header)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w", encoding="utf-8") as f:
            f.write(convert_file(os.path.join(root, header)))


if __name__ == "__main__":
    main()
