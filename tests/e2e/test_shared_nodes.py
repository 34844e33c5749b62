#!/usr/bin/python3
"""DOSBox nodes and host nodes at once over one LORD directory, as a BBS runs a DOS
door: one DOSBox per node, each mounting the same directory as C: and running
KORVELSQ.EXE, beside host-program nodes. Every node makes visits back to back, each
as a player of its own: one visit that donates 1 gold, then a second one that must
be refused as already visited. The first round is the day's first runs (no
korveld.dat or korvelsq.dat yet, all nodes starting together).

Afterwards: every byte of player.dat holds exactly the donations, every day flag is
raised, no player got in twice, no lock (file or directory) or pending file is
left, and no visit stopped on a missing file.

SHARED_DOS_NODES / SHARED_HOST_NODES set the node counts (4 and 2), SHARED_DOS_VISITS
the length of a DOS node's batch (300), SHARED_ROUNDS or SHARED_SECONDS how long it
runs (two rounds). The rounds take the days SHARED_DAYS names in turn ("first mid-day"):
"first", the day's first runs; "mid-day", a day under way; "next-day", the first runs
of a day after one on which every player visited (yesterday's stamp and flags).
SHARED_MOUNTS=sshfs puts the directory behind two sshfs mounts of it, half the nodes
on each (exit 77 when FUSE, sshfs or sshd cannot be had); SHARED_DELAY_MS then holds
every byte of each mount's ssh connection that long each way, in a relay between
sshfs and sshd, as a network between machines would. Host nodes log each lock they
make and remove (the lock_log setting): no lock may be broken while its holder
holds it."""
import os
import queue
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import dosbox_run as dr  # noqa: E402
from caller import Visit, Script, plain, tool, free_port  # noqa: E402
from checks import check, failures  # noqa: E402
import lord as layouts  # noqa: E402

DOS_NODES = int(os.environ.get("SHARED_DOS_NODES", "4"))
HOST_NODES = int(os.environ.get("SHARED_HOST_NODES", "2"))
ROUNDS = int(os.environ.get("SHARED_ROUNDS", "2"))
DAYS = os.environ.get("SHARED_DAYS", "first mid-day").split()
DAY_LABELS = {"first": "day's first runs", "mid-day": "mid-day", "next-day": "the next day's first runs"}
SECONDS = float(os.environ.get("SHARED_SECONDS", "0"))   # > 0: rounds until this long
DOS_VISITS = int(os.environ.get("SHARED_DOS_VISITS", "300"))   # each DOS node's batch
MOUNTS = os.environ.get("SHARED_MOUNTS", "local")
DELAY_MS = float(os.environ.get("SHARED_DELAY_MS", "0"))   # one way, on each sshfs connection
PLAYERS = int(os.environ.get("SHARED_PLAYERS", "150"))   # records 0 to PLAYERS-1 take part
RECORD = layouts.player_record_size()
GOLD, EXPERIENCE = 109, 158
SQUARE, FLAGS = layouts.square_size(), layouts.flags_offset()
# DOS keys: church, donate 1 gold, two <MORE> pauses, back out, the closing <MORE>.
# \c first empties the keyboard of anything the previous visit left unread.
ENTER_KEYS = "\\cYAB1\\r\\s\\sRR\\s"
# Refused: one key for the <MORE> under the closed-shops text. Let in after all: the
# first blank declines the shopping, the second answers what follows.
REPEAT_KEYS = "\\c\\s\\s"
DOS_VISIT_LIMIT = 20   # seconds a DOS visit may take on a loaded machine


def info_file(record, name, remote):
    lines = [str(record), "3", "0", "0", "60", name, "0", "0",
             "1" if remote else "0", "38400" if remote else "0", "0", "0", "0", "0"]
    return "".join(line + "\r\n" for line in lines)


def screen_text(raw):
    """The characters of a 4000-byte (character, attribute) screen dump."""
    chars = bytes(raw[0::2]).decode("cp437")
    return "\n".join(chars[i:i + 80].rstrip() for i in range(0, len(chars), 80))


