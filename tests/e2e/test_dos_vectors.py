#!/usr/bin/python3
"""The DOS program in DOSBox must leave the machine's interrupt set-up as it found
it. In one DOSBox session VECDUMP writes the whole vector table and both
interrupt controllers' masks, a caller visits the square on COM1, and VECDUMP
writes them again; the two dumps must be identical. Once with COM1 on IRQ 4 and
once with it wired to IRQ 10 (PORT1 3F8 10 in the node file), where the vector
(INT 72h) belongs to the slave controller and is empty before the visit."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import dosbox_run as dr  # noqa: E402

from checks import check, failures  # noqa: E402


def vector_of(irq):
    return 0x08 + irq if irq < 8 else 0x70 + irq - 8


def read_dump(path):
    """(256 vectors as (segment, offset), master mask, slave mask), or None."""
    if not path:
        return None
    data = open(path, "rb").read()
    if len(data) != 1026:
        return None
    vectors = [struct.unpack_from("<HH", data, n * 4)[::-1] for n in range(256)]
    return vectors, data[1024], data[1025]


def show(vec):
    return "%04X:%04X" % vec


def visit(irq):
    import caller
    lord = caller.LordDir(players=3, record=1, node=1,
                          extra=["--name", "Bob", "--comport", "1", "--baud", "38400"])
    with open(lord.file("node1.dat"), "ab") as f:
        f.write(b"PORT1 3F8 %d\r\n" % irq)
    prog = os.path.splitext(dr.install(lord.path, helpers=("WAITDCD.COM", "VECDUMP.COM")))[0]
    DosVisit = dr.remote_visit_class()
    dos = DosVisit(lord.path, ["VECDUMP BEFORE.BIN", "WAITDCD 30", prog + " 1", "VECDUMP AFTER.BIN"],
                   timeout=120, serial_irq=irq)
    try:
        seen = dos.wait_for("Check out the stores", timeout=60)
        dos.leave()
    finally:
        if dos.proc.poll() is None:
            dos.proc.kill()
            dos.proc.wait()
    codes = dos.codes()
    before = read_dump(dr.find(lord.path, "BEFORE.BIN"))
    after = read_dump(dr.find(lord.path, "AFTER.BIN"))
    what = "IRQ %d" % irq
    check(seen, "%s: the caller sees the square through the driver's interrupt" % what)
    check(codes == [0, 0, 0, 0], "%s: every step ends with exit code 0 (got %s)" % (what, codes))
    check(before is not None and after is not None, "%s: both dumps written" % what)
    if before and after:
        v = vector_of(irq)
        print("  %s: INT %02Xh before %s, after %s; masks 21h %02X -> %02X, A1h %02X -> %02X" % (
            what, v, show(before[0][v]), show(after[0][v]), before[1], after[1], before[2], after[2]))
        changed = ["INT %02Xh %s -> %s" % (n, show(before[0][n]), show(after[0][n]))
                   for n in range(256) if before[0][n] != after[0][n]]
        check(not changed, "%s: the vector table is as it was (%s)" % (what, ", ".join(changed) or "same"))
        check(before[1:] == after[1:], "%s: both interrupt masks are as they were" % what)
    (print("  kept " + lord.path) if failures else lord.cleanup())


def main():
    dr.require()
    import caller
    if not os.path.exists(caller.tool("lordstub")):
        dr.skip("no lordstub in BUILD_DIR (build the host target)")
    for irq in (4, 10):
        visit(irq)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
