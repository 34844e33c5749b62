#!/usr/bin/python3
"""What the host program tells the sysop outside its screen: --help and --version
answer (and are not taken for node numbers), and a start-up error also reaches
stderr, with the file looked for and the directory it was looked for in."""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "lib"))
from checks import check, failures  # noqa: E402
from lord import make_lord  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("BUILD_DIR") or os.path.join(ROOT, "build")
PROGRAM = os.path.join(BUILD, "korvelsq")


def version():
    text = open(os.path.join(ROOT, "base", "Version.h")).read()
    return re.search(r'#define KORVEL_VERSION "([^"]+)"', text).group(1)


def run(cwd, *args):
    env = dict(os.environ)
    env.pop("KORVELSQ_PC", None)
    return subprocess.run([PROGRAM] + list(args), cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=30, env=env)


def main():
    if not os.path.exists(PROGRAM):
        print("no korvelsq in BUILD_DIR")
        return 77
    with tempfile.TemporaryDirectory() as d:
        # --help and --version, in a LORD directory whose node files they must not read.
        lord = make_lord(os.path.join(d, "lord"), 2, "--node", "1")
        before = sorted(os.listdir(lord))
        r = run(lord, "--version")
        check(r.returncode == 0 and r.stdout.decode() == "korvelsq %s\n" % version(),
              "--version prints the version of base/Version.h (%r)" % r.stdout)
        r = run(lord, "--help")
        out = r.stdout.decode()
        check(r.returncode == 0 and out.startswith("Usage: korvelsq NODE") and "CONFIG" in out
              and "korvelsq(1)" in out and max(len(l) for l in out.splitlines()) < 80,
              "--help prints the usage within 80 columns (%r)" % out[:80])
        check(sorted(os.listdir(lord)) == before and not r.stderr,
              "--help reads no node file and writes nothing (%r)" % r.stderr[:120])

        # The start-up errors: the screen's text, then the file and the directory.
        empty = os.path.join(d, "empty")
        os.mkdir(empty)
        cases = [
            ("no node file", empty, "ERROR: Configuration file, node1.dat, is missing!",
             "looked for node1.dat in %s" % empty),
            ("refused line", lord, "ERROR: Invalid parameter",
             'node1.dat in %s: refused the line "BBSTYPE PCB16"' % lord),
            ("no drop file", lord, "ERROR: ", "looked for DOOR.SYS in %s" % lord),
        ]
        for why, cwd, first, second in cases:
            node = os.path.join(lord, "node1.dat")
            if why == "refused line":
                open(node, "ab").write(b"BBSTYPE PCB16\r\n")
            if why == "no drop file":
                text = open(node, "rb").read().replace(b"BBSTYPE PCB16\r\n", b"")
                open(node, "wb").write(text + b"BBSTYPE DOORSYS\r\n")
                os.remove(os.path.join(lord, "info.1"))
            r = run(cwd, "1")
            lines = r.stderr.decode().splitlines()
            check(r.returncode == 0 and len(lines) == 2 and lines[0].startswith("korvelsq: " + first)
                  and lines[1] == "korvelsq: " + second,
                  "%s: exit 0 and the two lines on stderr (%r)" % (why, lines))
        check(not any(f.upper() == "ERROR.LOG" for f in os.listdir(lord)),
              "a start-up error, exit code 0, writes no ERROR.LOG record")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
