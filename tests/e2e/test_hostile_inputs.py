#!/usr/bin/python3
"""Hostile and broken inputs: a catalogue of runs of the host program, one row per case.

Every row makes a stand-in LORD directory with build/lordstub (five players, the caller on
record 1 over stdio, records 0 and 3 already marked as visited today), breaks one input
in it (a file missing, empty, short or binary, a number out of range, names with escape
sequences, a read-only directory, a full disk) or plays a hostile caller, runs the real
program and checks what is seen: the exit code, the local screen (the screen dump), the
error logs, and that nothing was lost or corrupted: player.dat keeps its length and
every record but the player's, korvelsq.dat is 406 bytes or absent and keeps the other
players' day flags, 3RDPARTY.DAT is the old list or the new one, no lock or half-written
file is left. The catalogue is printed as a table: row, expected, seen.
"""
import concurrent.futures
import datetime
import fcntl
import os
import re
import pty
import random
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from caller import LordDir, Visit, plain, tool  # noqa: E402
import lord as layouts  # noqa: E402

RECORD = 1           # the caller's record
PLAYERS = 5
VISITED = (0, 3)     # other players already in the square today
SQUARE_SIZE, FLAGS = layouts.square_size(), layouts.flags_offset()
FLAG_COUNT = layouts.layout()["korvelsq.dat"]["VisitedToday"][1]
RECORD_SIZE = layouts.player_record_size()
ENTRY = b"KORVELSQ *\r\n`@Korvel Square\r\n"


class Skip(Exception):
    """The row cannot run here (a mount refused); said so in the table, never silently."""


# ---- What a run left behind -------------------------------------------------------------

class Result:
    def __init__(self):
        self.rc = None
        self.screen = [""] * 25
        self.before = {}
        self.after = {}
        self.received = ""
        self.stderr = ""
        self.tty = b""      # what the sysop's terminal was sent, for the rows that have one
        self.notes = []
        self.facts = []

    def screen_text(self):
        return "\n".join(self.screen)

    def shows(self, text):
        return text in self.screen_text()

    def get(self, name, when="after"):
        files = self.after if when == "after" else self.before
        for k, v in files.items():
            if k.lower() == name.lower():
                return v
        return None


def read_dump(path):
    rows = [""] * 25
    try:
        with open(path, "rb") as f:
            d = f.read()
    except OSError:
        return rows
    if len(d) != 4000:
        return rows
    for y in range(25):
        rows[y] = bytes(d[(y * 80 + x) * 2] for x in range(80)).decode("cp437").rstrip()
    return rows


def snapshot(path):
    files = {}
    for name in os.listdir(path):
        p = os.path.join(path, name)
        if os.path.isfile(p) and name != "FILLER.BIN":
            with open(p, "rb") as f:
                files[name] = f.read()
    return files


def flags(square):
    return [i for i in range(FLAG_COUNT) if square[FLAGS + i] == 1]


def today_stamp():
    d = datetime.date.today()
    return str(d.year + d.month + d.day)


# ---- Mounts for the read-only and full-disk rows ---------------------------------------------

def mount_read_only(path):
    if os.geteuid() != 0:
        raise Skip("not root: no read-only bind mount (root ignores file permissions)")
    r = subprocess.run(["mount", "--bind", path, path], capture_output=True, text=True)
    if r.returncode != 0:
        raise Skip("bind mount refused: " + r.stderr.strip())
    r = subprocess.run(["mount", "-o", "remount,bind,ro", path], capture_output=True, text=True)
    if r.returncode != 0:
        subprocess.run(["umount", path])
        raise Skip("read-only remount refused: " + r.stderr.strip())
    return path


def mount_full(path, room):
    """A small tmpfs over the LORD directory holding its files, filled up to `room` bytes
    of free space; room "inodes": space left but no inode, so no new file or directory."""
    if os.geteuid() != 0:
        raise Skip("not root: no tmpfs for the full disk")
    files = snapshot(path)
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k,nr_inodes=64", "tmpfs", path],
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise Skip("tmpfs mount refused: " + r.stderr.strip())
    try:
        for name, data in files.items():
            with open(os.path.join(path, name), "wb") as f:
                f.write(data)
        if room == "inodes":
            n = 0
            try:
                while n < 1000:
                    os.close(os.open(os.path.join(path, "FILL%d" % n), os.O_WRONLY | os.O_CREAT, 0o644))
                    n += 1
            except OSError:
                pass
            if n >= 1000:
                raise Skip("tmpfs does not limit inodes")
            return path
        filler = os.path.join(path, "FILLER.BIN")
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o644)
        try:
            while os.write(fd, b"\0" * 4096) > 0:
                pass
        except OSError:
            pass
        os.close(fd)
        size = os.path.getsize(filler)
        os.truncate(filler, max(0, size - room))
    except BaseException:
        subprocess.run(["umount", path], capture_output=True)
        raise
    return path


def unmount(path, keep_into=None):
    files = snapshot(path) if keep_into is not None else None
    for _ in range(20):
        if subprocess.run(["umount", path], capture_output=True).returncode == 0:
            break
        time.sleep(0.1)   # the program's last descriptors are still closing
    else:
        subprocess.run(["umount", "-l", path], capture_output=True)
    if files is not None:
        keep_into.update(files)


# ---- Running the program ------------------------------------------------------------------------

def lord_with_square(scratch):
    lord = LordDir(players=PLAYERS, record=RECORD,
                   extra=["--comport", "1", "--baud", "38400", "--gold", "1000"])
    subprocess.run([tool("lordstub"), "square", lord.file("korvelsq.dat"), "--make", "--dir",
                    "C:\\LORD\\", "--visited", ",".join(map(str, VISITED))],
                   check=True, stdout=subprocess.DEVNULL)
    lord.write("korveld.dat", today_stamp() + "\r\n")
    return lord


def run_caller(row, v, res):
    """The row's caller on the visit; where it gives up, the reason is noted."""
    try:
        row.caller(v, res)
    except (AssertionError, OSError, ValueError) as e:
        res.notes.append("caller: %s" % str(e).splitlines()[0])


def take_end(v, res):
    """The program's end after the caller hung up: its exit code ("killed" when it did
    not end by itself) and what the caller received."""
    try:
        res.rc = v.finish(timeout=20)
    except AssertionError as e:
        res.notes.append(str(e))
        res.rc = "killed"
    res.received = plain(v.caller.received)


def run_visit(row, lord, scratch, res):
    dump = os.path.join(scratch, "screen.bin")
    conf = os.path.join(scratch, "korvelsq.pc")
    err_path = os.path.join(scratch, "stderr.txt")
    err = open(err_path, "wb")
    v = Visit(lord, line=row.line, args=row.args, settings=dict(row.settings, screen_dump=dump),
              settings_file=conf, timeout=20, stderr=err, env=row.env)
    err.close()
    run_caller(row, v, res)
    try:
        if v.proc.poll() is None:
            v.hang_up()
    except (OSError, ValueError):
        pass
    take_end(v, res)
    res.screen = read_dump(dump)
    with open(err_path, "rb") as f:
        res.stderr = f.read().decode("utf-8", "replace")


