#!/usr/bin/python3
"""The host program started the way a BBS starts it, with the drop file written by
tools/bbsstub and no LORD info file for the node (so the kit reads the drop file):

- for each of the BBS types, a remote call on COM1 opens the port: the caller on the
  TCP line gets the start-up bytes (the RIP probe or the colour sequence); the same
  file for a local call (port 0) sends nothing;
- with the drop file missing, the program shows the reader's error on the local
  screen and ends with exit code 0 before the port is opened: the caller gets no byte.

Without the info file the module itself ends the call after the kit's start-up, so
each run ends on its own."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
from caller import free_port, tool  # noqa: E402

BUILD_DIR = os.environ.get("BUILD_DIR", os.path.abspath("build"))
from checks import check, failures  # noqa: E402

# The reader's text when the drop file is missing, by bbsstub's format name. The
# formats themselves come from bbsstub --list (the kit's table of BBS types); a
# format listed there without a text here fails the test.
MISSING_TEXT = {
    "quick": "Can't open DORINFO1.DEF",
    "dorinfo": "Can't open DORINFO1.DEF",
    "pcb12": "Can't read system file PCBOARD.SYS",
    "pcb14": "... Unable to open pcboard.sys file...",
    "pcb15": "... Unable to open pcboard.sys file...",
    "chain": 'Error in opening "Chain.txt"',
    "infobbs": 'Error in opening "info.bbs"',
    "callinfo": 'Error in opening "Callinfo.bbs"',
    "doorsys": "Cannot load DOOR.SYS",
    "sfdoors": "Cannot load SFDOORS.DAT",
    "jumper": "Cannot open JUMPER.DAT",
    "tribbs": "Cannot open TRIBBS.SYS",
}


def formats():
    """(bbsstub format, BBSTYPE word) of each BBS type with a drop file."""
    out = subprocess.run([tool("bbsstub"), "--list"], check=True, capture_output=True,
                         text=True).stdout
    return [tuple(line.split()[:2]) for line in out.splitlines() if line.strip()]


def make_node(bbstype, stub_args):
    d = tempfile.mkdtemp(prefix="korvel-bbs-")
    subprocess.run([tool("lordstub"), "make", d, "--players", "2", "--node", "1"],
                   check=True, stdout=subprocess.DEVNULL)
    os.remove(os.path.join(d, "info.1"))
    with open(os.path.join(d, "node1.dat"), "w") as f:
        # PCBOARD.SYS in the PCB12 layout names no port: the node file does.
        f.write("BBSTYPE %s\r\nCOMPORT 1\r\n" % bbstype)
    if stub_args is not None:
        subprocess.run([tool("bbsstub")] + stub_args + ["--dir", d], check=True,
                       stdout=subprocess.DEVNULL)
    return d


def run(d, timeout=20):
    """Runs the program on node 1 with COM1 on a TCP line; returns (exit code, the
    bytes the caller got, the local screen's text rows)."""
    port = free_port()
    dump = os.path.join(d, "screen.bin")
    with open(os.path.join(d, "korvelsq.pc"), "w") as f:
        f.write("com1 = tcp-listen:%d\nscreen = none\nscreen_dump = %s\n" % (port, dump))
    proc = subprocess.Popen([tool("korvelsq"), "1"], cwd=d, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    got = bytearray()
    sock = None
    deadline = time.time() + timeout
    while sock is None and proc.poll() is None and time.time() < deadline:
        try:
            sock = socket.create_connection(("127.0.0.1", port), timeout=0.5)
        except OSError:
            time.sleep(0.02)
    if sock is not None:
        sock.settimeout(0.2)
        while time.time() < deadline:
            try:
                data = sock.recv(65536)
            except socket.timeout:
                if proc.poll() is not None:
                    break
                continue
            except OSError:
                break
            if not data:
                break
            got += data
        sock.close()
    try:
        rc = proc.wait(timeout=max(1, deadline - time.time()))
    except subprocess.TimeoutExpired:
        proc.kill()
        rc = "timeout"
    rows = []
    if os.path.exists(dump):
        cells = open(dump, "rb").read()
        rows = [bytes(cells[(y * 80 + x) * 2] for x in range(80)).decode("cp437").rstrip()
                for y in range(25)]
    return rc, bytes(got), rows


def main():
    listed = formats()
    check(len(listed) > 0, "bbsstub --list names the formats")
    for fmt, word in listed:
        error = MISSING_TEXT.get(fmt)
        check(error is not None, "%s %s: the test knows the reader's missing-file text" % (fmt, word))
        if error is None:
            continue
        d = make_node(word, [fmt, "--port", "1", "--baud", "38400", "--name", "Red Fox"])
        try:
            rc, got, rows = run(d)
            check(rc == 0, "%s %s remote: exit code %s" % (fmt, word, rc))
            check(len(got) > 0, "%s %s remote: the port was opened (%d bytes to the caller)"
                  % (fmt, word, len(got)))
        finally:
            shutil.rmtree(d, ignore_errors=True)

        d = make_node(word, [fmt, "--port", "0", "--baud", "0", "--name", "Red Fox"])
        try:
            rc, got, rows = run(d)
            check(rc == 0, "%s %s local: exit code %s" % (fmt, word, rc))
            check(got == b"", "%s %s local: nothing sent (%r)" % (fmt, word, got[:40]))
        finally:
            shutil.rmtree(d, ignore_errors=True)

        d = make_node(word, None)
        try:
            rc, got, rows = run(d)
            check(rc == 0, "%s %s missing: exit code %s" % (fmt, word, rc))
            check(got == b"", "%s %s missing: no byte before the end (%r)" % (fmt, word, got[:40]))
            shown = ("ERROR: " + error) in rows
            check(shown, "%s %s missing: %r on the local screen%s"
                  % (fmt, word, "ERROR: " + error, "" if shown else "; screen:\n" + "\n".join(rows)))
        finally:
            shutil.rmtree(d, ignore_errors=True)

    if failures:
        print("%d failures" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    if not os.path.exists(tool("bbsstub")) or not os.path.exists(tool("korvelsq")):
        print("skipped: build bbsstub and korvelsq first")
        sys.exit(77)
    sys.exit(main())