class Round:
    """One day over one LORD directory: the records dealt out to the nodes."""

    def __init__(self, lord, views, scratch):
        self.lord, self.views, self.scratch = lord, views, scratch
        nodes = DOS_NODES + HOST_NODES
        self.records = {n: [r for r in range(n - 1, PLAYERS, nodes)] for n in range(1, nodes + 1)}
        self.entered = {}        # record -> visits that got into the square
        self.refused = set()     # records whose repeat visit was refused
        self.missing = []        # visits that stopped on a missing file
        self.errors = []
        self.host_visits = 0
        self.lock = threading.Lock()

    def view(self, node):
        return self.views[(node - 1) % len(self.views)]

    def got_in(self, record):
        with self.lock:
            self.entered[record] = self.entered.get(record, 0) + 1

    # ---- DOS nodes: one DOSBox each, one batch of visits ------------------------------
    def start_dos(self, node):
        d = os.path.join(self.scratch, "dos%d" % node)
        os.mkdir(d)
        for h in ("KEYSTUFF.COM", "SCRDUMP.COM"):
            shutil.copy(os.path.join(dr.dos_dir(), h), d)
        lines = ["@ECHO OFF"]
        visits = []
        mine = self.records[node]
        extra = max(0, DOS_VISITS - 2 * len(mine)) // max(1, len(mine))
        plan = []
        for i, r in enumerate(mine):
            plan += [(r, "enter"), (r, "repeat")]
            # Refusals spread over the run: each reads and writes the day's file too.
            plan += [(mine[(i + j) % (i + 1)], "repeat") for j in range(extra)]
        for r, kind in plan:
            k = len(visits) + 1
            visits.append((r, kind))
            with open(os.path.join(d, "I%d.TXT" % k), "w", newline="") as f:
                f.write(info_file(r, "Dos%dPlayer%d" % (node, r), remote=False))
            lines += ["COPY D:\\I%d.TXT C:\\INFO.%d >NUL" % (k, node),
                      "D:\\KEYSTUFF %s" % (ENTER_KEYS if kind == "enter" else REPEAT_KEYS),
                      "C:\\KORVELSQ %d" % node,
                      "IF ERRORLEVEL 1 CALL D:\\BAD.BAT %d" % k,
                      "D:\\SCRDUMP D:\\S%d.TXT" % k]
        with open(os.path.join(d, "RUN.BAT"), "w", newline="") as f:
            f.write("\r\n".join(lines + ["ECHO done >D:\\DONE.TXT", ""]))
        with open(os.path.join(d, "BAD.BAT"), "w", newline="") as f:
            f.write("@ECHO OFF\r\nECHO %1 >>D:\\BAD.TXT\r\n")
        conf = dr.write_conf(d)
        with open(conf) as f:
            text = f.read()
        text = text.replace('mount c "%s"\nc:\nCALL RUN.BAT' % d,
                            'mount c "%s"\nmount d "%s"\nc:\nCALL D:\\RUN.BAT' % (self.view(node), d))
        with open(conf, "w") as f:
            f.write(text)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        proc = subprocess.Popen(["dosbox", "-conf", conf, "-noconsole"], cwd=d, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return proc, d, visits

    def finish_dos(self, node, proc, d, visits):
        try:
            proc.communicate(timeout=60 + DOS_VISIT_LIMIT * len(visits) / 4)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            self.errors.append("DOS node %d did not finish its visits" % node)
        if not dr.find(d, "DONE.TXT"):
            self.errors.append("DOS node %d stopped before its last visit" % node)
        bad = dr.find(d, "BAD.TXT")
        if bad:
            self.errors.append("DOS node %d: visits %s ended with an exit code other than 0"
                               % (node, open(bad).read().split()))
        for k, (r, kind) in enumerate(visits, 1):
            text = "\n".join(dr.screen(d, "S%d.TXT" % k))
            if "does not exist" in text:
                self.missing.append("DOS node %d record %d: %s" % (node, r, text.strip()[-80:]))
            elif "come back tomorrow" in text:
                if kind == "enter":
                    self.errors.append("DOS node %d record %d refused on its first visit" % (node, r))
                else:
                    self.refused.add(r)
            elif "closing time" in text or "Y[N]" in text:
                self.got_in(r)
            elif text:
                self.errors.append("DOS node %d record %d (%s): screen %r" % (node, r, kind, text[-200:]))

    # ---- host nodes: a scripted caller on stdio ---------------------------------------
    def host_visit(self, node, record, kind, cwd):
        lordview = _View(cwd)
        with open(os.path.join(cwd, "info.%d" % node), "w", newline="") as f:
            f.write(info_file(record, "Host%dPlayer%d" % (node, record), remote=True))
        dump = os.path.join(self.scratch, "host%d.scr" % node)
        v = Visit(lordview, line="stdio", args=[str(node)],
                  settings_file=os.path.join(self.scratch, "host%d.pc" % node),
                  settings={"screen_dump": dump, "lock_log": os.path.join(self.scratch, "locks.log")})
        s = Script(v)
        try:
            self.walk(s, record, kind)
        except AssertionError:
            # A stop on a missing file is counted as such; anything else is an error.
            if v.proc.poll() is None:
                v.proc.kill()
            v.proc.wait()
            if not self.stopped_on_missing(dump, node, record):
                raise
            return
        code = s.finish(timeout=30)
        if not self.stopped_on_missing(dump, node, record) and code != 0:
            self.errors.append("host node %d record %d: exit code %d" % (node, record, code))

    def stopped_on_missing(self, dump, node, record):
        text = screen_text(open(dump, "rb").read()) if os.path.exists(dump) else ""
        if "does not exist" not in text:
            return False
        self.missing.append("host node %d record %d: %s" % (node, record, text.strip()[-80:]))
        return True

    def walk(self, s, record, kind):
        # The caller's terminal answers the kit's graphics query at once (with a reply
        # that is not RIP), so the visit need not wait out the query's timeout.
        self.fast_step(s, "", "\x1b[!")
        if kind == "enter":
            if self.fast_step(s, "0" * 14, ("do some shopping?", "come back tomorrow")) != "do some shopping?":
                raise AssertionError("refused on its first visit")
            for keys, expect in (("y", "Return to town"), ("a", "Return to the Square"),
                                 ("b", "would you like to donate?"), ("1\r", "Return to the Square"),
                                 ("r", "Return to town"), ("r", "closing time")):
                self.fast_step(s, keys, expect)
            self.got_in(record)
        else:
            seen = self.fast_step(s, "0" * 14, ("come back tomorrow", "do some shopping?"))
            if seen == "do some shopping?":
                self.got_in(record)
                s.visit.send("n")
            else:
                self.refused.add(record)

    @staticmethod
    def fast_step(s, keys, expect, timeout=30):
        """Types keys, answers each <MORE> at once, and returns as soon as the expected
        text (or one of several) has arrived; which one."""
        v = s.visit
        mark = len(v.caller.received)
        if keys:
            v.send(keys)
        wanted = (expect,) if isinstance(expect, str) else expect
        deadline = time.time() + timeout
        while time.time() < deadline:
            v.pump(0.005)
            s._answer_mores()
            for w in wanted:
                if w.encode("cp437") in v.caller.received[mark:]:
                    return w
            if v.proc.poll() is not None and not v.pump(0.01):
                raise AssertionError("the program ended before %r arrived: %r"
                                     % (wanted, plain(v.caller.received[mark:])[-300:]))
        raise AssertionError("timed out waiting for %r" % (wanted,))

    def run_host(self, node, dos_done):
        cwd = self.view(node)
        plan = [(r, kind) for r in self.records[node] for kind in ("enter", "repeat")]
        i = 0
        # Back to back until the DOS nodes are through: refusals after the node's own
        # list read and write the day's file under its lock as well.
        while i < len(plan) or not dos_done.is_set():
            r, kind = plan[i] if i < len(plan) else (self.records[node][i % len(self.records[node])], "repeat")
            i += 1
            with self.lock:
                self.host_visits += 1
            try:
                self.host_visit(node, r, kind, cwd)
            except Exception as e:  # reported by the main thread
                self.errors.append("host node %d record %d (%s): %s" % (node, r, kind, e))
                time.sleep(0.1)

    def run(self):
        procs = [(n,) + self.start_dos(n) for n in range(1, DOS_NODES + 1)]
        dos_done = threading.Event()
        hosts = [threading.Thread(target=self.run_host, args=(n, dos_done), daemon=True)
                 for n in range(DOS_NODES + 1, DOS_NODES + HOST_NODES + 1)]
        for t in hosts:
            t.start()
        for n, proc, d, visits in procs:
            self.finish_dos(n, proc, d, visits)
        dos_done.set()
        # Each host node goes through its own list after the DOS nodes are through, and
        # over a slow link that list outlasts any fixed wait; the files are looked at
        # only once every node has ended. Every step of a visit has its own time-out,
        # so the bound here is only against a harness that hangs.
        longest = max([len(self.records[n]) for n in range(DOS_NODES + 1, DOS_NODES + HOST_NODES + 1)] + [1])
        deadline = time.time() + 120 + 2 * longest * 60
        for t in hosts:
            t.join(max(0.0, deadline - time.time()))
            if t.is_alive():
                self.errors.append("a host node was still visiting when its time was up")
        return sum(len(v) for _, _, _, v in procs)


class _View:
    """The LORD directory as one node sees it (a Visit runs the program in .path)."""

    def __init__(self, path):
        self.path = path

    def file(self, name):
        return os.path.join(self.path, name)


def make_lord(day):
    lord = tempfile.mkdtemp(prefix="korvel-shared-")
    subprocess.run([tool("lordstub"), "make", lord, "--players", str(PLAYERS)],
                   check=True, stdout=subprocess.DEVNULL)
    os.remove(os.path.join(lord, "info.1"))
    for n in range(1, DOS_NODES + HOST_NODES + 1):
        with open(os.path.join(lord, "node%d.dat" % n), "w", newline="") as f:
            f.write("BBSTYPE LOCAL\r\nSTATUS ON\r\n")
    shutil.copy(dr.dos_program(), os.path.join(lord, "KORVELSQ.EXE"))
    if day != "first":
        # A day under way: today's stamp and a day file with no flags, in the names
        # DOS gives them; the next day: yesterday's stamp and every player's flag.
        t = time.localtime()
        with open(os.path.join(lord, "KORVELD.DAT"), "w", newline="") as f:
            f.write("%d\r\n" % (t.tm_year + t.tm_mon + t.tm_mday - (day == "next-day")))
        visited = ["--visited", ",".join(str(r) for r in range(PLAYERS))] if day == "next-day" else []
        subprocess.run([tool("lordstub"), "square", os.path.join(lord, "KORVELSQ.DAT"), "--make",
                        "--dir", "C:\\"] + visited, check=True, stdout=subprocess.DEVNULL)
    return lord


def verify(lord, before, rnd, label):
    lost_records = []
    after = open(dr.find(lord, "player.dat"), "rb").read()
    check(len(after) == len(before), "%s: player.dat keeps its %d bytes" % (label, len(before)))
    for r in range(PLAYERS):
        a, b = bytearray(before[r * RECORD:(r + 1) * RECORD]), bytearray(after[r * RECORD:(r + 1) * RECORD])
        ga, ea = struct.unpack_from("<i", a, GOLD)[0], struct.unpack_from("<i", a, EXPERIENCE)[0]
        gb, eb = struct.unpack_from("<i", b, GOLD)[0], struct.unpack_from("<i", b, EXPERIENCE)[0]
        if (gb, eb) != (ga - 1, ea + 1):
            lost_records.append("%d (gold %d -> %d, experience %d -> %d)" % (r, ga, gb, ea, eb))
        b[GOLD:GOLD + 4] = a[GOLD:GOLD + 4]
        b[EXPERIENCE:EXPERIENCE + 4] = a[EXPERIENCE:EXPERIENCE + 4]
        if a != b:
            lost_records.append("%d (bytes outside gold and experience changed)" % r)
    check(not lost_records, "%s: every record holds exactly its one donation (%d wrong: %s)"
          % (label, len(lost_records), ", ".join(lost_records[:8])))

    sq = dr.find(lord, "korvelsq.dat")
    square = open(sq, "rb").read() if sq else b""
    check(len(square) == SQUARE, "%s: korvelsq.dat holds %d bytes" % (label, len(square)))
    lost_flags = [r for r in range(PLAYERS) if len(square) < SQUARE or square[FLAGS + r] != 1]
    stray = [r for r in range(PLAYERS, 150) if len(square) == SQUARE and square[FLAGS + r] != 0]
    check(not stray, "%s: no flag raised for a record no one played (%s)" % (label, stray))
    check(not lost_flags, "%s: every day flag is raised (%d lost: %s)"
          % (label, len(lost_flags), lost_flags[:20]))
    if len(square) == SQUARE:
        d = square[1:1 + square[0]].decode("latin-1")
        check(d == "C:\\" or d.endswith(("/", "\\")), "%s: the LORD directory field is %r" % (label, d))

    twice = sorted(r for r, n in rnd.entered.items() if n > 1)
    never = sorted(set(range(PLAYERS)) - set(rnd.entered))
    check(not twice, "%s: no player got in twice (%d did: %s)" % (label, len(twice), twice[:20]))
    check(not never, "%s: every player got in once (%d did not: %s)" % (label, len(never), never[:20]))
    check(not rnd.missing, "%s: no visit stopped on a missing file (%d did: %s)"
          % (label, len(rnd.missing), rnd.missing[:4]))

    known = {"player.dat", "3rdparty.dat", "lognow.txt", "korvelsq.exe", "korveld.dat", "korvelsq.dat"}
    known |= {"node%d.dat" % n for n in range(1, DOS_NODES + HOST_NODES + 1)}
    known |= {"info.%d" % n for n in range(1, DOS_NODES + HOST_NODES + 1)}
    left = sorted(f for f in os.listdir(lord) if f.lower() not in known)
    errlog = dr.find(lord, "error.log")
    check(not left, "%s: no lock, pending file or other file left (%s)%s" % (
        label, left, (" error.log: %r" % open(errlog, "rb").read()[:200]) if errlog else ""))
    check(not rnd.errors, "%s: every visit ran as scripted (%d did not: %s)"
          % (label, len(rnd.errors), rnd.errors[:4]))
    made, broke = lock_log(os.path.join(rnd.scratch, "locks.log"))
    check(made or not rnd.host_visits, "%s: the host nodes logged the locks they took (%d)" % (label, made))
    check(not broke, "%s: no lock broken while its holder held it (%d of %d: %s)"
          % (label, len(broke), made, broke[:4]))
    return dict(records=len(lost_records), flags=len(lost_flags), twice=len(twice),
                missing=len(rnd.missing), left=len(left), locks=made, broken=len(broke))


def lock_log(path):
    """The host nodes' locks taken, and each removal of a lock by a node that had
    not made it (every node lives to its end here, so each one was held). The
    longest hold of each kind is printed: a visit holds player.dat's lock twice (its
    record read and written) and korvelsq.dat's two or three times (the new day's
    reset when the stamp it read first was not today's, the closed-shops read, the
    day flag's write), in that order; a hold is timed from the holder's mark made to
    its mark removed, the span over which other nodes age the lock."""
    made, broke, since = 0, [], {}
    holds = {}   # pid -> [(lock name, ms the holder's mark stood)] in the order taken
    if os.path.exists(path):
        for line in open(path):
            pid, what, where, us = line.split()
            parts = where.replace("\\", "/").split("/")
            lock = parts[-1].upper().endswith("DAX")
            # The holder's mark inside the lock: what other nodes age the lock by.
            name = (parts[-1] if lock else parts[-2]).upper()
            if what == "made":
                made += lock
                if not lock:
                    since[(pid, name)] = int(us)
            elif what == "removed" and not lock and (pid, name) in since:
                holds.setdefault(pid, []).append((name, (int(us) - since.pop((pid, name))) / 1000.0))
            elif what == "broke" and lock:
                broke.append("%s by %s" % (name, pid))
    kinds = {}
    for taken in holds.values():
        square = [ms for name, ms in taken if name.startswith("KORVELSQ")]
        player = [ms for name, ms in taken if not name.startswith("KORVELSQ")]
        names = (["new day"] if len(square) > 2 else []) + ["closed shops", "day flag"]
        for kind, ms in list(zip(names, square)) + list(zip(["record read", "record write"], player)):
            kinds.setdefault(kind, []).append(ms)
    longest = max((ms for v in kinds.values() for ms in v), default=0)
    print("locks: %d taken, longest mark %.0f ms; by kind (holds, longest, over 410 ms): %s"
          % (made, longest, "; ".join("%s %d, %.0f ms, %d" % (k, len(v), max(v), sum(ms > 410 for ms in v))
                                      for k, v in sorted(kinds.items()))))
    return made, broke


class Relay:
    """A TCP relay that holds every chunk delay_ms before passing it on, each way:
    the latency of a network between two machines, in user space. It runs as a
    process of its own: the nodes' directory is behind it, and a node started from
    this process could otherwise wait on it while holding the interpreter's lock."""

    def __init__(self, target_port, delay_ms):
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.abspath(__file__), "--relay",
                                      str(target_port), str(delay_ms)], stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()


