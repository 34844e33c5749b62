#!/usr/bin/python3
"""The sysop's function keys on the DOS program in DOSBox: F7 twice, a chat opened
with F2 and closed with Escape, F1's help line and F10's eject, all put in the BIOS
keyboard buffer before a local call; the screen left behind is dumped and read."""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import dosbox_run as dr  # noqa: E402
from checks import check, failures  # noqa: E402
from lord import make_lord  # noqa: E402


HELP = (" F1=Help Toggel \u2502 F2=Chat \u2502 F7=+5Min \u2502 F8=-5Min \u2502"
        " F10=Eject \u2502")


def lord_with_program(d):
    """A LORD directory for node 1 with the DOS program installed; its file name."""
    dr.lordstub()   # skips when it is not built
    make_lord(d, 3, "--node", "1", "--record", "1", "--name", "Bob", "--minutes", "30")
    return dr.install(d)


def eject_inside_the_chat():
    with tempfile.TemporaryDirectory() as d:
        name = os.path.splitext(lord_with_program(d))[0]
        # y to the square's menu, F2, "hi", then F10 while the chat is open.
        codes = dr.run(d, ["KEYSTUFF y\\k3Chi\\k44", name + " 1", "SCRDUMP CHAT.TXT"])
        rows = dr.screen(d, "CHAT.TXT") + [""] * 25
        check(codes[1] == 0, "F10 inside the chat: exit code 0 (got %s)" % codes[1])
        check(rows[18].rstrip() == " The SYSOP wants to chat with you.       [ESC] to exit.",
              "F2: the chat header on row 19 (%r)" % rows[18].rstrip())
        check(rows[19].rstrip() == "\u00bbhi", "the sysop's typing after the prompt on row 20 (%r)"
              % rows[19].rstrip())
        check(rows[21].startswith("The SYSOP has terminated the game"),
              "the eject message two lines further down (%r)" % rows[21].rstrip())


def function_keys():
    with tempfile.TemporaryDirectory() as d:
        prog = lord_with_program(d)
        name = os.path.splitext(prog)[0]
        # F7, F7 at the first question; y to the square's menu, where a refresh shows
        # the ten minutes; F2, "hi", Escape: a chat that hands the menu key 3; then F1
        # and F10 in the menu's next key wait.
        codes = dr.run(d, ["KEYSTUFF \\k41\\k41y\\k3Chi\\e\\k3B\\k44", name + " 1",
                           "SCRDUMP KEYS.TXT"])
        rows = dr.screen(d, "KEYS.TXT")
        text = "\n".join(rows)
        check(codes[1] == 0, "F10 ends the program with exit code 0 (got %s)" % codes[1])
        check("The SYSOP has terminated the game and is returning you to the BBS!" in text,
              "F10 shows the eject message")
        status = rows[24] if len(rows) > 24 else ""
        check(status.startswith(HELP), "F1 put the help line on row 25 (%r)" % status.rstrip())
        m = re.search(r"(\d+):(\d\d)\s*$", status)
        left = int(m.group(1)) * 60 + int(m.group(2)) if m else -1
        check(39 * 60 <= left <= 40 * 60,
              "F7 twice: 40 minutes less what the call used (%r)" % status[73:].strip())
        check("SYSOP wants to chat" not in text and "\u00bbhi" not in text,
              "the chat area was cleared after Escape")
        check("Return to town" in text, "the game went on at its menu after the chat")
        check(dr.find(d, "ERROR.LOG") is None, "no ERROR.LOG after the sysop's eject")


if __name__ == "__main__":
    dr.require()
    dr.lordstub()
    eject_inside_the_chat()
    function_keys()
    sys.exit(1 if failures else 0)
