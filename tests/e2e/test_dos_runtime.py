#!/usr/bin/python3
"""The DOS runtime on DOSBox's DOS, through the RTCHECK helper: files, directory
search, arguments, delays, the screen, the register-set interrupt call, the IRQ
entry stub and the heap (RTCHECK ALL); and the abnormal ends - divide error,
heap overflow, Ctrl-Break and a critical error - each running the exit chain
newest step first with the right exit code and error address."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import dosbox_run as dr  # noqa: E402
from checks import check, failures  # noqa: E402


def symbol_range(elf, name):
    """(start, end) of a function in the helper's link output, or None."""
    if not os.path.exists(elf) or not shutil.which("nm"):
        return None
    out = subprocess.run(["nm", "-S", elf], capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[3] == name:
            start = int(parts[0], 16)
            return start, start + int(parts[1], 16)
    return None


def main():
    dr.require()
    with tempfile.TemporaryDirectory() as d:
        dr.install(d, helpers=("RTCHECK.COM",))
        os.mkdir(os.path.join(d, "SUBDIR"))
        modes = ["DIV", "HEAP", "BREAK", "CRIT"]
        cmds = ["RTCHECK ALL   alpha Beta/X"]
        for m in modes:
            cmds += ["RTCHECK " + m, "TYPE RTEXIT.TXT >%s.TXT" % m]
        codes = dr.run(d, cmds, timeout=120)
        log = open(dr.find(d, "RTCHECK.LOG"), "rb").read().decode("cp437") \
            if dr.find(d, "RTCHECK.LOG") else ""
        print(log.rstrip())
        check(codes[0] == 0 and "FAIL" not in log and log.count("ok ") >= 40,
              "RTCHECK ALL: every runtime check passed (exit code %s)" % codes[0])

        ends = {}
        for i, m in enumerate(modes):
            p = dr.find(d, m + ".TXT")
            ends[m] = (codes[1 + 2 * i], open(p, "rb").read().decode().split("\r\n") if p else [])
        for mode, code, address in (("DIV", 200, True), ("HEAP", 203, True),
                                    ("BREAK", 255, False), ("CRIT", 152, True)):
            rc, lines = ends[mode]
            check(rc == code, "%s: exit code %d (got %s)" % (mode, code, rc))
            first = lines[0].split() if lines else []
            check(len(lines) >= 2 and first[:2] == ["second", str(code)] and lines[1] == "first",
                  "%s: both exit steps ran, newest first, seeing code %d (%r)" % (mode, code, lines))
            check(len(first) == 5 and (first[2] == "address") == address,
                  "%s: error address %s" % (mode, "recorded" if address else "absent"))
        rc, lines = ends["DIV"]
        where = symbol_range(os.path.join(dr.dos_dir(), "RTCHECK.elf"), "_Z12ProgramStartv")
        if where and lines and len(lines[0].split()) == 5:
            seg, off = int(lines[0].split()[3]), int(lines[0].split()[4])
            image = open(os.path.join(d, "RTCHECK.COM"), "rb").read()
            at = image[off - 0x100:off - 0x100 + 4]
            while at[:1] in (b"\x66", b"\x67"):   # operand and address size prefixes
                at = at[1:]
            check(seg == 0 and where[0] <= off < where[1] and at[:1] in (b"\xf7", b"\xf6"),
                  "DIV: the address is the faulting divide in our code (%d:%04X, %r)" % (
                      seg, off, at))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