def relay_main(target, delay_ms):
    delay = delay_ms / 1000.0
    sock = socket.socket()
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", 0))
    sock.listen(8)
    print(sock.getsockname()[1], flush=True)

    def read(src, q):
        while True:
            try:
                data = src.recv(65536)
            except OSError:
                data = b""
            q.put((time.monotonic() + delay, data))
            if not data:
                return

    def write(dst, q):
        while True:
            due, data = q.get()
            wait = due - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            try:
                if not data:
                    dst.shutdown(socket.SHUT_WR)
                    return
                dst.sendall(data)
            except OSError:
                return

    while True:
        a, _ = sock.accept()
        b = socket.create_connection(("127.0.0.1", target))
        for s in (a, b):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        for src, dst in ((a, b), (b, a)):
            q = queue.Queue()
            threading.Thread(target=read, args=(src, q), daemon=True).start()
            threading.Thread(target=write, args=(dst, q), daemon=True).start()


class Sshfs:
    """The directory behind two sshfs mounts over an sshd on loopback, with
    attribute and entry caches off, so the two act as two machines."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.sshd = None
        self.relays = []
        self.mounts = []

    def skip(self, why):
        self.stop()
        dr.skip("sshfs: " + why)

    def start(self, lord):
        if not os.path.exists("/dev/fuse"):
            self.skip("/dev/fuse is missing (no FUSE here)")
        for prog in ("sshfs", "ssh-keygen", "fusermount"):
            if not shutil.which(prog):
                self.skip("%s is not installed" % prog)
        sshd = shutil.which("sshd") or "/usr/sbin/sshd"
        if not os.path.exists(sshd):
            self.skip("sshd is not installed")
        k = os.path.join(self.scratch, "keys")
        os.mkdir(k, 0o700)
        for name in ("host", "user"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(k, name)],
                           check=True)
        shutil.copy(os.path.join(k, "user.pub"), os.path.join(k, "authorized_keys"))
        try:
            os.makedirs("/run/sshd", exist_ok=True)   # sshd's privilege separation directory
        except OSError as e:
            self.skip("no /run/sshd for sshd (%s)" % e)
        port = free_port()
        conf = os.path.join(k, "sshd_config")
        with open(conf, "w") as f:
            f.write("Port %d\nListenAddress 127.0.0.1\nHostKey %s\nAuthorizedKeysFile %s\n"
                    "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
                    "PermitRootLogin yes\nStrictModes no\nSubsystem sftp internal-sftp\n"
                    "PidFile none\nLogLevel ERROR\n" % (port, os.path.join(k, "host"),
                                                       os.path.join(k, "authorized_keys")))
        self.sshd = subprocess.Popen([sshd, "-D", "-e", "-f", conf], stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(k, "sshd.log"), "w"))
        views = []
        for i in (1, 2):
            m = os.path.join(self.scratch, "mount%d" % i)
            os.mkdir(m)
            via = port
            if DELAY_MS > 0:
                self.relays.append(Relay(port, DELAY_MS))
                via = self.relays[-1].port
            cmd = ["sshfs", "-p", str(via), "127.0.0.1:" + lord, m,
                   "-o", "IdentityFile=" + os.path.join(k, "user"),
                   "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                   "-o", "BatchMode=yes", "-o", "LogLevel=ERROR",
                   "-o", "cache=no", "-o", "attr_timeout=0", "-o", "entry_timeout=0",
                   "-o", "negative_timeout=0", "-o", "dir_cache=no"]
            for _ in range(50):
                r = subprocess.run(cmd, capture_output=True, text=True)
                if r.returncode == 0:
                    break
                if self.sshd.poll() is not None:
                    self.skip("sshd would not start: %s" % open(os.path.join(k, "sshd.log")).read()[-300:])
                time.sleep(0.1)
            if r.returncode != 0:
                self.skip("mount refused: %s" % r.stderr.strip()[-300:])
            self.mounts.append(m)
            views.append(m)
        return views

    def stop(self):
        for m in self.mounts:
            subprocess.run(["fusermount", "-u", "-z", m], capture_output=True)
        self.mounts = []
        for r in self.relays:
            r.close()
        self.relays = []
        if self.sshd and self.sshd.poll() is None:
            self.sshd.terminate()
            self.sshd.wait()


def main():
    dr.require()
    dr.lordstub()
    start = time.time()
    totals = dict(records=0, flags=0, twice=0, missing=0, left=0, locks=0, broken=0)
    rounds = visits = 0
    while True:
        day = DAYS[rounds % len(DAYS)]
        scratch = tempfile.mkdtemp(prefix="korvel-shared-nodes-")
        lord = make_lord(day)
        net = Sshfs(scratch) if MOUNTS == "sshfs" else None
        try:
            views = net.start(lord) if net else [lord]
            before = open(os.path.join(lord, "player.dat"), "rb").read()
            rnd = Round(lord, views, scratch)
            t0 = time.time()
            visits_here = rnd.run()
            took = time.time() - t0
            if net:
                net.stop()
            rounds += 1
            label = "round %d (%s, %s%s)" % (rounds, DAY_LABELS[day], MOUNTS,
                                             ", %g ms each way" % DELAY_MS if DELAY_MS > 0 else "")
            found = verify(lord, before, rnd, label)
            print("%s: %d DOSBox + %d host nodes, %d DOS and %d host visits in %.1f s; lost record "
                  "changes %d, lost day flags %d, second entries %d, missing-file stops %d, leftover files %d; "
                  "host locks taken %d, broken while held %d"
                  % (label, DOS_NODES, HOST_NODES, visits_here, rnd.host_visits, took, found["records"], found["flags"],
                     found["twice"], found["missing"], found["left"], found["locks"], found["broken"]))
            visits += visits_here
            for k in totals:
                totals[k] += found[k]
        finally:
            if net:
                net.stop()
            shutil.rmtree(scratch, ignore_errors=True)
            shutil.rmtree(lord, ignore_errors=True)
        if SECONDS > 0 and time.time() - start >= SECONDS:
            break
        if SECONDS <= 0 and rounds >= ROUNDS:
            break
    print("shared nodes: %d rounds, %.0f s; totals: %s" % (rounds, time.time() - start, totals))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    if sys.argv[1:2] == ["--relay"]:
        relay_main(int(sys.argv[2]), float(sys.argv[3]))
    else:
        main()
