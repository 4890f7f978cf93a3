#!/usr/bin/env python3
"""Reads tesseract's TSV of a window picture for the whole-window scripts.

The picture was enlarged `--scale` times before it was read, and may be a
part of the window whose top left corner is at `--offset`; every box this
prints is in window pixels again. Usage:

  window_ocr.py --scale N [--offset X Y] lines TSV            every line: "x0 y0 x1 y1<TAB>text"
  window_ocr.py --scale N find TSV TEXT        centre "x y" of the first run of
                                               words reading TEXT (status 1: none)
  window_ocr.py --scale N line TSV X           the lines that contain X (status 1: none)
  window_ocr.py --scale N reads TSV X Y        status 0 when a line containing X
                                               also reads Y

Texts are compared without their spaces (tesseract splits "build_tmp" and
joins "b—c" at will) and through the look-alike classes below: the English
model has no minus sign and no arrows, so each of those must read as one of
the marks it looks like, and never as nothing. A dropped dash reads
"rm rf", which no class turns back into "rm -rf". The one mark allowed to
go missing is the underscore, which the enlarged picture often loses under
its line.
"""

import re
import sys

# Marks tesseract cannot name or confuses among themselves, each with what
# it may read in its place. Every alternative is a visible mark.
_DASH = r"[-‐‑–—−]{1,2}"
_LOOKALIKES = {
    "-": _DASH,
    "‐": _DASH,
    "–": _DASH,
    "−": _DASH,
    "—": _DASH,
    "→": r"(?:[-—–]?[>»→+~=—–-])",
    "←": r"(?:[<«←+~=—–-][-—–]?)",
    "_": r"_?",
    # The monospace face's small digits: a dotted zero, an open five.
    "0": r"[0O@€G]",
    "5": r"(?:[5S]§?)",
    "'": r"['‘’`]",
    "’": r"['‘’`]",
    "‘": r"['‘’`]",
    '"': r"[\"“”]",
    "“": r"[\"“”]",
    "”": r"[\"“”]",
    # Comparison and implication signs: the bars read as "=", the angle as
    # "<" or ">", the stroke of "≠" as "#".
    "≤": r"(?:≤|<=|[<=])",
    "≥": r"(?:≥|>=|[>=])",
    "≠": r"[≠=#]",
    "⇒": r"(?:⇒|=>|[=>→])",
}


def pattern(text):
    """The expression a read text must contain to read `text`."""
    parts = []
    for ch in re.sub(r"\s+", "", text):
        parts.append(_LOOKALIKES.get(ch, re.escape(ch)))
    return re.compile("".join(parts))


class Word:
    def __init__(self, fields, scale, offset):
        left, top, width, height = (int(v) for v in fields[6:10])
        self.x0 = offset[0] + left / scale
        self.y0 = offset[1] + top / scale
        self.x1 = offset[0] + (left + width) / scale
        self.y1 = offset[1] + (top + height) / scale
        self.text = fields[11]


def read_lines(path, scale, offset):
    """The picture's lines, top to bottom, each a list of its words."""
    lines = {}
    order = []
    with open(path, encoding="utf-8", errors="replace") as tsv:
        for row in tsv:
            fields = row.rstrip("\n").split("\t")
            if len(fields) < 12 or fields[0] != "5" or not fields[11].strip():
                continue
            key = (fields[1], fields[2], fields[3], fields[4])
            if key not in lines:
                lines[key] = []
                order.append(key)
            lines[key].append(Word(fields, scale, offset))
    result = [lines[k] for k in order]
    result.sort(key=lambda words: (min(w.y0 for w in words), min(w.x0 for w in words)))
    return result


def line_text(words):
    return " ".join(w.text for w in words)


def squeezed(words):
    """The line's text without spaces, and which word each character is of."""
    chars = []
    owner = []
    for i, w in enumerate(words):
        for ch in re.sub(r"\s+", "", w.text):
            chars.append(ch)
            owner.append(i)
    return "".join(chars), owner


def box(words):
    return (min(w.x0 for w in words), min(w.y0 for w in words), max(w.x1 for w in words),
            max(w.y1 for w in words))


def containing(lines, text):
    want = pattern(text)
    return [words for words in lines if want.search(squeezed(words)[0])]


def main(argv):
    if len(argv) < 2 or argv[0] != "--scale":
        sys.stderr.write(__doc__)
        return 2
    scale = float(argv[1])
    argv = argv[2:]
    offset = (0.0, 0.0)
    if argv and argv[0] == "--offset":
        if len(argv) < 3:
            sys.stderr.write(__doc__)
            return 2
        offset = (float(argv[1]), float(argv[2]))
        argv = argv[3:]
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    command, tsv, args = argv[0], argv[1], argv[2:]
    lines = read_lines(tsv, scale, offset)
    if command == "lines":
        for words in lines:
            x0, y0, x1, y1 = box(words)
            print(f"{x0:.0f} {y0:.0f} {x1:.0f} {y1:.0f}\t{line_text(words)}")
        return 0
    if command == "find" and len(args) == 1:
        want = pattern(args[0])
        for words in lines:
            text, owner = squeezed(words)
            hit = want.search(text)
            if hit and hit.end() > hit.start():
                picked = words[owner[hit.start()]:owner[hit.end() - 1] + 1]
                x0, y0, x1, y1 = box(picked)
                print(f"{(x0 + x1) / 2:.0f} {(y0 + y1) / 2:.0f}")
                return 0
        return 1
    if command == "line" and len(args) == 1:
        found = containing(lines, args[0])
        for words in found:
            print(line_text(words))
        return 0 if found else 1
    if command == "reads" and len(args) == 2:
        want = pattern(args[1])
        return 0 if any(want.search(squeezed(w)[0]) for w in containing(lines, args[0])) else 1
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
