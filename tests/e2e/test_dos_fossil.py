#!/usr/bin/python3
"""The DOS program's FOSSIL back end in DOSBox, through our own resident driver
(FOSSIL.COM, on COM1's emulated UART) with the caller on the nullmodem port. The
remote visit of test_dos_remote.py is played three times: through the internal
UART driver, with FOSSIL in the node file and with XFOSSIL. The caller must
receive exactly the same bytes each time, player.dat must end the same, and the
driver's call counts must show that every byte went through it and that the kit
made the calls each setting asks for (initialise and close with FOSSIL, only
purge with XFOSSIL, where the BBS - here the driver's install - set the port up)."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import dosbox_run as dr  # noqa: E402
import test_dos_remote as remote  # noqa: E402

from checks import check, failures  # noqa: E402

SET_LINE, SEND, RECEIVE, INIT, DEINIT = 0x00, 0x01, 0x02, 0x04, 0x05
FLUSH, PURGE_OUT, PURGE_IN = 0x08, 0x09, 0x0A
KEYS = sum(len(keys) for keys, _ in remote.SCRIPT)


def play(setting):
    """One visit; (caller's bytes, exit codes, player.dat, driver call counts or None)."""
    import caller
    lord = caller.LordDir(node=1, **remote.START)
    if setting:
        with open(lord.file("node1.dat"), "ab") as f:
            f.write(setting.encode() + b"\r\n")
    helpers = ("WAITDCD.COM",) + (("FOSSIL.COM",) if setting else ())
    prog = os.path.splitext(dr.install(lord.path, helpers=helpers))[0]
    commands = ["WAITDCD 30", prog + " 1"]
    if setting:
        commands = ["FOSSIL"] + commands + ["FOSSIL C COUNTS.BIN"]
    DosVisit = dr.remote_visit_class()
    dos = DosVisit(lord.path, commands, timeout=120)
    try:
        remote.walk(dos)
        dos.finish(timeout=60)
    finally:
        remote.end(dos.proc)
    counts = None
    p = dr.find(lord.path, "COUNTS.BIN")
    if p and os.path.getsize(p) == 64:
        counts = struct.unpack("<16I", open(p, "rb").read())
    result = bytes(dos.caller.received), dos.codes(), lord.read("player.dat"), counts
    (print("  kept " + lord.path) if failures else lord.cleanup())
    return result


def first_difference(a, b):
    n = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
    return "first difference at byte %d of %d/%d:\n    internal %r\n    fossil   %r" % (
        n, len(a), len(b), a[max(0, n - 40):n + 40], b[max(0, n - 40):n + 40])


def main():
    dr.require()
    import caller
    if not os.path.exists(caller.tool("lordstub")):
        dr.skip("no lordstub in BUILD_DIR (build the host target)")
    for h in ("FOSSIL.COM", "WAITDCD.COM"):
        if not os.path.exists(os.path.join(dr.dos_dir(), h)):
            dr.skip("no %s in %s (run make dos)" % (h, dr.dos_dir()))

    ref, codes, ref_player, _ = play(None)
    check(codes == [0, 0], "internal driver: the visit ends with exit code 0 (got %s)" % codes)
    check(b"Korvel" in ref and len(ref) > 2000, "internal driver: the caller received the visit "
          "(%d bytes)" % len(ref))

    # With FOSSIL the kit resets and initialises the driver at open, sets the
    # caller's rate, and drains and deinitialises it at the end; with XFOSSIL it only
    # purges both directions at open and drains at the end.
    expected = {
        "FOSSIL": {INIT: 1, DEINIT: 2, SET_LINE: 1, FLUSH: 1, PURGE_OUT: 0, PURGE_IN: 0},
        "XFOSSIL": {INIT: 0, DEINIT: 0, SET_LINE: 0, FLUSH: 1, PURGE_OUT: 1, PURGE_IN: 1},
    }
    for setting in ("FOSSIL", "XFOSSIL"):
        got, codes, player, counts = play(setting)
        check(codes == [0, 0, 0, 0], "%s: driver installed, carrier up, visit and count dump end "
              "with exit code 0 (got %s)" % (setting, codes))
        same = got == ref
        if not same:
            print("  " + first_difference(ref, got))
        check(same, "%s: the caller received the same %d bytes as through the internal driver"
              % (setting, len(ref)))
        check(player == ref_player, "%s: player.dat ends as with the internal driver" % setting)
        check(counts is not None, "%s: the driver's call counts were written" % setting)
        if counts is None:
            continue
        print("  %s: driver calls by function: %s" % (
            setting, ", ".join("%02Xh %d" % (f, c) for f, c in enumerate(counts) if c)))
        check(counts[SEND] == len(got), "%s: every byte the caller got was sent through the driver "
              "(%d sends, %d bytes)" % (setting, counts[SEND], len(got)))
        check(counts[RECEIVE] == KEYS, "%s: every key the caller typed was taken from the driver "
              "(%d reads, %d keys)" % (setting, counts[RECEIVE], KEYS))
        wanted = expected[setting]
        seen = {f: counts[f] for f in wanted}
        check(seen == wanted, "%s: the opening and closing calls (%s)" % (
            setting, ", ".join("%02Xh %d" % (f, c) for f, c in sorted(seen.items()))))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
