#!/usr/bin/python3
"""A remote visit to the DOS program in DOSBox: a scripted TCP caller on the
nullmodem port of COM1 (so every byte passes the internal UART driver and its
interrupt handler) walks the church, the college and the casino. player.dat
must hold the visit's changes afterwards, and the caller must have received
the same bytes as from the host program for the same script."""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
import dosbox_run as dr  # noqa: E402

from checks import check, failures, tidy  # noqa: E402
START = dict(players=3, record=1, extra=["--name", "Bob", "--comport", "1", "--baud", "38400",
                                        "--gold", "2000000", "--hp", "50/100"])
P = " "          # a key for each pause
R = "\r"
# (keys, what the step does) - each step is sent once the program has gone quiet.
SCRIPT = [
    ("Y", "into the square"),
    ("A", "church"), ("D" + P, "prayer"), ("R", "back to the square"),
    ("B", "college"), ("D" + P + P, "charm school"), ("R", "back to the square"),
    ("D", "casino"), ("B", "bar"), ("B" + P, "ultra ale light"), ("R", "back to the casino"),
    ("A", "number guess"), ("Y", "play"), ("100" + R, "bet"),
    ("0" + R, "guess 1")] + [("0" + R, "guess %d" % i) for i in range(2, 11)] + [
    (P, "after the loss"), ("R", "back to the square"),
    ("R", "leave"), (P, "last pause")]


def quiet(visit, settle=0.4, most=15.0):
    """Waits until the program has sent nothing for settle seconds."""
    end = time.time() + most
    last = time.time()
    while time.time() < end:
        if visit.pump(0.05):
            last = time.time()
        elif time.time() - last >= settle:
            return
        if visit.proc.poll() is not None:
            return


def walk(visit):
    visit.wait_for("Check out the stores", timeout=30)
    quiet(visit)
    for keys, _ in SCRIPT:
        if visit.proc.poll() is not None:
            break
        visit.send(keys)
        quiet(visit)


def end(proc):
    """A program or DOSBox still running after a failed step is stopped."""
    if proc.poll() is None:
        proc.kill()
        proc.wait()


def field(stub, path, record, name):
    out = subprocess.run([stub, "show", path, str(record), name], capture_output=True, text=True)
    return out.stdout.strip()


def main():
    dr.require()
    import caller
    stub = caller.tool("lordstub")
    if not os.path.exists(stub) or not os.path.exists(caller.tool("korvelsq")):
        dr.skip("no lordstub/korvelsq in BUILD_DIR (build the host target)")

    # The host program, the reference for the caller's bytes.
    host_dir = caller.LordDir(node=1, **START)
    host = caller.Visit(host_dir, line="tcp", timeout=30)
    try:
        walk(host)
        host_rc = host.finish()
    finally:
        end(host.proc)
    host_bytes = bytes(host.caller.received)

    # The DOS program in DOSBox.
    lord = caller.LordDir(node=1, **START)
    prog = os.path.splitext(dr.install(lord.path))[0]
    DosVisit = dr.remote_visit_class()
    dos = DosVisit(lord.path, ["WAITDCD 30", prog + " 1"], timeout=120)
    try:
        walk(dos)
        dos.finish(timeout=60)
    finally:
        end(dos.proc)
    codes = dos.codes()
    dos_bytes = bytes(dos.caller.received)

    check(host_rc == 0, "host program ends with exit code 0 (got %s)" % host_rc)
    check(codes == [0, 0], "DOS: carrier came up and the visit ended with exit code 0 (got %s)" % codes)
    check(b"Korvel" in dos_bytes and len(dos_bytes) > 2000,
          "DOS: the caller received the visit (%d bytes)" % len(dos_bytes))
    gold = field(stub, lord.file("player.dat"), 1, "Gold")
    hp = field(stub, lord.file("player.dat"), 1, "HitPoints")
    check(gold == "999900", "DOS: player.dat gold after charm school, ale and a lost bet (%s)" % gold)
    check(hp == "100", "DOS: player.dat hit points after the ale (%s)" % hp)
    check(lord.read("player.dat") == host_dir.read("player.dat"),
          "DOS and host leave the same player.dat")
    same = dos_bytes == host_bytes
    if not same:
        n = next((i for i in range(min(len(dos_bytes), len(host_bytes)))
                  if dos_bytes[i] != host_bytes[i]), min(len(dos_bytes), len(host_bytes)))
        print("  first difference at byte %d of %d/%d:\n  host %r\n  dos  %r" % (
            n, len(host_bytes), len(dos_bytes), host_bytes[n - 40:n + 40], dos_bytes[n - 40:n + 40]))
    check(same, "the caller received the same bytes from DOS and host")
    tidy(host_dir, lord)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
