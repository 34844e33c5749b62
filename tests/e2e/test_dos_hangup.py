#!/usr/bin/python3
"""A caller who goes away at a quiet menu, with the DOS program in DOSBox on the
README's node set-up (serial1=nullmodem usedtr:1): a caller who hangs up (DOSBox
drops only DSR and CTS then) is let go within 2 s, and one who stays connected
but types nothing is let go by INACTIVITY 1 after a minute. Both nodes run at
once; each must leave the visit's prayer in player.dat, "returning to BBS." on
the local screen, exit code 0 and no lock, pending file or error log behind."""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import dosbox_run as dr  # noqa: E402
from checks import check, failures, tidy  # noqa: E402

START = dict(players=3, record=1, extra=["--name", "Bob", "--comport", "1", "--baud", "38400"])
LEFTOVERS = ("PLAYER.DAX", "KORVELSQ.DAX", "KORVELSQ.N01", "ERROR.LOG")


def to_the_square(visit):
    """Into the square, a prayer at the church and back to the square's menu; returns
    when the last key was sent."""
    visit.wait_for("Check out the stores", timeout=30)
    for keys in ("Y", "A", "D ", "R"):
        visit.quiet(0.4)
        visit.send(keys)
        sent = time.time()
    visit.wait_for("Korvel Square", timeout=15)
    visit.quiet(0.4)
    return sent


def ended_after(visit, since, most):
    """Seconds from since until the program's exit code was written (None: not within most)."""
    while time.time() - since < most:
        if dr.find(visit.scratch, "RC2.TXT"):
            return time.time() - since
        if visit.proc.poll() is not None:
            break
        time.sleep(0.05)
    return time.time() - since if dr.find(visit.scratch, "RC2.TXT") else None


def start(caller, inactivity):
    lord = caller.LordDir(node=1, **START)
    if inactivity:
        with open(lord.file("node1.dat"), "ab") as f:
            f.write(b"INACTIVITY %d\r\n" % inactivity)
    prog = os.path.splitext(dr.install(lord.path))[0]
    DosVisit = dr.remote_visit_class()
    return lord, DosVisit(lord.path, ["WAITDCD 30", prog + " 1", "SCRDUMP SCREEN.TXT"], timeout=120)


def main():
    dr.require()
    import caller
    stub = caller.tool("lordstub")
    if not os.path.exists(stub):
        dr.skip("no lordstub in BUILD_DIR (build the host target)")

    silent_lord, silent = start(caller, 1)
    gone_lord, gone = start(caller, 0)
    before = gone_lord.show(1, "Experience")
    try:
        silent_since = to_the_square(silent)
        to_the_square(gone)
        gone.hang_up()
        took = ended_after(gone, time.time(), 10)
        check(took is not None and took <= 2.0,
              "hang-up at the square's menu: the node ends within 2 s (took %s s)" %
              ("%.2f" % took if took is not None else "over 10"))
        took = ended_after(silent, silent_since, 90)
        # The clock is read in whole seconds: the end may come up to a second early.
        check(took is not None and 59 <= took <= 66,
              "INACTIVITY 1, a silent caller: the node ends a minute after the last key (took %s s)" %
              ("%.1f" % took if took is not None else "over 90"))
        for name, lord, visit, text in (
                ("hang-up", gone_lord, gone, "Carrier Dropped, returning to BBS."),
                ("inactivity", silent_lord, silent, "User Inactivity Timeout, returning to BBS.")):
            visit.finish(timeout=30)
            codes = visit.codes()
            check(codes == [0, 0, 0], "%s: carrier up, exit code 0, screen dumped (got %s)" % (name, codes))
            screen = "\n".join(dr.screen(lord.path))
            check(text in screen, "%s: %r on the local screen" % (name, text))
            after = lord.show(1, "Experience")
            check(after != before, "%s: player.dat holds the prayer (experience %s, was %s)" %
                  (name, after, before))
            left = [n for n in LEFTOVERS if dr.find(lord.path, n)]
            check(not left, "%s: nothing left over (%s)" % (name, ", ".join(left) or "none"))
    finally:
        for v in (silent, gone):
            if v.proc.poll() is None:
                v.proc.kill()
                v.proc.wait()
    tidy(silent_lord, gone_lord)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
