#!/usr/bin/python3
"""The host program's start-up lines on its local screen: the environment it reports
(plain DOS 5 or later, the network form with /W) and, for a caller on TCP, the RIP
probe with a terminal that answers it and one that does not.

Each run is made in a LORD directory without player.dat, so the program stops right
after the door kit's start-up and its last local screen (kept by the machine's
screen_dump setting) still shows the start-up lines."""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import caller  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from checks import check, failures  # noqa: E402


def screen_rows(path):
    with open(path, "rb") as f:
        d = f.read()
    rows = [bytes(d[(y * 80 + x) * 2] for x in range(80)).decode("cp437").rstrip() for y in range(25)]
    attrs = [[d[(y * 80 + x) * 2 + 1] for x in range(80)] for y in range(25)]
    return rows, attrs


def run(args, remote, reply=None):
    extra = ["--comport", "1", "--baud", "38400"] if remote else []
    lord = caller.LordDir(players=2, record=0, node=1, extra=extra)
    os.remove(lord.file("player.dat"))
    dump = lord.file("screen.bin")
    try:
        visit = caller.Visit(lord, line="tcp" if remote else "none", args=args,
                             settings={"screen_dump": dump}, timeout=20)
        if remote:
            visit.wait_for("\x1b[!", timeout=10)
            if reply:
                visit.send(reply)
        rc = visit.finish(timeout=20)
        rows, attrs = screen_rows(dump)
        return rc, rows, attrs, bytes(visit.caller.received)
    finally:
        lord.cleanup()


def main():
    if not os.path.exists(caller.tool("korvelsq")) or not os.path.exists(caller.tool("lordstub")):
        print("host program or lordstub not built in BUILD_DIR")
        return 77
    probe = b"\x1b[0;30m\r\n\x1b[!\r\n"
    cases = [
        ("local call", ["1"], False, None, ["Dos 5.0+ Detected"]),
        ("local call with /W", ["1", "/W"], False, None, ["Dos 5.0 with Network Detected"]),
        ("TCP caller, terminal without RIP", ["1"], True, None,
         ["", "Checking for RIP", "", "Dos 5.0+ Detected"]),
        ("TCP caller, RIP terminal", ["1", "/W"], True, "RIPSCRIP015410",
         ["", "Checking for RIP", "Rip Detected", "", "Dos 5.0 with Network Detected"]),
    ]
    for name, args, remote, reply, want in cases:
        t0 = time.time()
        rc, rows, attrs, got = run(args, remote, reply)
        took = time.time() - t0
        check(rc == 0, "%s: exit code 0 (got %s)" % (name, rc))
        check(rows[:len(want)] == want, "%s: local rows %r (got %r)" % (name, want, rows[:len(want)]))
        line_row = len(want) - 1
        check(attrs[line_row][0] & 0x0F == 2, "%s: the start-up line is green" % name)
        if remote:
            check(got.startswith(probe), "%s: the caller got the probe first (got %r)" % (name, got[:24]))
            # The probe lasts its full length only when nothing answers.
            if reply:
                check(took < 5.0, "%s: the probe ends with the reply (%.2f s)" % (name, took))
            else:
                check(took >= 1.5, "%s: the probe lasts its full length (%.2f s)" % (name, took))
        else:
            check(got == b"", "%s: nothing is sent" % name)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
