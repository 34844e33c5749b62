#!/usr/bin/python3
"""Turns a Markdown guide into a DOS text file: code page 437, CR LF line ends,
lines of at most 79 columns (paragraphs and list items re-wrapped, tables laid
out in columns or, when too wide, as one entry a row), links as their text.

    md2doc.py IN.md OUT.DOC

Stops with an error when a character has no CP437 form, so that nothing in the
guide turns into a question mark on the sysop's screen."""
import re
import sys
import textwrap

WIDTH = 79
# Characters the guide may use that CP437 lacks, and what stands for them.
STAND_INS = {"\u2014": "--", "\u2013": "-", "\u2018": "'", "\u2019": "'", "\u201c": '"',
             "\u201d": '"', "\u2026": "...", "\u2192": "->", "\u00a0": " "}


def inline(text):
    text = re.sub(r"!\[([^\]]*)\]\([^)]*\)", r"\1", text)   # pictures: their text
    text = re.sub(r"\[([^\]]+)\]\(#[^)]*\)", r"\1", text)    # links inside the guide
    text = re.sub(r"\[([^\]]+)\]\(([^)]*)\)", r"\1 (\2)", text)
    text = re.sub(r"\*\*([^*]+)\*\*", r"\1", text)
    text = re.sub(r"(?<![\w`])\*([^*\s][^*]*)\*(?![\w`])", r"\1", text)
    text = text.replace("`", "")
    for k, v in STAND_INS.items():
        text = text.replace(k, v)
    return text


def wrap(text, first="", rest=""):
    return textwrap.wrap(text, WIDTH, initial_indent=first, subsequent_indent=rest,
                         break_long_words=False, break_on_hyphens=False) or [first.rstrip()]


def table(rows):
    cells = [[inline(c.strip()) for c in r.strip().strip("|").split("|")] for r in rows]
    cells = [r for r in cells if not all(re.fullmatch(r":?-+:?", c) for c in r if c)]
    n = max(len(r) for r in cells)
    cells = [r + [""] * (n - len(r)) for r in cells]
    widths = [max(len(r[i]) for r in cells) for i in range(n)]
    if sum(widths) + 2 * (n - 1) <= WIDTH:
        out = ["  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip() for r in cells]
        out.insert(1, "  ".join("-" * w for w in widths))
        return out
    # Too wide for columns: each row as its first cell, the others below it.
    head, out = cells[0], []
    for r in cells[1:]:
        out += wrap(r[0], "* ", "  ")
        for h, c in zip(head[1:], r[1:]):
            if c:
                out += wrap("%s: %s" % (h, c) if h else c, "    ", "      ")
    return out


def convert(md):
    md = re.sub(r"[ \t]*<!--.*?-->[ \t]*\n?", "", md, flags=re.S)   # notes for the tests and editors
    out, lines, i = [], md.splitlines(), 0
    while i < len(lines):
        line = lines[i]
        if line.lstrip().startswith("```"):
            # A block, also one indented under a list item: shown as it stands.
            indent = len(line) - len(line.lstrip())
            i += 1
            while i < len(lines) and not lines[i].lstrip().startswith("```"):
                out.append("    " + " " * indent + lines[i][indent:])
                i += 1
            i += 1
            continue
        if line.startswith("|"):
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                rows.append(lines[i])
                i += 1
            out += table(rows)
            continue
        m = re.match(r"(#+)\s+(.*)", line)
        if m:
            title = inline(m.group(2))
            out += [title, ("=" if len(m.group(1)) == 1 else "-") * len(title)]
            i += 1
            continue
        m = re.match(r"(\s*)([-*]|\d+\.)\s+(.*)", line)
        if m or line.strip():
            # A paragraph or a list item, with its continuation lines.
            indent = m.group(1) if m else ""
            text = [m.group(3) if m else line.strip()]
            i += 1
            while i < len(lines) and lines[i].strip() and not re.match(r"\s*([-*]|\d+\.)\s|#|\||\s*```",
                                                                      lines[i]):
                text.append(lines[i].strip())
                i += 1
            body = inline(" ".join(text))
            if m:
                mark = "* " if m.group(2) in "-*" else m.group(2) + " "
                out += wrap(body, indent + mark, indent + " " * len(mark))
            else:
                out += wrap(body)
            continue
        out.append("")
        i += 1
    return out


def main():
    src, dst = sys.argv[1], sys.argv[2]
    out = convert(open(src, encoding="utf-8").read())
    text = "\r\n".join(l.rstrip() for l in out) + "\r\n"
    try:
        data = text.encode("cp437")
    except UnicodeEncodeError as e:
        sys.exit("%s: no CP437 form for %r (%s)" % (src, e.object[e.start:e.end], e.reason))
    with open(dst, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