def run_config(row, lord, scratch, res):
    """CONFIG at the sysop's terminal: a pseudo-terminal, the keys typed into it."""
    dump = os.path.join(scratch, "screen.bin")
    lord.dump = dump
    conf = os.path.join(scratch, "korvelsq.pc")
    with open(conf, "w") as f:
        f.write("screen = tty\nscreen_dump = %s\n" % dump)
    master, slave = pty.openpty()
    env = dict(os.environ, TERM="xterm", KORVELSQ_PC=conf, **(row.env or {}))
    proc = subprocess.Popen([tool("korvelsq"), "CONFIG"], cwd=lord.path, env=env,
                            stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
    os.close(slave)

    def drain(wait):
        r, _, _ = select.select([master], [], [], wait)
        if r:
            try:
                res.tty += os.read(master, 65536)
            except OSError:
                pass

    def until(text, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            drain(0.05)
            if text in "\n".join(read_dump(dump)):
                return True
            if proc.poll() is not None:
                return text in "\n".join(read_dump(dump))
        return False

    def key(k):
        os.write(master, k)

    try:
        row.caller((until, key, lord), res)
        deadline = time.time() + 15
        while proc.poll() is None and time.time() < deadline:
            drain(0.05)
        if proc.poll() is None:
            res.notes.append("CONFIG did not end")
            proc.send_signal(signal.SIGKILL)
        res.rc = proc.wait()
        drain(0.1)
    finally:
        os.close(master)
    res.screen = read_dump(dump)


def run_tty_visit(row, lord, scratch, res):
    """A visit with the local screen on the sysop's terminal, a pseudo-terminal whose
    output is kept in res.tty and whose keyboard the caller reaches as res.key, and the
    caller on TCP."""
    dump = os.path.join(scratch, "screen.bin")
    conf = os.path.join(scratch, "korvelsq.pc")
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    done = threading.Event()

    def read_terminal():
        while not done.is_set():
            r, _, _ = select.select([master], [], [], 0.05)
            if r:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    return
                if not data:
                    return
                res.tty += data

    reader = threading.Thread(target=read_terminal)
    reader.start()
    try:
        v = Visit(lord, line="tcp", settings=dict(row.settings, screen="tty", screen_dump=dump),
                  settings_file=conf, timeout=20, env=dict(row.env or {}, TERM="xterm"), tty=slave)
        os.close(slave)
        slave = None
        res.key = lambda data: os.write(master, data)
        run_caller(row, v, res)
        if v.proc.poll() is None:
            v.hang_up()
        take_end(v, res)
        time.sleep(0.1)
    finally:
        done.set()
        reader.join()
        if slave is not None:
            os.close(slave)
        os.close(master)
    res.screen = read_dump(dump)


def run_row(row):
    res = Result()
    scratch = tempfile.mkdtemp(prefix="korvel-hostile-")
    lord = lord_with_square(scratch)
    lord.scratch = scratch   # for setups that plant something outside the LORD directory
    res.lord = lord
    mounted = None
    try:
        row.setup(lord)
        res.before = snapshot(lord.path)
        if row.mount == "ro":
            mounted = mount_read_only(lord.path)
        elif row.mount:
            mounted = mount_full(lord.path, row.mount)
        (run_config if row.config else run_tty_visit if row.tty else run_visit)(row, lord, scratch, res)
        if mounted:
            after = {}
            unmount(mounted, after)
            mounted = None
            res.after = after
        else:
            res.after = snapshot(lord.path)
        return res, row.judge(res)
    except Skip as e:
        return res, ("skip", str(e))
    finally:
        if mounted:
            unmount(mounted)
        lord.cleanup()
        shutil.rmtree(scratch, ignore_errors=True)


# ---- What must hold after every row ------------------------------------------------------------------

def invariants(row, res):
    bad = []
    if res.rc != row.rc:
        bad.append("exit code %s, not %s" % (res.rc, row.rc))
    bad += res.notes
    old, new = res.get("player.dat", "before"), res.get("player.dat")
    if old is not None:
        if new is None:
            bad.append("player.dat lost")
        elif len(new) != len(old):
            bad.append("player.dat %d bytes, was %d" % (len(new), len(old)))
        else:
            for n in range(len(old) // RECORD_SIZE):
                a = old[n * RECORD_SIZE:(n + 1) * RECORD_SIZE]
                b = new[n * RECORD_SIZE:(n + 1) * RECORD_SIZE]
                if a != b and (n != RECORD or not row.may_change_record):
                    bad.append("player.dat record %d changed" % n)
    sq = res.get("korvelsq.dat")
    if sq is not None and len(sq) != SQUARE_SIZE:
        bad.append("korvelsq.dat %d bytes" % len(sq))
    elif sq is not None and row.keeps_flags:
        # Every flag another player had before the run, as far as the old file went.
        old_sq = res.get("korvelsq.dat", "before") or b""
        had = [i for i in range(FLAG_COUNT) if i != RECORD and FLAGS + i < len(old_sq) and old_sq[FLAGS + i] == 1]
        lost = [f for f in had if sq[FLAGS + f] != 1]
        if lost:
            bad.append("day flags of %s lost" % lost)
    for name in res.after:
        low = name.lower()
        if name in row.pending_kept:
            continue
        pending = re.search(r"\.n[0-9a-f]{2}$", low) is not None   # a node's pending file
        if low.endswith(".dax") or low.endswith(".dan") or pending or low.endswith(".new") or low.endswith(".old"):
            bad.append("%s left behind" % name)
    # Locks are directories, which the snapshot of files leaves out.
    for name in os.listdir(res.lord.path):
        if name.lower().endswith(".dax"):
            bad.append("lock %s left behind" % name)
    if not row.config:
        for name in ("3RDPARTY.DAT", "lognow.txt"):
            if res.get(name) != res.get(name, "before"):
                bad.append("%s changed" % name)
    log = res.get("ERROR.LOG")
    if row.rc == 0 and log is not None and b"Program Termination" in log:
        bad.append("ERROR.LOG has a termination record for an end with code 0")
    return bad


class Row:
    def __init__(self, name, expected, setup=None, check=None, caller=None, args=None,
                 rc=0, mount=None, config=False, may_change_record=False, keeps_flags=True,
                 pending_kept=(), line="stdio", settings=None, env=None, tty=False):
        self.name, self.expected = name, expected
        self.setup = setup or (lambda lord: None)
        self.check = check or (lambda res: [])
        self.caller = caller or alone
        self.args = args if args is not None else ["1"]
        self.rc, self.mount, self.config = rc, mount, config
        self.may_change_record, self.keeps_flags = may_change_record, keeps_flags
        # Replacement files that may stay when the name they replace is not a file.
        self.pending_kept = pending_kept
        self.line = line
        self.settings, self.env = settings or {}, env
        self.tty = tty   # the local screen on a terminal of its own, the caller on TCP

    def judge(self, res):
        bad = invariants(self, res) + self.check(res)
        seen = first_message(res)
        return ("FAIL" if bad else "ok", "; ".join(bad) if bad else seen)


def first_message(res):
    """The line of the local screen that says what happened, for the table."""
    keys = ("ERROR", "not exist", "shopping?", "not in player", "outside", "record number", "could not",
            "Installed", "INVALID", "closed", "Carrier", "too many", "Uninstalled")
    said = ""
    for line in res.screen:
        if any(k in line for k in keys):
            said = ", " + line.strip()[:60]
            break
    facts = []
    sq = res.get("korvelsq.dat")
    if sq is None:
        facts.append("korvelsq.dat absent")
    elif sq == res.get("korvelsq.dat", "before"):
        facts.append("korvelsq.dat as it was")
    else:
        facts.append("korvelsq.dat %d bytes, flags %s" % (len(sq), flags(sq) if len(sq) == SQUARE_SIZE else "?"))
    old, new = res.get("player.dat", "before"), res.get("player.dat")
    if old is not None and new is not None and old != new:
        facts.append("record %d changed" % RECORD)
    log = res.get("ERROR.LOG")
    if log != res.get("ERROR.LOG", "before"):
        facts.append("ERROR.LOG %s" % ("gone" if log is None else "%d bytes" % len(log)))
    return "rc=%s%s; %s" % (res.rc, said, "; ".join(res.facts + facts))


# ---- Callers ---------------------------------------------------------------------------------------

def alone(v, res):
    """No keys: the program is expected to end by itself (a start-up stop)."""
    deadline = time.time() + 12
    while v.proc.poll() is None and time.time() < deadline:
        v.pump(0.05)
    if v.proc.poll() is None:
        res.notes.append("still running after 12 s")


def into_square(v, res):
    """Up to the square's first question, then the caller hangs up."""
    if not v.wait_for("shopping?"):
        res.notes.append("the square's question never came")


def at_menu(v):
    v.wait_for("shopping?")
    v.send("y")
    v.wait_for("Return to town")


def at_donation(v):
    at_menu(v)
    v.send("A")
    v.wait_for("Return to the Square")
    mark = len(v.caller.received)
    v.send("B")
    wait_after(v, mark, "would you like to donate?")


def wait_after(v, mark, text, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if text in plain(v.caller.received[mark:]):
            return True
        v.pump(0.02)
        if v.proc.poll() is not None:
            break
    raise AssertionError("no %r" % text)


def donate(typed, then="7\r"):
    """At the donation prompt: each hostile line must be refused (the prompt comes again),
    then `then` is taken."""
    def caller(v, res):
        at_donation(v)
        for line in typed:
            mark = len(v.caller.received)
            v.send(line)
            wait_after(v, mark, "would you like to donate?")
        mark = len(v.caller.received)
        v.send(then)
        wait_after(v, mark, "thanks you for your generosity")
    return caller


def burst_then_donate(data):
    """At the donation prompt: a burst larger than the receive ring. What the ring had
    no room for is lost, as the driver's design says; once the program has gone quiet an
    Enter ends whatever line is left, and a plain amount must still be taken."""
    def caller(v, res):
        at_donation(v)
        v.send(data)
        deadline = time.time() + 15
        while time.time() < deadline and v.pump(0.5):
            pass
        mark = len(v.caller.received)
        v.send(b"\r")
        wait_after(v, mark, "would you like to donate?")
        mark = len(v.caller.received)
        v.send(b"7\r")
        wait_after(v, mark, "thanks you for your generosity")
    return caller


def type_ahead(data):
    """The bytes the moment the line is up, before the program has asked anything; the
    program must still put its first question and take the answer after it."""
    def caller(v, res):
        v.send(data)
        v.wait_for("shopping?")
        deadline = time.time() + 15
        while time.time() < deadline and v.pump(0.5):
            pass
        if v.proc.poll() is not None:
            res.facts.append("the burst answered the question and the caller left")
            return
        # Still at the question, or somewhere the burst led: a key must still be read.
        mark = len(v.caller.received)
        v.send("y" if plain(v.caller.received).rstrip().endswith("]:") else "R")
        deadline = time.time() + 10
        while time.time() < deadline and v.proc.poll() is None:
            v.pump(0.05)
            if len(v.caller.received) > mark:
                res.facts.append("answered after the burst")
                return
        res.notes.append("no answer to a key after the burst")
    return caller


def flood(data):
    """At the square's menu: the bytes at once, then the caller waits for the program
    to go quiet and hangs up."""
    def caller(v, res):
        at_menu(v)
        v.send(data)
        deadline = time.time() + 15
        while time.time() < deadline and v.pump(1.0):
            # <MORE> pauses and questions swallow the flood; keep reading until quiet.
            pass
    return caller


# ---- Setups --------------------------------------------------------------------------------------

def write(name, data):
    return lambda lord: lord.write(name, data)


def remove(*names):
    def setup(lord):
        for n in names:
            os.remove(lord.file(n))
    return setup


def both(*steps):
    def setup(lord):
        for s in steps:
            s(lord)
    return setup


def binary(n, seed):
    rnd = random.Random(seed)
    return bytes(rnd.randrange(256) for _ in range(n))


def info_lines(**lines):
    """info.1 as lordstub wrote it, with some lines (1-based) replaced."""
    def setup(lord):
        text = lord.read("info.1").split(b"\r\n")
        for k, v in lines.items():
            text[int(k[1:]) - 1] = v
        lord.write("info.1", b"\r\n".join(text))
    return setup


def node_file(bbstype):
    """A node file that sends the kit to a BBS drop file instead of LORD's info file."""
    return write("node1.dat", "BBSNAME Test\r\nBBSTYPE %s\r\nCOMPORT 1\r\nSTATUS ON\r\n" % bbstype)


def bbs_file(fmt):
    def setup(lord):
        subprocess.run([tool("bbsstub"), fmt, "--dir", lord.path, "--port", "1", "--baud", "38400",
                        "--name", "HOSTILE CALLER"], check=True, stdout=subprocess.DEVNULL)
    return setup


def drop_file_variants(name):
    """The drop file of a format sound (the control: the kit takes the call, and the
    module then finds no info.1) and broken five ways: the kit either stops at start-up
    with its ERROR line or takes the call as far as the file goes."""
    return [
        ("sound", lambda lord: None, ["info.1 does not exist!"]),
        ("missing", remove(), ["ERROR: "]),
        ("empty", write(name, b""), None),
        ("short", write(name, b"1\r\n"), None),
        ("binary", write(name, binary(600, name)), None),
        ("1000-byte lines", write(name, (b"1" + b"9" * 999 + b"\r\n") * 40), None),
    ]


# ---- Checks -------------------------------------------------------------------------------------------

def shows(*texts):
    def check(res):
        return ["local screen lacks %r" % t for t in texts if not res.shows(t)]
    return check


def shows_any(*texts):
    def check(res):
        return [] if any(res.shows(t) for t in texts) else ["local screen shows none of %r" % (texts,)]
    return check


def all_of(*checks):
    return lambda res: sum((c(res) for c in checks), [])


def player_same(res):
    return [] if res.get("player.dat") == res.get("player.dat", "before") else ["player.dat changed"]


def error_log_has(text):
    def check(res):
        log = res.get("error.log") or b""
        return [] if text.encode() in log else ["error.log lacks %r" % text]
    return check


def square_after(mine=None):
    def check(res):
        sq = res.get("korvelsq.dat")
        if sq is None:
            return ["korvelsq.dat absent"]
        bad = []
        if mine is not None and len(sq) == SQUARE_SIZE and sq[FLAGS + RECORD] != mine:
            bad.append("the player's flag is %d, not %d" % (sq[FLAGS + RECORD], mine))
        return bad
    return check


def square_same(res):
    return [] if res.get("korvelsq.dat") == res.get("korvelsq.dat", "before") else ["korvelsq.dat changed"]


def flag_raised(res):
    sq = res.get("korvelsq.dat") or b""
    return [] if len(sq) == SQUARE_SIZE and sq[FLAGS + RECORD] == 1 else ["the player's day flag not saved"]


def saved_or_reported(name, saved):
    """Either the write reached the file, or the local screen names the file as not written."""
    def check(res):
        bad = saved(res)
        said = any(name in line.lower() and "could not" in line for line in res.screen)
        return [] if not bad or said else bad + ["and no report of %s on the local screen" % name]
    return check


def field(res, name, record=RECORD):
    d = res.get("player.dat")
    off = {"Gold": (109, 4), "Experience": (158, 4)}[name]
    return int.from_bytes(d[record * RECORD_SIZE + off[0]:][:off[1]], "little", signed=True)


def gold_went(delta):
    def check(res):
        before = int.from_bytes(res.get("player.dat", "before")[RECORD * RECORD_SIZE + 109:][:4], "little")
        got = field(res, "Gold")
        return [] if got == before - delta else ["gold %d, want %d" % (got, before - delta)]
    return check


def experience_went(delta):
    def check(res):
        old = res.get("player.dat", "before")
        before = int.from_bytes(old[RECORD * RECORD_SIZE + 158:][:4], "little", signed=True)
        got = field(res, "Experience")
        return [] if got == before + delta else ["experience %d, want %d" % (got, before + delta)]
    return check


def gold_not_negative(res):
    g = field(res, "Gold")
    return [] if g >= 0 else ["gold %d below 0" % g]


def list_is_old_or_new(res):
    old, new = res.get("3RDPARTY.DAT", "before"), res.get("3RDPARTY.DAT")
    if new == old:
        return []
    if new is not None and old is not None and new.startswith(old.rstrip(b"\x1a")) and new.endswith(ENTRY):
        return []
    return ["3RDPARTY.DAT is neither the old list nor the old list and the entry"]


NEWS = (b"`2  The Shops in `@Korvel Square `2had their grand opening today!\r\n"
        b"`.                                `2-`0=`2-`0=`2-`0=`2-\r\n")


def news_appended(res):
    new = res.get("lognow.txt") or b""
    if not new.endswith(NEWS):
        return ["lognow.txt does not end with the news: %r" % new[-80:]]
    if not new.startswith(b"old\xff\x00news"):
        return ["lognow.txt lost its old bytes"]
    return []


def list_has_entry(res):
    new = res.get("3RDPARTY.DAT") or b""
    return [] if new.endswith(ENTRY) else ["3RDPARTY.DAT lacks the entry at its end"]


# ---- CONFIG callers ---------------------------------------------------------------------------------

def config_install(io, res):
    until, key, lord = io
    if until("<MORE>"):
        key(b"\r")
    else:
        key(b"q")


def config_hostile_path(io, res):
    until, key, lord = io
    if not until("Please enter the path"):
        res.notes.append("no question for the path")
        return
    # Typed, not pasted: the keyboard buffer holds 15 keys, as a PC's does. The
    # sequences come without their Esc, which leaves CONFIG at this prompt.
    typed = b"[2J[31m" + b"A" * 300 + b"\r"
    for i in range(0, len(typed), 8):
        key(typed[i:i + 8])
        time.sleep(0.03)
    if not until("INVALID"):
        res.notes.append("hostile path not refused: " + " | ".join(r for r in read_dump(lord.dump) if r))
        return
    time.sleep(0.2)
    key(lord.path.encode() + b"\r")
    config_install(io, res)


def config_expect(text):
    def caller(io, res):
        until, key, lord = io
        if not until(text):
            res.notes.append("%r never shown" % text)
        key(b"\r")
    return caller


def square_names_lord(lord):
    subprocess.run([tool("lordstub"), "square", lord.file("korvelsq.dat"), "--make", "--dir",
                    lord.path + "/", "--visited", ",".join(map(str, VISITED))],
                   check=True, stdout=subprocess.DEVNULL)


# ---- Callers that would grow, freeze or misdirect the node ---------------------------------------

def vm_kib(pid, name):
    """VmRSS, VmHWM, ... of /proc/PID/status in KiB; None once the process is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(name + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def telnet_option_flood(megabytes):
    """At the square's menu the telnet caller sends IAC DO 99 (an option nobody offers)
    over and over and reads nothing meanwhile. The node must not grow by more than a
    little (the replies are not queued without bound) and must refuse the option once."""
    def caller(v, res):
        at_menu(v)
        before = vm_kib(v.proc.pid, "VmHWM")
        block = b"\xff\xfd\x63" * (1 << 18)
        total, sent, deadline = megabytes << 20, 0, time.time() + 60
        while sent < total and time.time() < deadline and v.proc.poll() is None:
            select.select([], [v.sock], [], 0.5)
            try:
                sent += v.sock.send(block[sent % len(block):])
            except BlockingIOError:
                pass
        peak = vm_kib(v.proc.pid, "VmHWM")
        if sent < total:
            res.notes.append("only %d of %d bytes taken in 60 s" % (sent, total))
        if before is None or peak is None:
            res.notes.append("the program ended during the flood")
            return
        res.facts.append("peak %d KiB, %d KiB at the menu" % (peak, before))
        if peak - before > 1024:
            res.notes.append("memory grew by %d KiB under %d MB of requests" % (peak - before, megabytes))
        mark = len(v.caller.received)
        deadline = time.time() + 5
        while time.time() < deadline and v.pump(0.5):
            pass
        refusals = bytes(v.caller.received).count(b"\xff\xfc\x63")
        if refusals != 1:
            res.notes.append("option 99 refused %d times, not once" % refusals)
        v.send("A")
        wait_after(v, mark, "Return to the Square")
    return caller


def stops_reading(then, pipe_page=False):
    """At the square's menu the caller reads no more and types keys that each bring a
    menu (church and back): on stdio a burst (its pipe cut down to one page, so it fills
    at once), on TCP for 6 s, enough output to fill the socket's buffers on both sides.
    then "SIGTERM" or "SIGHUP": the signal 2 s later, or "stdin closed" (the caller's
    side of a stdio line hangs up), must end the call at once; "nothing": the program
    must end by itself when its output has not moved for its 15 s."""
    def caller(v, res):
        at_menu(v)
        if pipe_page:
            fcntl.fcntl(v.proc.stdout.fileno(), 1031, 4096)   # F_SETPIPE_SZ
        if v.sock is None:
            v.send("AR" * 500)
        else:
            until = time.time() + 6
            while time.time() < until and v.proc.poll() is None:
                try:
                    v.sock.send(b"AR" * 50)
                except BlockingIOError:
                    pass
                time.sleep(0.05)
        if then != "nothing":
            time.sleep(2)
            if v.proc.poll() is not None:
                res.notes.append("ended before the %s" % then)
                return
            if then == "stdin closed":
                v.proc.stdin.close()
            else:
                v.proc.send_signal(getattr(signal, then))
            limit = 5
        else:
            limit = 30
        start = time.time()
        while v.proc.poll() is None and time.time() - start < limit:
            time.sleep(0.1)
        if v.proc.poll() is None:
            res.notes.append("still running %d s later" % limit)
            v.proc.send_signal(signal.SIGKILL)
        else:
            res.facts.append("ended %.1f s later" % (time.time() - start))
    return caller


def signal_after(sig, before):
    """before(v) brings the visit somewhere; then sig, and the program must end at once."""
    def caller(v, res):
        before(v)
        v.proc.send_signal(sig)
        start = time.time()
        while v.proc.poll() is None and time.time() - start < 5:
            v.pump(0.05)
        if v.proc.poll() is None:
            res.notes.append("still running 5 s after the signal")
    return caller


def donated(v):
    at_donation(v)
    mark = len(v.caller.received)
    v.send("7\r")
    wait_after(v, mark, "thanks you for your generosity")


def ends_within(seconds):
    """No keys: the program must end by itself within seconds."""
    def caller(v, res):
        start = time.time()
        while v.proc.poll() is None and time.time() - start < seconds:
            time.sleep(0.05)
        if v.proc.poll() is None:
            res.notes.append("still running after %d s" % seconds)
    return caller


def chat_bells(v, res):
    """The sysop opens chat (F2 on the terminal); the caller types 100 Ctrl-Gs at once;
    the sysop's terminal may ring once or twice, not a hundred times."""
    at_menu(v)
    res.key(b"\x1bOQ")
    v.wait_for("wants to chat")
    time.sleep(0.3)
    mark = len(res.tty)
    v.send(b"\x07" * 100)
    time.sleep(1.5)
    bells = res.tty[mark:].count(b"\x07")
    res.facts.append("%d bells for 100 Ctrl-G" % bells)
    if bells > 2:
        res.notes.append("%d bells rang on the sysop's terminal for 100 Ctrl-G" % bells)
    v.send(b"\x1b")


def terminal_given_back(res):
    """After the end, the terminal's normal screen is back (xterm's rmcup) and shows the last screen."""
    tail = res.tty[res.tty.rfind(b"\x1b[?1049l"):] if b"\x1b[?1049l" in res.tty else b""
    return [] if tail else ["the terminal was left in the alternate screen"]


def planted_link(name_in, target_text=b"precious\n"):
    """A link at a name the program writes, pointing at a file outside the LORD directory
    (name_in(lord) gives the link's path)."""
    def setup(lord):
        victim = os.path.join(lord.scratch, "victim.txt")
        with open(victim, "wb") as f:
            f.write(target_text)
        os.symlink(victim, name_in(lord))
    return setup


def victim_untouched(res):
    with open(os.path.join(res.lord.scratch, "victim.txt"), "rb") as f:
        return [] if f.read() == b"precious\n" else ["the file behind the planted link was overwritten"]


def lock_link_to_directory(lord):
    os.makedirs(os.path.join(lord.scratch, "elsewhere", "inside"))
    os.symlink(os.path.join(lord.scratch, "elsewhere"), os.path.join(lord.path, "PLAYER.DAX"))


def elsewhere_kept(res):
    return [] if os.path.isdir(os.path.join(res.lord.scratch, "elsewhere", "inside")) \
        else ["the directory behind the lock's link was touched"]


def as_device(name, what):
    """name replaced by /dev/zero (a link to it), a FIFO or a directory."""
    def setup(lord):
        path = lord.file(name)
        os.remove(path)
        if what == "/dev/zero":
            os.symlink("/dev/zero", path)
        elif what == "FIFO":
            os.mkfifo(path)
        else:
            os.mkdir(path)
    return setup


def says_on_stderr(text):
    def check(res):
        return [] if text in res.stderr else ["stderr lacks %r: %r" % (text, res.stderr[-200:])]
    return check


def no_raw_del(res):
    """Under the C locale the last screen has no glyph for 0x7F: a blank, never a raw DEL."""
    at = res.tty.rfind(b"\x1b[?1049l")
    if at < 0:
        return ["no last screen after the end"]
    return ["a raw DEL in the last screen"] if b"\x7f" in res.tty[at:] else []


def stored_dir_with_del(lord):
    subprocess.run([tool("lordstub"), "square", lord.file("korvelsq.dat"), "--make", "--dir",
                    lord.path + "/\x7f/", "--visited", ",".join(map(str, VISITED))],
                   check=True, stdout=subprocess.DEVNULL)


def config_latin1_key(io, res):
    """é typed at CONFIG's path prompt on a UTF-8 terminal shows as é (code page 437 0x82)."""
    until, key, lord = io
    if not until("Please enter the path"):
        res.notes.append("no question for the path")
        return
    key("é".encode("utf-8"))
    if not until("é", timeout=3):
        res.notes.append("é shows as %r" % [r for r in read_dump(lord.dump) if r][-1:])
    key(b"\x08")   # take the é back
    time.sleep(0.2)
    key(lord.path.encode() + b"\r")
    config_install(io, res)


# ---- The catalogue -----------------------------------------------------------------------------------

def catalogue():
    rows = []
    add = rows.append

    # The node file.
    add(Row("node1.dat missing", "ERROR: configuration file missing, rc 0, nothing touched",
            remove("node1.dat"), all_of(player_same, shows("ERROR: ", "node1.dat"))))
    for what, data in (("empty", b""), ("binary", binary(700, 1)),
                       ("255-byte lines", (b"BBSNAME " + b"N" * 247 + b"\r\n") * 4 + b"X" * 3000)):
        add(Row("node1.dat %s" % what, "read as far as it goes: the visit starts, or ERROR: at start-up",
                write("node1.dat", data), shows_any("shopping?", "ERROR: "), caller=into_square))

    add(Row("node1.dat short (cut mid-line)", "the cut word is not a keyword: the visit starts",
            write("node1.dat", b"BBSNAME Test\r\nSTATUS ON\r\nBBSTY"), shows("shopping?"),
            caller=into_square, may_change_record=True))
    add(Row("node1.dat value out of range", "ERROR: Invalid parameter, rc 0, nothing touched",
            write("node1.dat", b"STATFORE 300\r\n"), all_of(player_same, shows("ERROR: "))))

    # LORD's info file, as the kit's drop file and the module's record number.
    add(Row("info.1 missing (DOOR.SYS call)", "info.1 does not exist!, error.log line, rc 0",
            both(remove("info.1"), node_file("DOORSYS"), bbs_file("doorsys")),
            all_of(player_same, shows("info.1 does not exist!"), error_log_has("info.1 Did Not Exist!"))))
    add(Row("info.1 empty", "no record number: local message, rc 0, no record touched",
            write("info.1", b""), all_of(player_same, shows("info.1"))))
    add(Row("info.1 name and time lines empty", "record 1 used, empty name: the visit starts",
            info_lines(l4=b"", l5=b"60", l6=b"", l7=b"", l8=b"", l9=b"1", l10=b"38400", l11=b"38400"),
            shows("shopping?"), caller=into_square, may_change_record=True))
    add(Row("info.1 binary", "no record number: local message, rc 0",
            write("info.1", binary(500, 2)), player_same, caller=into_square_or_end))
    for bad, text in ((b"150", "outside 0 to 149"), (b"-1", "outside 0 to 149"),
                      (b"5", "Record 5 is not in player.dat"), (b"$1", "no record number"),
                      (b"1x", "no record number"), (b"99999999999", "no record number"),
                      (b"32769", "outside 0 to 149")):
        add(Row("info.1 record %s" % bad.decode(), "%s: rc 0, no record touched" % text,
                info_lines(l1=bad), all_of(player_same, shows(text), error_log_has(text))))
    add(Row("info.1 255-byte lines", "lines cut to 30: the visit starts",
            info_lines(l1=b"1" + b" " * 254, l6=b"N" * 255, l2=b"3" + b" " * 254),
            shows("shopping?"), caller=into_square, may_change_record=True))
    for port, speed, locked in ((b"9", b"38400", b"0"), (b"255", b"38400", b"0"), (b"1", b"1", b"1"),
                                (b"1", b"-38400", b"-38400"), (b"1", b"2147483647", b"2147483647"),
                                (b"1", b"38400", b"7"), (b"4", b"300", b"0")):
        add(Row("info.1 port %s speed %s locked %s" % (port.decode(), speed.decode(), locked.decode()),
                "the call starts on what it can open, or ends as a lost carrier; rc 0",
                info_lines(l9=port, l10=speed, l11=locked),
                shows_any("shopping?", "Carrier Dropped", "ERROR: "), caller=into_square_or_end,
                may_change_record=True))
    esc = b"\x1b[2J\x1b[1;1H\x1b[31mEvil\x1b]0;x\x07\x1b[25;1H\xff\x00"
    add(Row("name with escape sequences", "status line kept on row 25, visit goes on",
            info_lines(l6=esc), all_of(shows("shopping?"), lambda res: [] if "Korvel Square" in res.screen[24]
                                       else ["status row is %r" % res.screen[24]]),
            caller=into_square, may_change_record=True))

    # player.dat.
    add(Row("player.dat missing", "player.dat does not exist!, error.log line, rc 0",
            remove("player.dat"),
            all_of(shows("player.dat does not exist!"), error_log_has("player.dat Did Not Exist!"),
                   lambda res: [] if res.get("player.dat") is None else ["player.dat created"])))
    add(Row("player.dat empty", "Record 1 is not in player.dat!, rc 0, file stays empty",
            write("player.dat", b""), all_of(player_same, shows("Record 1 is not in player.dat"))))
    add(Row("player.dat short (record cut)", "Record 1 is not in player.dat!, rc 0",
            lambda lord: lord.write("player.dat", lord.read("player.dat")[:RECORD_SIZE + 100]),
            all_of(player_same, shows("Record 1 is not in player.dat"))))
    add(Row("player.dat binary", "record taken as it is; written back byte for byte",
            write("player.dat", binary(RECORD_SIZE * PLAYERS, 3)), player_same, caller=into_square))

    add(Row("player.dat is a directory", "player.dat does not exist!, rc 0",
            lambda lord: (os.remove(lord.file("player.dat")), os.mkdir(lord.file("player.dat"))),
            shows("player.dat does not exist!")))
    add(Row("stale player.daX and korvelsq.daX", "taken as left over after 450 ms; visit starts; locks gone",
            both(write("player.daX", b""), write("korvelsq.daX", b"")), shows("shopping?"),
            caller=into_square, may_change_record=True))

    # The square's day files.
    for what, data, mine in (("missing", None, 0), ("empty", b"", 0), ("short (100 bytes)", b"\x01" * 100, 0),
                             ("long (1000 bytes)", None, 0)):
        setup = remove("korvelsq.dat") if data is None and what == "missing" else \
            (lambda lord: lord.write("korvelsq.dat", lord.read("korvelsq.dat") + b"\x01" * 594)) \
            if what.startswith("long") else write("korvelsq.dat", data)
        add(Row("korvelsq.dat %s" % what, "player let in; korvelsq.dat 406 bytes after",
                setup, all_of(shows("shopping?"), square_after()), caller=into_square,
                may_change_record=True))
    add(Row("korvelsq.dat binary", "406 random bytes: flag byte decides; 406 bytes after",
            write("korvelsq.dat", binary(SQUARE_SIZE, 4)[:FLAGS + RECORD] + b"\x07" +
                  binary(SQUARE_SIZE, 4)[257 + RECORD:]),
            all_of(shows("shopping?"), square_after()), caller=into_square, may_change_record=True))
    add(Row("korvelsq.dat binary, player's flag 1", "the shops are closed; record and flags kept",
            write("korvelsq.dat", binary(SQUARE_SIZE, 8)[:FLAGS + RECORD] + b"\x01" +
                  binary(SQUARE_SIZE, 8)[257 + RECORD:]),
            all_of(shows("look like they are all closed"), player_same, square_after(mine=1)),
            caller=closed_shops))
    for what, data in (("missing", None), ("empty", b""), ("short", b"20"), ("binary", binary(300, 5)),
                       ("255-byte line", b"9" * 255 + b"\r\n"), ("blank before stamp", None)):
        if what == "missing":
            setup = remove("korveld.dat")
        elif what == "blank before stamp":
            setup = write("korveld.dat", " " + today_stamp() + "\r\n")
        else:
            setup = write("korveld.dat", data)
        add(Row("korveld.dat %s" % what, "a new day: flags cleared, today's stamp written",
                setup, all_of(shows("shopping?"), day_reset), caller=into_square,
                keeps_flags=False, may_change_record=True))

    add(Row("korvelsq.dat is a directory", "let in; directory left alone; the record kept in KORVELSQ.N01",
            lambda lord: (os.remove(lord.file("korvelsq.dat")), os.mkdir(lord.file("korvelsq.dat"))),
            all_of(shows("shopping?"), lambda res: [] if os.path.isdir(res.lord.file("korvelsq.dat"))
                   else ["korvelsq.dat is no longer a directory"],
                   lambda res: [] if len(res.get("KORVELSQ.N01") or b"") == SQUARE_SIZE
                   else ["KORVELSQ.N01 (node 1's pending file) is not the whole record"]),
            caller=into_square, may_change_record=True, pending_kept=("KORVELSQ.N01",)))

    # Other BBS types' drop files (LORD's info file absent, so the kit reads these).
    # The formats are the kit's table of BBS types, as bbsstub lists them.
    listed = subprocess.run([tool("bbsstub"), "--list"], check=True, capture_output=True,
                            text=True).stdout.split("\n")
    for fmt, bbstype, name in (line.split() for line in listed if line.strip()):
        for what, broken, must in drop_file_variants(name):
            setup = both(remove("info.1"), node_file(bbstype), bbs_file(fmt), broken) \
                if what != "missing" else both(remove("info.1"), node_file(bbstype))
            # A file that reads but names no port is a remote call on COM 0: the kit
            # finds no carrier there and ends as after a hang-up.
            add(Row("%s (%s) %s" % (name, bbstype, what),
                    "control: the call is taken, then info.1 does not exist!; rc 0" if what == "sound" else
                    "ERROR: at start-up, info.1 does not exist! or Carrier Dropped; rc 0, nothing touched",
                    setup, all_of(player_same, shows_any("ERROR: ", "info.1 does not exist!",
                                                         "Carrier Dropped"),
                                  shows(*must) if must else (lambda res: []))))

    # The caller.
    add(Row("caller: escapes, 0xFF, NUL as an amount", "each line refused, then 7 taken",
            None, gold_went(7), caller=donate([b"\x1b[2J\x1b[6n\r", b"\xff\xff\x00\x00\r",
                                              b"\x1b]0;pwn\x07\r", b"\x00\r"]),
            may_change_record=True))
    add(Row("caller: amounts outside the rule", "$FFFFFFFF, -5, 0, 1e3, 2^32, 1001 refused; $A taken",
            None, gold_went(10), caller=donate([b"$FFFFFFFF\r", b"-5\r", b"0\r", b"1e3\r",
                                              b"4294967297\r", b"1001\r", b"7 \r"], then=b"$A\r"),
            may_change_record=True))
    add(Row("caller: 10,000 digits at once", "ring overflow drops the excess; the line is refused, then 7 taken",
            None, gold_went(7), caller=burst_then_donate(b"9" * 10000 + b"\r"), may_change_record=True))
    add(Row("caller: 10,000 random bytes at the menu", "program survives; only the player's record",
            None, gold_not_negative, caller=flood(binary(10000, 6)), may_change_record=True))
    add(Row("caller: 10,000 bytes of escape sequences", "program survives; only the player's record",
            None, gold_not_negative, caller=flood((b"\x1b[2J\x1b[99;99H\x1b[6n\xff\x00" * 400)[:10000]),
            may_change_record=True))

    add(Row("caller over TCP: 10,000 bytes before any question", "the question comes; the burst answers it or a key after it is read",
            None, shows("shopping?"), caller=type_ahead(b"\x00\xff\x1b\x07\x03" * 2000), line="tcp", may_change_record=True))
    add(Row("caller over TCP: 10,000 random bytes at the menu", "program survives; only the player's record",
            None, gold_not_negative, caller=flood(binary(10000, 10)), line="tcp", may_change_record=True))

    # ERROR.LOG as another program left it, then an end that writes a record to it.
    for what, old in (("binary with an end mark", binary(300, 11).replace(b"\x1a", b"") + b"\x1a"),
                      ("empty", b""), ("end mark 200 bytes back", b"A" * 50 + b"\x1a" + b"B" * 200)):
        add(Row("ERROR.LOG %s, then a break" % what, "rc 255; the record appended, earlier text kept",
                write("ERROR.LOG", old), error_log_appended(old), caller=break_at_question, rc=255,
                may_change_record=True))

    # A read-only LORD directory and a full disk.
    add(Row("read-only LORD directory", "critical error 150 at the first write, its record on the screen; files as they were",
            None, all_of(player_same, shows("CRITICAL ERROR :Disk is write-protected")), caller=alone,
            mount="ro", rc=150))
    add(Row("full disk during a visit", "korvelsq.dat kept whole (406 bytes); rc 0",
            None, all_of(square_after(), experience_went(100)), caller=visit_and_pray, mount=512,
            may_change_record=True))
    add(Row("disk full to the last page during a visit", "the day flag and the prayer saved, or each reported on the local screen; rc 0",
            None, all_of(saved_or_reported("korvelsq.dat", flag_raised),
                         saved_or_reported("player.dat", experience_went(100))),
            caller=visit_and_pray, mount=1, may_change_record=True))
    add(Row("no inodes left at a visit", "no lock can be made: could not be locked!, neither file written; rc 0",
            None, all_of(shows("could not be locked!"), player_same, square_same),
            caller=pray_if_let_in, mount="inodes"))
    add(Row("full disk, korvelsq.dat missing", "korvelsq.dat absent or 406 bytes; rc 0",
            remove("korvelsq.dat"), lambda res: [], caller=into_square, mount=200,
            may_change_record=True))

    add(Row("full disk, then a break", "rc 255; no room for the record (an empty ERROR.LOG may stay); nothing else touched",
            None, lambda res: [], caller=break_at_question, mount=200, rc=255, may_change_record=True))
    add(Row("full disk, korveld.dat missing", "stamp cannot be written: a reset each run; rc 0",
            remove("korveld.dat"), shows("shopping?"), caller=into_square, mount=200,
            may_change_record=True, keeps_flags=False))

    # 3RDPARTY.DAT at CONFIG (korvelsq.dat names the LORD directory, so no question).
    add(Row("3RDPARTY.DAT missing (kept dir)", "could not be read!, rc 0, nothing written",
            both(square_names_lord, remove("3RDPARTY.DAT")), shows("could not be read!"),
            caller=config_expect("could not be read!"), config=True))
    add(Row("korvelsq.dat binary at CONFIG", "its directory holds no list: could not be read!, rc 0, nothing written",
            write("korvelsq.dat", b"\xff" + binary(SQUARE_SIZE - 1, 12)), shows("could not be read!"),
            caller=config_expect("could not be read!"), config=True, keeps_flags=False))
    add(Row("3RDPARTY.DAT empty", "Installed!; the list is the entry",
            both(square_names_lord, write("3RDPARTY.DAT", b"")),
            all_of(shows("Installed!"), list_has_entry), caller=config_install, config=True,
            keeps_flags=False))
    add(Row("3RDPARTY.DAT short (no line end)", "Installed!; old line kept, entry after it",
            both(square_names_lord, write("3RDPARTY.DAT", b"C:\\IGM\\OTHER *")),
            all_of(shows("Installed!"), list_has_entry,
                   lambda res: [] if res.get("3RDPARTY.DAT").startswith(b"C:\\IGM\\OTHER *\r\n")
                   else ["old line lost"]), caller=config_install, config=True, keeps_flags=False))
    add(Row("3RDPARTY.DAT binary", "Installed!; the old bytes kept ahead of the entry",
            both(square_names_lord, write("3RDPARTY.DAT", bytes(b for b in binary(800, 7)
                                                               if b not in (0x1a, 0x0d, 0x0a)) + b"\r\n")),
            all_of(shows("Installed!"), list_is_old_or_new, list_has_entry),
            caller=config_install, config=True, keeps_flags=False))
    add(Row("3RDPARTY.DAT 2000 lines", "too many IGMs, rc 0, list unchanged",
            both(square_names_lord, write("3RDPARTY.DAT", b"X *\r\n" * 2000)),
            all_of(shows("too many"), lambda res: [] if res.get("3RDPARTY.DAT") ==
                   res.get("3RDPARTY.DAT", "before") else ["list changed"]),
            caller=lambda io, res: None, config=True))
    add(Row("CONFIG: path typed with escape sequences (no Esc), 300 bytes", "INVALID and asked again; the real path installs",
            remove("korvelsq.dat"), all_of(shows("INVALID", "Installed!"), list_has_entry),
            caller=config_hostile_path, config=True, keeps_flags=False))
    add(Row("lognow.txt missing at install", "Installed!; no news file made",
            both(square_names_lord, remove("lognow.txt")),
            all_of(shows("Installed!"), list_has_entry,
                   lambda res: [] if res.get("lognow.txt") is None else ["lognow.txt created"]),
            caller=config_install, config=True, keeps_flags=False))
    add(Row("lognow.txt binary, end mark, no line end", "Installed!; news appended after the old bytes",
            both(square_names_lord, write("lognow.txt", b"old\xff\x00news" + b"\x1a")),
            all_of(shows("Installed!"), list_has_entry, news_appended),
            caller=config_install, config=True, keeps_flags=False))
    add(Row("full disk at CONFIG install", "3RDPARTY.DAT old or new; korvelsq.dat 406 or absent",
            square_names_lord, list_is_old_or_new, caller=config_install, config=True, mount=100,
            keeps_flags=False))

    # A hostile caller or a careless set-up must not grow, freeze or misdirect the node.
    add(Row("telnet caller: 21 MB of DO 99, never read", "memory flat (under 1 MiB more), option 99 refused once, keys still read",
            None, lambda res: [], caller=telnet_option_flood(21), line="telnet", may_change_record=True))
    for then in ("SIGTERM", "SIGHUP", "stdin closed"):
        add(Row("stdio caller stops reading, then %s" % then, "ends at once, rc 0, the day flag saved",
                None, flag_raised, caller=stops_reading(then, pipe_page=True), may_change_record=True))
    add(Row("stdio caller stops reading", "ends after 15 s still: Clear To Send stayed low!, rc 0, the day flag saved",
            None, all_of(flag_raised, shows("ERROR: Clear To Send stayed low!")),
            caller=stops_reading("nothing", pipe_page=True), may_change_record=True))
    add(Row("TCP caller stops reading", "ends after 15 s still: Clear To Send stayed low!, rc 0, the day flag saved",
            None, all_of(flag_raised, shows("ERROR: Clear To Send stayed low!")),
            caller=stops_reading("nothing"), line="tcp", may_change_record=True))
    for name, what in (("info.1", "/dev/zero"), ("info.1", "FIFO"), ("info.1", "directory"),
                       ("node1.dat", "/dev/zero"), ("node1.dat", "FIFO")):
        add(Row("%s is %s" % (name, what), "not read: an ERROR line within 3 s, rc 0, nothing touched",
                as_device(name, what),
                all_of(player_same, shows("ERROR: "),
                       says_on_stderr("%s is " % name) if what != "directory" else (lambda res: [])),
                caller=ends_within(3)))
    add(Row("link planted at the screen dump's temporary name", "the file behind it untouched; the dump still written",
            planted_link(lambda lord: os.path.join(lord.scratch, "screen.bin.new")),
            all_of(victim_untouched, shows("shopping?")), caller=into_square, may_change_record=True))
    add(Row("PLAYER.DAX a link to a directory", "a stale lock: the link goes, the donation is saved, the directory kept",
            lock_link_to_directory, all_of(gold_went(7), elsewhere_kept,
                                           lambda res: ["could not be locked"] if res.shows("could not be locked") else []),
            caller=lambda v, res: donated(v), may_change_record=True))
    add(Row("SIGQUIT after a donation", "the exit steps run: rc 0, the 7 gold given kept",
            None, gold_went(7), caller=signal_after(signal.SIGQUIT, donated), may_change_record=True))
    add(Row("SIGQUIT at the menu, local screen on a terminal", "rc 0, the day flag saved, the terminal's normal screen back",
            None, all_of(flag_raised, terminal_given_back), caller=signal_after(signal.SIGQUIT, at_menu),
            tty=True, may_change_record=True))
    add(Row("caller's 100 Ctrl-G in chat", "the sysop's bell rings once or twice, not a hundred times",
            None, lambda res: [], caller=chat_bells, tty=True, may_change_record=True))
    add(Row("CONFIG: é typed at the local keyboard", "shows as é, not as code page 437 0xE9 (Θ)",
            remove("korvelsq.dat"), list_has_entry, caller=config_latin1_key, config=True,
            keeps_flags=False, env={"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}))
    add(Row("CONFIG under the C locale: a 0x7F cell in the last screen", "drawn as a blank, no raw DEL",
            both(stored_dir_with_del, remove("3RDPARTY.DAT")), all_of(shows("could not be read!"), no_raw_del),
            caller=config_expect("could not be read!"), config=True, env={"LANG": "C", "LC_ALL": "C"}))
    return rows


def into_square_or_end(v, res):
    """Either the program stops by itself or the square's question comes."""
    deadline = time.time() + 12
    while v.proc.poll() is None and time.time() < deadline:
        v.pump(0.05)
        if "shopping?" in plain(v.caller.received):
            return


def pray_if_let_in(v, res):
    """A prayer when the square lets the player in (a change to write back), else the end."""
    into_square_or_end(v, res)
    if v.proc.poll() is None:
        visit_and_pray(v, res)


def closed_shops(v, res):
    v.wait_for("all closed")
    v.wait_for("<MORE>")
    v.send(" ")
    alone(v, res)


def break_at_question(v, res):
    """The sysop's break (SIGINT, the Ctrl-Break of the host program) at the first question."""
    v.wait_for("shopping?")
    v.proc.send_signal(signal.SIGINT)
    alone(v, res)


def error_log_appended(old):
    def check(res):
        log = res.get("ERROR.LOG") or b""
        # An end mark within the last 128 bytes is cut before the record is added;
        # one further back is text like any other and stays.
        mark = old.rfind(b"\x1a")
        keep = old[:mark] if mark >= 0 and len(old) - mark <= 128 else old
        bad = []
        if not log.startswith(keep):
            bad.append("ERROR.LOG lost its earlier text")
        rest = log[len(keep):]
        if b"Program Termination" not in rest or b"\x1a" in rest:
            bad.append("no termination record after the old text: %r" % rest[:60])
        return bad
    return check


def visit_and_pray(v, res):
    at_menu(v)
    v.send("A")
    v.wait_for("Return to the Square")
    mark = len(v.caller.received)
    v.send("D")
    wait_after(v, mark, "<MORE>")
    mark = len(v.caller.received)
    v.send(" ")
    wait_after(v, mark, "Return to the Square")


def day_reset(res):
    sq = res.get("korvelsq.dat")
    bad = []
    if sq is None or len(sq) != SQUARE_SIZE:
        return ["korvelsq.dat missing after the reset"]
    others = [f for f in flags(sq) if f != RECORD]
    if others:
        bad.append("flags %s survived the reset" % others)
    if (res.get("korveld.dat") or b"").strip() != today_stamp().encode():
        bad.append("korveld.dat holds %r" % res.get("korveld.dat"))
    return bad


def main():
    for prog in ("korvelsq", "lordstub", "bbsstub"):
        if not os.access(tool(prog), os.X_OK):
            print("skipped: %s is not built" % tool(prog))
            sys.exit(77)
    rows = catalogue()
    only = os.environ.get("HOSTILE_ROWS")
    if only:
        # One part of a row's name, or several separated by "|".
        rows = [r for r in rows if any(o.lower() in r.name.lower() for o in only.split("|"))]
    start = time.time()
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(run_row, rows))
    width = max(len(r.name) for r in rows)
    failed = skipped = 0
    print("%-*s  %-6s %s" % (width, "row", "result", "expected / seen"))
    for row, (res, (verdict, seen)) in zip(rows, results):
        print("%-*s  %-6s expected: %s" % (width, row.name, verdict, row.expected))
        print("%-*s  %-6s seen:     %s" % (width, "", "", seen))
        failed += verdict == "FAIL"
        skipped += verdict == "skip"
    print("%d rows, %d failed, %d skipped, %.0f s" % (len(rows), failed, skipped, time.time() - start))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
