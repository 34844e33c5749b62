#!/usr/bin/python3
"""Instructions an answer byte while the host program answers keys typed ahead, by
callgrind: a figure the machine's load does not move, beside bench/idle_cpu.py's
typed-ahead rate, which it does.

A caller on TCP walks to Korvel Square's menu (as bench/idle_cpu.py does); then
callgrind's instrumentation is switched on (callgrind_control), ROUNDS x TYPED keys
are sent, each round at once, every answer byte is read, and the instrumentation is
switched off again. What it counted, over the answer bytes, is the figure. Given two
build directories, both are measured, the second first (an earlier tree, e.g. one
bench/gitref.py checked out and built).

usage: bench/typed_callgrind.py [BUILD_DIR [EARLIER_BUILD_DIR]]
Exit 77 without valgrind.
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "lib"))
sys.path.insert(0, HERE)
import floorlib  # noqa: E402

TYPED, ROUNDS = 400, 3


def instructions(path):
    """The program's total from callgrind's file (its last summary or totals line)."""
    total = None
    with open(path) as f:
        for line in f:
            if line.startswith(("summary:", "totals:")):
                total = int(line.split()[1])
    if not total:
        raise RuntimeError("callgrind counted nothing in " + path)
    return total


def measure(build):
    """(instructions, answer bytes) over the typed-ahead rounds of one build."""
    os.environ["BUILD_DIR"] = build
    import caller
    caller.BUILD_DIR = build   # read once at its import: the programs of this build
    from caller import LordDir, Visit
    fd, out = tempfile.mkstemp(prefix="korvel-typed-callgrind-")
    os.close(fd)
    lord = LordDir(players=3, record=0, node=1,
                   extra=["--comport", "1", "--baud", "38400", "--minutes", "60", "--graphics", "3"])
    try:
        v = Visit(lord, line="tcp", timeout=120,
                  wrapper=["valgrind", "--tool=callgrind", "--instr-atstart=no", "--callgrind-out-file=" + out])
        v.wait_for("shopping?")
        v.send("Y")
        v.wait_for(floorlib.MENU_MARK)
        floorlib.drain_sock(v.sock, 1.0)
        v.sock.sendall(floorlib.KEY)
        answer = floorlib.drain_sock(v.sock, 2.0)
        if not answer:
            raise RuntimeError("no answer to a key at the menu")
        pid = str(v.proc.pid)
        subprocess.run(["callgrind_control", "-i", "on", pid], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        total = 0
        for _ in range(ROUNDS):
            v.sock.sendall(floorlib.KEY * TYPED)
            got, _, _ = floorlib.receive_until(v.sock, TYPED * len(answer), timeout=300)
            total += len(got)
        subprocess.run(["callgrind_control", "-i", "off", pid], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        v.proc.terminate()
        v.proc.wait(60)
        return instructions(out), total
    finally:
        lord.cleanup()
        os.unlink(out)


def main():
    if not shutil.which("valgrind") or not shutil.which("callgrind_control"):
        print("valgrind is not installed: no instruction counts")
        return 77
    builds = [os.path.abspath(b) for b in sys.argv[1:3]] or [os.path.join(ROOT, "build")]
    figures = {}
    for build in reversed(builds):
        ir, n = measure(build)
        figures[build] = ir / n
        print("%s: %d instructions over %d answer bytes (%d x %d keys typed ahead): %.0f a byte"
              % (build, ir, n, ROUNDS, TYPED, ir / n))
    if len(builds) == 2:
        print("now / earlier: %.3f" % (figures[builds[0]] / figures[builds[1]]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
