#!/usr/bin/python3
"""A LORD directory made by tools/lordstub, the host program run in it with the caller
on standard I/O (stdin a pipe, not a terminal), and the record read back with
lordstub: a prayer raises the experience by 100, only the player's record changes,
the day flag is set, the second visit that day finds the shops closed, and a caller
who hangs up mid-visit still has the change written back."""
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from lord import make_lord  # noqa: E402

BUILD = os.environ.get("BUILD_DIR", "")
KORVELSQ = os.path.join(BUILD, "korvelsq")
LORDSTUB = os.path.join(BUILD, "lordstub")
ANSI = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def stub(*args, check=True):
    r = subprocess.run([LORDSTUB, *args], capture_output=True, text=True)
    if check and r.returncode != 0:
        fail(f"lordstub {' '.join(args)}: rc={r.returncode} {r.stdout}{r.stderr}")
    return r


class Caller:
    """The caller's side of the program's standard I/O."""

    def __init__(self, lord_dir):
        self.p = subprocess.Popen([KORVELSQ, "1"], cwd=lord_dir, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.seen = b""

    def expect(self, text, timeout=15):
        want = text.encode()
        end = time.time() + timeout
        while want not in ANSI.sub(b"", self.seen):
            left = end - time.time()
            if left <= 0:
                fail(f"no {text!r} from the program; last output: {ANSI.sub(b'', self.seen)[-400:]!r}")
            r, _, _ = select.select([self.p.stdout], [], [], left)
            if r:
                chunk = os.read(self.p.stdout.fileno(), 4096)
                if not chunk:
                    fail(f"output ended before {text!r}: {ANSI.sub(b'', self.seen)[-400:]!r}")
                self.seen += chunk
        # What follows the text is what the next expect looks at.
        plain = ANSI.sub(b"", self.seen)
        self.seen = plain[plain.index(want) + len(want):]

    def send(self, keys):
        self.p.stdin.write(keys.encode())
        self.p.stdin.flush()

    def hang_up(self):
        self.p.stdin.close()

    def end(self, timeout=15):
        try:
            return self.p.wait(timeout)
        except subprocess.TimeoutExpired:
            self.p.kill()
            fail("the program did not end")


def lord_on_stdio(root, name, record):
    """A LORD directory ROOT/NAME whose COM1 is the program's standard I/O."""
    d = make_lord(os.path.join(root, name), 5, "--record", record, "--name", "`%Bob",
                  "--gold", "1000", "--comport", "1", "--baud", "38400")
    with open(os.path.join(d, "korvelsq.pc"), "w") as f:
        f.write("com1 = stdio\n")
    return d


def pray_in_church(c):
    c.expect("shopping?")
    c.send("y")
    c.expect("Return to town")
    c.send("A")
    c.expect("Return to the Square")
    c.send("D")
    c.expect("<MORE>")
    c.send(" ")
    c.expect("Return to the Square")


def main():
    for prog in (KORVELSQ, LORDSTUB):
        if not os.access(prog, os.X_OK):
            print(f"skipped: {prog} is not built")
            sys.exit(77)
    root = tempfile.mkdtemp(prefix="korvel-e2e-")
    try:
        # A whole visit, left through the square's own exit.
        lord = lord_on_stdio(root, "lord", 3)
        before = os.path.join(root, "player.before")
        shutil.copy(os.path.join(lord, "player.dat"), before)
        c = Caller(lord)
        pray_in_church(c)
        c.send("R")
        c.expect("Return to town")
        c.send("R")
        c.expect("<MORE>")
        c.send(" ")
        rc = c.end()
        if rc != 0:
            fail(f"exit code {rc} after leaving the square")
        exp = stub("show", lord, "3", "Experience").stdout.strip()
        if exp != "500":
            fail(f"Experience is {exp}, want 500 (400 + 100 for the prayer)")
        d = stub("diff", before, lord, "--only", "3", check=False)
        if d.returncode != 0 or d.stdout.strip() != "record 3: Experience 400 -> 500":
            fail(f"player.dat changed beyond record 3's experience:\n{d.stdout}")
        if stub("pattern", lord, check=False).returncode != 0:
            fail("bytes outside the named fields lost their pattern")
        sq = stub("square", os.path.join(lord, "KORVELSQ.DAT")).stdout   # made as DOS names it
        if "Visited=3\n" not in sq:
            fail(f"day flag of record 3 missing: {sq}")
        for f in os.listdir(lord):
            if f.upper() in ("PLAYER.DAX", "KORVELSQ.DAX"):
                fail(f"{f} left behind")

        # The same player again the same day: the shops are closed, nothing changes.
        shutil.copy(os.path.join(lord, "player.dat"), before)
        c = Caller(lord)
        c.expect("look like they are all closed")
        c.expect("<MORE>")
        c.send(" ")
        rc = c.end()
        if rc != 0:
            fail(f"exit code {rc} after the closed shops")
        d = stub("diff", before, lord, check=False)
        if d.returncode != 0:
            fail(f"the closed shops changed player.dat:\n{d.stdout}")

        # A caller who hangs up in the church after praying.
        lord2 = lord_on_stdio(root, "lord2", 1)
        shutil.copy(os.path.join(lord2, "player.dat"), before)
        c = Caller(lord2)
        pray_in_church(c)
        c.hang_up()
        rc = c.end()
        if rc != 0:
            fail(f"exit code {rc} after the caller hung up")
        d = stub("diff", before, lord2, "--only", "1", check=False)
        if d.returncode != 0 or d.stdout.strip() != "record 1: Experience 200 -> 300":
            fail(f"the prayer did not reach player.dat on hang-up:\n{d.stdout}")
        print("ok")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
