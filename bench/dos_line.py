#!/usr/bin/python3
"""The DOS program's output to a caller on a 115200 bit/s line, in DOSBox at fixed
emulated speeds, against the line itself and against an earlier tree of this
repository built in the same run.

LINESPD.EXE (bench/dos/LineSpeed.cpp) writes coloured lines through the kit to COM1,
DOSBox's null modem, with a reader on its TCP end, then sends bytes by a blocking
polled loop (the floor: the most the line carries). Both are timed in emulated
time (BIOS ticks), so the figures are the emulated machine's, whatever the load on
this one. Each run is made with the local screen drawn as the game draws it, and
with the local screen off (the send path alone), at each DOSBox speed, for the
tree as it is and for the earlier tree (REF: checked out from git, its DOS program
built with the current bench/dos/LineSpeed.cpp).

usage: bench/dos_line.py [DOS_DIR] [--ref REF] [--json FILE]   (default DOS_DIR: out/dos)
Exit 77 when DOSBox is missing.
"""
import argparse
import json
import os
import shutil
import socket
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "lib"))
import dosbox_run as dr  # noqa: E402
import caller  # noqa: E402
from gitref import NO_HISTORY, Scratch, sh  # noqa: E402  bench/gitref.py: earlier trees from git

# The tree before the work on the DOS program's line speed.
DEFAULT_REF = "003637b"
CYCLES = (20000, 10000)   # emulated instructions a millisecond: a 386 and a 286-class machine
LINES = 1000
FLOOR_BYTES = 65536
TICK = 65536 / 1193182.0   # seconds in a BIOS tick


def build(tree, out):
    """LINESPD.EXE of the tree, built by this tree's rules into out/bench."""
    target = os.path.join(out, "bench", "LINESPD.EXE")
    if os.path.realpath(tree) != os.path.realpath(ROOT):
        os.makedirs(os.path.join(tree, "bench", "dos"), exist_ok=True)
        shutil.copy(os.path.join(HERE, "dos", "LineSpeed.cpp"), os.path.join(tree, "bench", "dos"))
    sh(["make", "-s", "-j%d" % min(8, os.cpu_count() or 2), "-f", os.path.join(ROOT, "pc", "dos", "dos.mk"),
        "OUT=" + out, target], cwd=tree)
    return target


def drain(sock, proc):
    """Reads what the program sends until DOSBox ends; the number of bytes."""
    sock.settimeout(1.0)
    n = 0
    while True:
        try:
            b = sock.recv(65536)
        except socket.timeout:
            if proc.poll() is not None:
                return n
            continue
        except OSError:
            return n
        if not b:
            return n
        n += len(b)


def run(exe, cycles, local_off):
    """One run: kit and floor bytes a second (emulated), and what the caller got."""
    with tempfile.TemporaryDirectory() as d:
        shutil.copy(exe, d)
        shutil.copy(os.path.join(dr.dos_dir(), "WAITDCD.COM"), d)
        port = caller.free_port()
        proc = dr.start(d, ["WAITDCD 30", "LINESPD %d %d %d" % (LINES, FLOOR_BYTES, 1 if local_off else 0)],
                        serial_port=port, cycles="fixed %d" % cycles)
        sock, deadline = None, time.time() + 60
        while sock is None:
            try:
                sock = socket.create_connection(("127.0.0.1", port), timeout=1)
            except OSError:
                if proc.poll() is not None or time.time() > deadline:
                    proc.kill()
                    proc.communicate()
                    raise RuntimeError("DOSBox's null modem never answered")
                time.sleep(0.05)
        got = drain(sock, proc)
        sock.close()
        codes = dr.finish(proc, d, 2, timeout=300)
        p = dr.find(d, "LINESPD.TXT")
        f = [int(x) for x in open(p).read().split()] if p else []
    if codes != [0, 0] or len(f) != 4:
        raise RuntimeError("LINESPD ended with %s, wrote %s" % (codes, f))
    kit_bytes, kit_ticks, floor_bytes, floor_ticks = f
    # The caller must have had every byte, or the figure is not the line's.
    if got < kit_bytes + floor_bytes:
        raise RuntimeError("the caller got %d bytes of %d" % (got, kit_bytes + floor_bytes))
    # Each measure starts on a tick's edge and ends within a tick: half a tick more.
    kit = kit_bytes / ((kit_ticks + 0.5) * TICK)
    floor = floor_bytes / ((floor_ticks + 0.5) * TICK)
    return {"kit_bps": kit, "floor_bps": floor, "ratio": kit / floor, "kit_bytes": kit_bytes}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dos_dir", nargs="?")
    ap.add_argument("--ref", default=DEFAULT_REF)
    ap.add_argument("--json")
    a = ap.parse_args()
    if a.dos_dir:
        os.environ["DOS_DIR"] = os.path.abspath(a.dos_dir)
    if not shutil.which("dosbox"):
        print("dosbox is not installed")
        return 77
    now = build(ROOT, dr.dos_dir())
    before = None
    with Scratch("dosline-") as s:
        try:
            s.checkout(a.ref)
        except RuntimeError:
            print((NO_HISTORY + ": no before column") % a.ref)
        else:
            before = build(s.tree, os.path.join(s.path, "out"))
        # One DOSBox at a time: one that falls behind real time loses bytes on its
        # null modem (seen with four side by side).
        results = {}
        for cycles in CYCLES:
            for local_off in (False, True):
                for name, exe in (("now", now), ("before", before)):
                    if exe:
                        results[(cycles, local_off, name)] = run(exe, cycles, local_off)

    report = {"ref": a.ref, "lines": LINES, "rows": []}
    print("kit output to a 115200 bit/s caller in DOSBox, %d coloured lines; floor: a polled send" % LINES)
    print("%-8s %-22s %10s %10s %10s %7s" % ("cycles", "local screen", "now B/s", "before", "floor", "now/floor"))
    for cycles in CYCLES:
        for local_off in (False, True):
            r = results[(cycles, local_off, "now")]
            b = results.get((cycles, local_off, "before"))
            print("%-8d %-22s %10.0f %10s %10.0f %7.3f" % (cycles, "off" if local_off else "drawn (ANSI)",
                  r["kit_bps"], "%.0f" % b["kit_bps"] if b else "n/a", r["floor_bps"], r["ratio"]))
            report["rows"].append({"cycles": cycles, "local_off": local_off, "now": r, "before": b})
    if a.json:
        with open(a.json, "w") as f:
            json.dump(report, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
