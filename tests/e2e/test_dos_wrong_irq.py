#!/usr/bin/python3
"""The DOS program in DOSBox with a node file whose PORT1 names IRQ 3 while COM1 is
wired to IRQ 4: the UART driver's interrupt never comes, so output cannot drain.
The call must not hang the node: it ends in order with exit code 0 after the stall
bound, with the stall said on the local screen, and the player's record written
back whole. Then the same directory with the right IRQ plays as usual."""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import dosbox_run as dr  # noqa: E402

from checks import check, failures  # noqa: E402


def main():
    dr.require()
    import caller
    if not os.path.exists(caller.tool("lordstub")):
        dr.skip("no lordstub in BUILD_DIR (build the host target)")
    lord = caller.LordDir(players=3, record=1, node=1,
                          extra=["--name", "Bob", "--comport", "1", "--baud", "38400"])
    node = lord.file("node1.dat")
    with open(node, "ab") as f:
        f.write(b"PORT1 3F8 3\r\n")
    before = lord.read("player.dat")
    prog = os.path.splitext(dr.install(lord.path))[0]
    DosVisit = dr.remote_visit_class()
    t0 = time.time()
    dos = DosVisit(lord.path, ["WAITDCD 30", prog + " 1", "SCRDUMP STALL.TXT"], timeout=150)
    dos.finish(timeout=150)
    took = time.time() - t0
    codes = dos.codes()
    screen = "\n".join(dr.screen(lord.path, "STALL.TXT"))
    check(codes[:2] == [0, 0], "wrong IRQ: the program ends with exit code 0 (got %s)" % codes)
    check(took < 120, "wrong IRQ: ... after the stall bound, not never (%.0f s)" % took)
    check("Serial port output has stopped!" in screen,
          "wrong IRQ: the local screen says why:\n    " + screen.strip().replace("\n", "\n    ")[-400:])
    check(lord.read("player.dat") == before, "wrong IRQ: player.dat written back unchanged (no key came)")
    check(not os.path.exists(lord.file("player.daX")), "wrong IRQ: no lock file left")

    # The right IRQ: the caller sees the square.
    with open(node, "rb") as f:
        text = f.read().replace(b"PORT1 3F8 3\r\n", b"PORT1 3F8 4\r\n")
    with open(node, "wb") as f:
        f.write(text)
    dos = DosVisit(lord.path, ["WAITDCD 30", prog + " 1"], timeout=120)
    seen = dos.wait_for("Check out the stores", timeout=60)
    dos.send("N")
    for _ in range(20):   # a key for every pause until the program has gone
        if dos.proc.poll() is not None:
            break
        dos.pump(1.0)
        dos.send(" ")
    dos.finish(timeout=90)
    check(seen, "right IRQ: the caller sees the square's question")
    check(dos.codes() == [0, 0], "right IRQ: exit code 0 (got %s)" % dos.codes())
    (print("  kept " + lord.path) if failures else lord.cleanup())
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
