#!/usr/bin/python3
"""The host program as a door on a BBS that runs doors on a pseudo-terminal
(com1 = stdio, standard I/O a terminal): keys are taken as typed (Y without
Enter), nothing is echoed or translated, and the caller's Ctrl-C is a key, so the
caller's bytes are the same as over plain pipes for the same keys. However the
program ends (in order, SIGHUP, SIGTERM) it ends with exit code 0, the visit
saved, and the terminal's settings as they were before it started."""
import os
import pty
import signal
import subprocess
import sys
import termios

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import caller  # noqa: E402
from checks import check, failures, tidy  # noqa: E402

START = ["--name", "Bob", "--comport", "1", "--baud", "38400"]
# Into the square and the church, a prayer, back to the square, the caller's
# Ctrl-C there (a key the menu does not know), then leave.
VISIT = [("Y", "Saint Able"), ("A", "Basilica"), ("D", None), (" ", None), ("R", "Saint Able"),
         ("\x03", None)]
LEAVE = [("R", None), (" ", None)]


class PtyVisit(caller.Visit):
    """The program with a pseudo-terminal as its standard input and output."""

    def __init__(self, lord, timeout=20):
        self.lord = lord
        self.caller = caller.Caller()
        self.timeout = timeout
        self.line = "pty"
        self.sock = None
        self.master, self.slave = pty.openpty()
        with open(lord.file("korvelsq.pc"), "w") as f:
            f.write("com1 = stdio\n")
        self.before = termios.tcgetattr(self.slave)
        self.proc = subprocess.Popen([caller.tool("korvelsq"), "1"], cwd=lord.path, stdin=self.slave,
                                     stdout=self.slave, stderr=subprocess.DEVNULL)


def walk(visit, steps, name):
    for keys, expect in steps:
        visit.send(keys)
        if expect and not visit.wait_for(expect, timeout=10):
            check(False, "%s: %r answered with %r (the program ended first, exit code %s)" %
                  (name, keys, expect, visit.proc.returncode))
            return False
        visit.quiet(0.3)
    return True


def pipe_reference():
    """The same keys over plain pipes: the bytes a caller must get."""
    lord = caller.LordDir(players=3, record=1, node=1, extra=START)
    visit = caller.Visit(lord, line="stdio", timeout=20)
    visit.wait_for("Check out the stores", timeout=15)
    visit.quiet(0.3)
    walk(visit, VISIT + LEAVE, "pipes")
    rc = visit.finish(timeout=15)
    check(rc == 0, "pipes: the reference visit ends with exit code 0 (got %s)" % rc)
    data = bytes(visit.caller.received)
    lord.cleanup()
    return data


def pty_visit(end, reference):
    lord = caller.LordDir(players=3, record=1, node=1, extra=START)
    before = lord.show(1, "Experience")
    visit = PtyVisit(lord)
    try:
        ok = visit.wait_for("Check out the stores", timeout=15)
        check(ok, "%s: the square's question reached the terminal" % end)
        visit.quiet(0.3)
        if ok and walk(visit, VISIT, end):
            if end == "in order":
                walk(visit, LEAVE, end)
            else:
                visit.proc.send_signal(signal.SIGHUP if end == "SIGHUP" else signal.SIGTERM)
        rc = visit.finish(timeout=15)
        after = termios.tcgetattr(visit.slave)
    finally:
        if visit.proc.poll() is None:
            visit.proc.kill()
            visit.proc.wait()
        os.close(visit.slave)
        os.close(visit.master)
    check(rc == 0, "%s: exit code 0, the caller's Ctrl-C taken as a key (got %s)" % (end, rc))
    check(lord.show(1, "Experience") != before, "%s: player.dat holds the prayer" % end)
    check(not os.path.exists(lord.file("ERROR.LOG")), "%s: no error log" % end)
    check(after == visit.before, "%s: the terminal's settings are as before the program" % end)
    got = bytes(visit.caller.received)
    if end == "in order":
        same = got == reference
        if not same:
            n = next((i for i in range(min(len(got), len(reference))) if got[i] != reference[i]),
                     min(len(got), len(reference)))
            print("  first difference at byte %d: pipes %r, terminal %r" %
                  (n, reference[n - 20:n + 20], got[n - 20:n + 20]))
        check(same, "in order: the terminal's caller got the pipes' bytes: keys without Enter, "
              "no echo, no translation (%d and %d bytes)" % (len(got), len(reference)))
    tidy(lord)


def caller_as_sysop_refused():
    """com1 = stdio with screen = tty would draw the sysop's screen for the caller and
    read the caller's keys as the sysop's: the start is refused with a line saying so."""
    lord = caller.LordDir(players=3, record=1, node=1, extra=START)
    before = lord.read("player.dat")
    with open(lord.file("korvelsq.pc"), "w") as f:
        f.write("com1 = stdio\nscreen = tty\n")
    master, slave = pty.openpty()
    settings = termios.tcgetattr(slave)
    proc = subprocess.Popen([caller.tool("korvelsq"), "1"], cwd=lord.path, stdin=slave, stdout=slave,
                            stderr=subprocess.PIPE)
    try:
        _, err = proc.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        _, err = proc.communicate()
    after = termios.tcgetattr(slave)
    os.close(slave)
    os.close(master)
    err = err.decode("latin-1")
    check(proc.returncode == 1, "stdio and screen = tty: refused with exit code 1 (got %s)" % proc.returncode)
    check("com1 = stdio and screen = tty" in err, "... and a line that names both (%r)" % err.strip())
    check(after == settings and lord.read("player.dat") == before,
          "... before touching the terminal or player.dat")
    tidy(lord)


def main():
    caller.require_tools("korvelsq", "lordstub")
    caller_as_sysop_refused()
    reference = pipe_reference()
    for end in ("in order", "SIGHUP", "SIGTERM"):
        pty_visit(end, reference)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
