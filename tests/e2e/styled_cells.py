#!/usr/bin/env python3
"""Reads a tmux pane captured with its attributes (capture-pane -p -e) and
prints one line per row with each cell as it looks: the character with its
colours and video attributes, a blank with only its background and reverse
video (a blank shows no foreground, bold, dim or blink). Two captures of
screens that look the same print the same lines.

Usage: styled_cells.py < CAPTURE
"""
import re
import sys

# The attribute changes tmux writes: SGR sequences, and shift out and in
# around cells of the line-drawing set.
CHANGE = re.compile(r"\x1b\[([0-9;]*)m|\x0e|\x0f")


class Pen:
    def __init__(self):
        self.reset()
        self.line_drawing = False  # not an SGR attribute: a reset keeps it

    def reset(self):
        self.fg = "default"
        self.bg = "default"
        self.bold = self.dim = self.blink = self.reverse = False

    def apply(self, params):
        codes = [int(p) if p else 0 for p in params.split(";")] if params else [0]
        i = 0
        while i < len(codes):
            code = codes[i]
            if code == 0:
                self.reset()
            elif code == 1:
                self.bold = True
            elif code == 2:
                self.dim = True
            elif code == 5:
                self.blink = True
            elif code == 7:
                self.reverse = True
            elif code == 22:
                self.bold = self.dim = False
            elif code == 25:
                self.blink = False
            elif code == 27:
                self.reverse = False
            elif 30 <= code <= 37 or 90 <= code <= 97:
                self.fg = str(code)
            elif code == 39:
                self.fg = "default"
            elif 40 <= code <= 47 or 100 <= code <= 107:
                self.bg = str(code)
            elif code == 49:
                self.bg = "default"
            elif code in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                if code == 38:
                    self.fg = "256:%d" % codes[i + 2]
                else:
                    self.bg = "256:%d" % codes[i + 2]
                i += 2
            i += 1

    def look(self, ch):
        if ch == " ":
            return "[ %s%s]" % (self.bg, " rev" if self.reverse else "")
        flags = "".join(name for name, on in (("b", self.bold), ("d", self.dim), ("k", self.blink),
                                              ("r", self.reverse), ("a", self.line_drawing)) if on)
        return "[%s %s %s %s]" % (ch, self.fg, self.bg, flags)


def main():
    pen = Pen()
    for line in sys.stdin.read().split("\n"):
        cells = []
        pos = 0
        for match in CHANGE.finditer(line):
            cells.extend(pen.look(ch) for ch in line[pos:match.start()])
            if match.group(0) == "\x0e":
                pen.line_drawing = True
            elif match.group(0) == "\x0f":
                pen.line_drawing = False
            else:
                pen.apply(match.group(1))
            pos = match.end()
        cells.extend(pen.look(ch) for ch in line[pos:])
        # Blanks at the end of a row in the terminal's own colours are what
        # tmux leaves out.
        while cells and cells[-1] == "[ default]":
            cells.pop()
        print("".join(cells))


if __name__ == "__main__":
    main()
