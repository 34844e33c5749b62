#!/usr/bin/python3
"""A node that stalls while it holds the lock of korvelsq.dat: every read of the file
returns 600 ms late and every write waits 600 ms before it is made (strace delays those
calls of that one node), so the other nodes find its lock older than 450 ms and break
it. Three host nodes make visits back to back meanwhile, each as a player of its own.
Afterwards every player who got in, the stalled node's players too, has his day flag
and his donation, and no lock or pending file is left."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
from caller import Visit, Script, tool  # noqa: E402
from checks import check, failures  # noqa: E402
import lord as layouts  # noqa: E402
from test_shared_nodes import Round, info_file, screen_text  # noqa: E402

PLAYERS = 150
RECORD = layouts.player_record_size()
SQUARE, FLAGS = layouts.square_size(), layouts.flags_offset()
GOLD, EXPERIENCE = 109, 158
STALL_US = 600000
STALLED_VISITS = 3      # the stalled node's players: records 0 to 2
OTHER_NODES = 3


class _View:
    def __init__(self, path):
        self.path = path

    def file(self, name):
        return os.path.join(self.path, name)


def visit(lord, scratch, node, record, wrapper=()):
    """One visit that donates 1 gold; True when it got into the square."""
    with open(os.path.join(lord, "info.%d" % node), "w", newline="") as f:
        f.write(info_file(record, "Node%dPlayer%d" % (node, record), remote=True))
    dump = os.path.join(scratch, "node%d.scr" % node)
    settings = {"screen_dump": dump}
    if not wrapper:
        # The other nodes' lock waits: the longest shows that they met the stalled lock.
        settings["lock_stats"] = os.path.join(scratch, "locks.txt")
    v = Visit(_View(lord), line="stdio", args=[str(node)], wrapper=wrapper,
              settings_file=os.path.join(scratch, "node%d.pc" % node),
              settings=settings, timeout=60)
    s = Script(v)
    Round.fast_step(s, "", "\x1b[!", timeout=60)
    if Round.fast_step(s, "0" * 14, ("do some shopping?", "come back tomorrow"), timeout=60) \
            != "do some shopping?":
        raise AssertionError("node %d record %d refused on its first visit" % (node, record))
    for keys, expect in (("y", "Return to town"), ("a", "Return to the Square"),
                         ("b", "would you like to donate?"), ("1\r", "Return to the Square"),
                         ("r", "Return to town"), ("r", "closing time")):
        Round.fast_step(s, keys, expect, timeout=60)
    code = s.finish(timeout=60)
    text = screen_text(open(dump, "rb").read()) if os.path.exists(dump) else ""
    if code != 0:
        raise AssertionError("node %d record %d: exit code %d; screen %r" % (node, record, code, text[-200:]))
    return True


def main():
    if not shutil.which("strace"):
        print("strace is not installed")
        sys.exit(77)
    scratch = tempfile.mkdtemp(prefix="korvel-stalled-")
    lord = tempfile.mkdtemp(prefix="korvel-stalled-lord-")
    try:
        subprocess.run([tool("lordstub"), "make", lord, "--players", str(PLAYERS)],
                       check=True, stdout=subprocess.DEVNULL)
        t = time.localtime()
        with open(os.path.join(lord, "korveld.dat"), "w", newline="") as f:
            f.write("%d\r\n" % (t.tm_year + t.tm_mon + t.tm_mday))
        subprocess.run([tool("lordstub"), "square", os.path.join(lord, "korvelsq.dat"), "--make",
                        "--dir", "C:\\LORD\\"], check=True, stdout=subprocess.DEVNULL)
        for n in range(1, OTHER_NODES + 2):
            with open(os.path.join(lord, "node%d.dat" % n), "w", newline="") as f:
                f.write("BBSTYPE LOCAL\r\nSTATUS ON\r\n")
        before = open(os.path.join(lord, "player.dat"), "rb").read()
        names = [os.path.join(lord, n) for n in ("korvelsq.dat", "KORVELSQ.DAT")]
        stall = ["strace", "-f", "-qq", "-o", "/dev/null"] + [a for n in names for a in ("-P", n)] + [
            "-e", "trace=read,pread64,write,pwrite64",
            "-e", "inject=read,pread64:delay_exit=%d" % STALL_US,
            "-e", "inject=write,pwrite64:delay_enter=%d" % STALL_US]

        entered, errors = [], []
        done = threading.Event()
        lock = threading.Lock()
        queue = list(range(STALLED_VISITS, PLAYERS))

        def other(node):
            while not done.is_set():
                with lock:
                    if not queue:
                        return
                    r = queue.pop(0)
                try:
                    if visit(lord, scratch, node, r):
                        with lock:
                            entered.append(r)
                except Exception as e:  # reported below
                    errors.append(str(e))

        threads = [threading.Thread(target=other, args=(n,), daemon=True) for n in range(2, OTHER_NODES + 2)]
        for th in threads:
            th.start()
        t0 = time.time()
        for r in range(STALLED_VISITS):
            try:
                if visit(lord, scratch, 1, r, wrapper=stall):
                    entered.append(r)
            except Exception as e:
                errors.append("stalled node: %s" % e)
        stalled_for = time.time() - t0
        done.set()
        for th in threads:
            th.join(120)

        with open(os.path.join(scratch, "locks.txt")) as f:
            longest = max(int(line.split()[1]) for line in f if line.strip())
        check(longest >= 450, "another node waited out the stalled lock (longest wait %d ms)" % longest)
        check(not errors, "every visit ran as scripted (%d did not: %s)" % (len(errors), errors[:3]))
        after = open(os.path.join(lord, "player.dat"), "rb").read()
        wrong = []
        for r in range(PLAYERS):
            a, b = bytearray(before[r * RECORD:(r + 1) * RECORD]), bytearray(after[r * RECORD:(r + 1) * RECORD])
            d = 1 if r in entered else 0
            if (struct.unpack_from("<i", b, GOLD)[0], struct.unpack_from("<i", b, EXPERIENCE)[0]) != \
                    (struct.unpack_from("<i", a, GOLD)[0] - d, struct.unpack_from("<i", a, EXPERIENCE)[0] + d):
                wrong.append(r)
            b[GOLD:GOLD + 4], b[EXPERIENCE:EXPERIENCE + 4] = a[GOLD:GOLD + 4], a[EXPERIENCE:EXPERIENCE + 4]
            if a != b:
                wrong.append(r)
        check(not wrong, "player.dat holds exactly the donations (%d records wrong: %s)" % (len(wrong), wrong[:10]))
        sq = [f for f in os.listdir(lord) if f.lower() == "korvelsq.dat"]
        square = open(os.path.join(lord, sq[0]), "rb").read() if sq else b""
        check(len(square) == SQUARE, "korvelsq.dat holds %d bytes (%d)" % (SQUARE, len(square)))
        lost = [r for r in entered if len(square) < SQUARE or square[FLAGS + r] != 1]
        stray = [r for r in range(PLAYERS) if r not in entered and len(square) == SQUARE and square[FLAGS + r]]
        check(not lost, "every day flag of %d visits is there (%d lost: %s)" % (len(entered), len(lost), lost[:20]))
        check(not stray, "no flag for a player who did not get in (%s)" % stray[:20])
        check(all(r in entered for r in range(STALLED_VISITS)), "the stalled node's players got in")
        left = sorted(f for f in os.listdir(lord) if f.lower().endswith(("dax", ".dan", ".new", ".tmp"))
                      or os.path.isdir(os.path.join(lord, f)))
        check(not left, "no lock or pending file left (%s)" % left)
        print("stalled node: %d visits of its own in %.1f s, %d visits of %d other nodes meanwhile; "
              "longest lock wait %d ms; lost flags %d, wrong records %d"
              % (STALLED_VISITS, stalled_for, len(entered) - STALLED_VISITS, OTHER_NODES, longest,
                 len(lost), len(wrong)))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
        shutil.rmtree(lord, ignore_errors=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
