#!/usr/bin/env python3
"""A caller's whole visit as a person sees it: a real terminal emulator (pyte) on the
caller's side, over TCP and over a pseudo-terminal, reading the 80 x 25 screen."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
from caller import LordDir, Visit, Script  # noqa: E402


def colour(cell):
    return (cell.fg, cell.bold)


def find_row(visit, text):
    for y in range(1, 26):
        if text in visit.caller.row(y):
            return y
    raise AssertionError("%r not on the caller's screen:\n%s" % (text, visit.caller.text()))


def drawn_from_top(visit, text, row):
    """A screen after a clear: its text on the row the menu puts it, counted from the
    top (pyte, like xterm, does not home the cursor on ESC[2J by itself)."""
    y = find_row(visit, text)
    assert y == row, "%r on row %d, not %d:\n%s" % (text, y, row, visit.caller.text())


def walk(line):
    lord = LordDir(players=4, record=2, extra=["--name", "`%Aldric", "--gold", "600000",
                                               "--hp", "40/100", "--baud", "38400", "--comport", "1"])
    try:
        visit = Visit(lord, line=line)
        s = Script(visit)
        s.step("", "do some shopping?")
        y = find_row(visit, "do some shopping?")
        x = visit.caller.row(y).index("Y[N]") + 1
        assert colour(visit.caller.cell(x, y)) == ("green", True), "Y in light green"
        assert colour(visit.caller.cell(x + 2, y)) == ("magenta", False), "N in magenta"

        drawn_from_top(visit, "Korvel Square Lord IGM Version 1.02", 1)
        s.step("y", "Return to town")
        drawn_from_top(visit, "<><><><>", 1)
        y = find_row(visit, "(A)Saint Able's Basilica")
        row = visit.caller.row(y)
        x = row.index("(A)") + 1
        assert colour(visit.caller.cell(x, y)) == ("blue", False), "bracket in blue"
        assert colour(visit.caller.cell(x + 1, y)) == ("magenta", False), "menu key in magenta"
        assert colour(visit.caller.cell(x + 3, y)) == ("green", False), "building name in green"
        assert "(D)Dragons Tooth Casino" in visit.caller.text()

        # The church: a talk with the priest heals 100 hit points.
        s.step("a", "Return to the Square")
        drawn_from_top(visit, "Saint Able's Basilica:", 2)
        s.step("a", "Bless you and may GOD be with you my son.")
        s.step("", "Return to the Square")
        s.step("r", "Return to town")

        # The clinic shows the player's state after the church.
        s.step("c", "gold:")
        drawn_from_top(visit, "Blood & Leeches Medical & Dental Clinic:", 2)
        assert s.field("hit points:") == 140
        assert s.field("gold:") == 600000
        assert "of 100" in visit.caller.text()

        # The casino's bar from the clinic's menu (D falls through to the casino).
        s.step("d", "Korvel Casino:")
        s.step("b", "At The Bar:")
        s.step("b", "You drink the Ultra Ale Light and feel much better")
        s.step("", "At The Bar:")
        assert s.field("hit points:") == 190
        assert s.field("gold:") == 100000
        s.step("r", "Korvel Casino:")
        s.step("r", "Return to town")
        s.step("r", "It's almost closing time")
        code = s.finish()
        assert code == 0, "exit code %d" % code
        assert lord.show(2, "HitPoints") == "190", lord.show(2)
        assert lord.show(2, "Gold") == "100000", lord.show(2)
        print("%s: visit walked, record written" % line)
    finally:
        lord.cleanup()


if __name__ == "__main__":
    walk("tcp")
    walk("pty")
