#!/usr/bin/python3
"""A read-only player.dat (a permissions slip on a shared directory), on both programs:
a whole visit runs, and when the record cannot be written back the sysop is told, on
the local screen and in error.log, while the exit code stays 0 and the day flag still
reaches korvelsq.dat. The programs run as an ordinary user (root writes any file)."""
import os
import re
import select
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import dosbox_run as dr  # noqa: E402
from checks import check, failures  # noqa: E402

REPORT = "player.dat could not be written!"
ANSI = re.compile(rb"\x1b\[[0-9;]*[A-Za-z]")
# Root ignores file modes; the programs are run as nobody then.
PREFIX = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []


def stub(*args):
    return subprocess.run([dr.lordstub(), *args], capture_output=True, text=True)


def make_lord(d, record, remote=False):
    stub("make", d, "--players", "4", "--record", str(record), "--name", "Bob", "--gold", "1000",
         *(("--comport", "1", "--baud", "38400") if remote else ()))
    os.chmod(d, 0o777)
    for n in os.listdir(d):
        os.chmod(os.path.join(d, n), 0o666)
    before = open(os.path.join(d, "player.dat"), "rb").read()
    os.chmod(os.path.join(d, "player.dat"), 0o444)
    probe = subprocess.run(PREFIX + ["sh", "-c", "test -w player.dat"], cwd=d)
    if probe.returncode == 0:
        dr.skip("player.dat stays writable to the user the programs run as")
    return before


def square_flag(d, record):
    sq = dr.find(d, "KORVELSQ.DAT")
    return sq is not None and ("Visited=%d\n" % record) in stub("square", sq).stdout


def error_log(d):
    p = dr.find(d, "ERROR.LOG")
    return open(p, "rb").read() if p else b""


def host_visit():
    with tempfile.TemporaryDirectory() as d:
        before = make_lord(d, 1, remote=True)
        dump = os.path.join(d, "screen.bin")
        with open(os.path.join(d, "korvelsq.pc"), "w") as f:
            f.write("com1 = stdio\nscreen = none\nscreen_dump = %s\n" % dump)
        os.chmod(os.path.join(d, "korvelsq.pc"), 0o666)
        prog = os.path.join(os.environ.get("BUILD_DIR", "build"), "korvelsq")
        p = subprocess.Popen(PREFIX + [prog, "1"], cwd=d, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        seen = b""
        # The prayer, back to the square, back to town, the last <MORE>; each answer
        # once its question is on the line (the caller stays on till the end).
        for want, keys in (("shopping?", "y"), ("Return to town", "A"), ("Return to the Square", "D"),
                           ("<MORE>", " "), ("Return to the Square", "R"), ("Return to town", "R"),
                           ("<MORE>", " ")):
            end = time.time() + 15
            while want.encode() not in ANSI.sub(b"", seen) and time.time() < end:
                r, _, _ = select.select([p.stdout], [], [], 0.5)
                if r:
                    chunk = os.read(p.stdout.fileno(), 4096)
                    if not chunk:
                        break
                    seen += chunk
            plain = ANSI.sub(b"", seen)
            if want.encode() not in plain:
                check(False, "host: %r never came (%r)" % (want, plain[-300:]))
                break
            seen = plain[plain.index(want.encode()) + len(want):]
            p.stdin.write(keys.encode())
            p.stdin.flush()
        try:
            rc = p.wait(30)
        except subprocess.TimeoutExpired:
            p.kill()
            rc = p.wait()
        check(rc == 0, "host: exit code 0 (got %d)" % rc)
        shown = open(dump, "rb").read()[0::2].decode("cp437") if os.path.exists(dump) else ""
        rows = [shown[i:i + 80] for i in range(0, len(shown), 80)]
        check(any(r.startswith(REPORT) for r in rows), "host: the failed write-back is on the local screen, on a line of its own")
        check((REPORT + "\r\n").encode() in error_log(d), "host: and in error.log (%r)" % error_log(d))
        check(open(os.path.join(d, "player.dat"), "rb").read() == before, "host: player.dat as it was")
        check(square_flag(d, 1), "host: the day flag reached korvelsq.dat")


def dos_visit():
    if not dr.shutil.which("dosbox") or not dr.dos_program():
        print("skipped the DOSBox half: no dosbox or no DOS program")
        return
    with tempfile.TemporaryDirectory() as d:
        before = make_lord(d, 2)
        prog = os.path.splitext(dr.install(d))[0]
        for n in os.listdir(d):
            if n != "player.dat":
                os.chmod(os.path.join(d, n), 0o666)
        codes = dr.run(d, ["KEYSTUFF YAD\\sRR\\s", prog + " 1", "SCRDUMP"], prefix=PREFIX)
        check(codes[1] == 0, "DOSBox: exit code 0 (got %s)" % codes)
        rows = dr.screen(d)
        check(any(r.startswith(REPORT) for r in rows),
              "DOSBox: the failed write-back is on the local screen, on a line of its own (%r)" % rows[-6:])
        check((REPORT + "\r\n").encode() in error_log(d), "DOSBox: and in ERROR.LOG (%r)" % error_log(d))
        check(open(os.path.join(d, "player.dat"), "rb").read() == before, "DOSBox: player.dat as it was")
        check(square_flag(d, 2), "DOSBox: the day flag reached KORVELSQ.DAT")


if __name__ == "__main__":
    host_visit()
    dos_visit()
    sys.exit(1 if failures else 0)
