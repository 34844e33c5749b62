#!/usr/bin/python3
"""Power cuts and kills at every step of a run: a visit that starts a new day, a CONFIG
install and a CONFIG uninstall are each run once with a recorder of file changes
preloaded (tests/preload/DiskLog.cpp); from that record, tests/e2e/lib/powercut.py
rebuilds the directory a cut before each of the run's changes would leave, losing
what was not committed (see its models). Every such directory must hold whole files:
each player.dat record the old one or the visit's, korvelsq.dat of 406 bytes naming
the LORD directory, korveld.dat one stamp (yesterday's or today's), 3RDPARTY.DAT
with every entry it had, lognow.txt and error.log without zero bytes; and the next
run must come out right from it: the next visit is let in and finds the day reset
(no flag of yesterday left), a day flag on the disk only beside the visit's record,
the next CONFIG leaves the list as installed or uninstalled with every other entry.

The cuts fall during the player's save, right after the visit's end, during the new
day's reset, during CONFIG's install and uninstall and while each lock is held,
since every change of each run is a cut point. POWER_CUT_TABLE=long (make soak) also
cuts the journal part-way at every change between the last commit and the cut, and
adds visits on the same day, without korveld.dat and without korvelsq.dat."""
import concurrent.futures
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import powercut  # noqa: E402
from caller import LordDir, Visit, Script, plain, tool  # noqa: E402
from checks import check, failures  # noqa: E402
import lord as layouts  # noqa: E402

LONG = os.environ.get("POWER_CUT_TABLE") == "long"
# The recorder is preloaded, so the program is the build linked against the shared C library.
PROGRAM = "korvelsq-dynamic"
RECORD, SQUARE, FLAGS = layouts.player_record_size(), layouts.square_size(), layouts.flags_offset()
VISITOR, YESTERDAY, OTHER_YESTERDAY = 3, 5, 6     # today's visitor; yesterday's two
PLAYERS = 10
GOLD = layouts.layout()["player.dat"]["Gold"][0]
ENTRY_NEWS = (b"`2  The Shops in `@Korvel Square `2had their grand opening today!\r\n"
              b"`.                                `2-`0=`2-`0=`2-`0=`2-\r\n")
WORKERS = max(2, min(8, (os.cpu_count() or 2) // 2))


def today_stamp(adjust=0):
    t = time.localtime()
    return str(t.tm_year + t.tm_mon + t.tm_mday + adjust)


def dos_path(path):
    return "C:" + path.replace("/", "\\")


# ---- runs ------------------------------------------------------------------------------------

def info(lord, record):
    lord.write("info.1", "".join(l + "\r\n" for l in
                                 [str(record), "3", "0", "0", "60", "Cutter", "0", "0", "1", "38400", "0"]))


def visit(lord, record, scratch, env=None, donate=False):
    """One visit on stdio; "entered" or "closed" (already visited today)."""
    info(lord, record)
    v = Visit(lord, line="stdio", settings_file=os.path.join(scratch, "visit.pc"), env=env, program=PROGRAM)
    s = Script(v)
    deadline = time.time() + 20
    while not any(t in plain(v.caller.received) for t in ("shopping?", "come back tomorrow")):
        if time.time() > deadline or v.proc.poll() is not None:
            raise AssertionError("neither the square nor the closed shops:\n" + plain(v.caller.received))
        v.pump(0.02)
    if "come back tomorrow" in plain(v.caller.received):
        how = "closed"
    else:
        how = "entered"
        s.step("y", "Return to town")
        if donate:
            s.step("a", "Return to the Square")
            s.step("b", "would you like to donate?")
            s.step("1\r", "Return to the Square")
            s.step("r", "Return to town")
        s.step("r", "closing time")
    code = s.finish(timeout=30)
    if code != 0:
        raise AssertionError("the visit ended with exit code %d" % code)
    return how


def read_screen(dump):
    try:
        with open(dump, "rb") as f:
            d = f.read()
    except OSError:
        return ""
    if len(d) != 4000:
        return ""
    return "\n".join(bytes(d[(y * 80 + x) * 2] for x in range(80)).decode("cp437") for y in range(25))


PROMPT, MORE, MENU, GONE = "Please enter the path", "<MORE>", "(U)ninstall", "Uninstalled!"


def install_steps(path):
    """CONFIG's answers for installing: state -> [(what the screen shows, keys, next state)]."""
    return {"start": [(PROMPT, path + b"\r", "asked"), (MORE, b" ", "done"), (MENU, b"q", "done")],
            "asked": [(MORE, b" ", "done"), (MENU, b"q", "done")]}


def uninstall_steps(path):
    """CONFIG's answers for uninstalling: Uninstall, then Quit at the menu that comes back.
    A list without the entry gets it installed instead ("installed" is the last state)."""
    return {"start": [(PROMPT, path + b"\r", "asked"), (MENU, b"u", "removing"), (MORE, b" ", "installed")],
            "asked": [(MENU, b"u", "removing"), (MORE, b" ", "installed")],
            "removing": [(GONE + MORE, b" ", "removed")],
            "removed": [("!" + MENU, b"q", "done")]}


def shows(screen, what):
    if what.startswith("!"):           # the menu drawn anew: no "Uninstalled!" left on it
        return what[1:] in screen and GONE not in screen
    if what == GONE + MORE:
        return GONE in screen and MORE in screen
    return what in screen


def config(lord_path, scratch, steps, env=None):
    """A CONFIG run at a terminal, answered by steps; the last state reached."""
    dump = os.path.join(scratch, "screen.bin")
    if os.path.exists(dump):
        os.remove(dump)
    conf = os.path.join(scratch, "config.pc")
    with open(conf, "w") as f:
        f.write("screen = tty\nscreen_dump = %s\n" % dump)
    master, slave = pty.openpty()
    e = dict(os.environ, TERM="xterm", KORVELSQ_PC=conf)
    e.update(env or {})
    proc = subprocess.Popen([tool(PROGRAM), "CONFIG"], cwd=lord_path, env=e, stdin=slave, stdout=slave,
                            stderr=slave, start_new_session=True)
    os.close(slave)
    state = "start"
    deadline = time.time() + 30
    try:
        while proc.poll() is None and time.time() < deadline:
            r, _, _ = select.select([master], [], [], 0.05)
            if r:
                try:
                    os.read(master, 65536)
                except OSError:
                    pass
            screen = read_screen(dump)
            for what, keys, after in steps.get(state, []):
                if shows(screen, what):
                    os.write(master, keys)
                    state = after
                    break
        if proc.poll() is None:
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            raise AssertionError("CONFIG did not end (at %s); screen:\n%s" % (state, read_screen(dump)))
    finally:
        os.close(master)
    if proc.returncode != 0:
        raise AssertionError("CONFIG ended with exit code %d" % proc.returncode)
    return state


def recorded(lord_path, scratch, run):
    """Runs run(env) with the recorder preloaded; the record of its changes."""
    log = os.path.join(scratch, "changes.log")
    if os.path.exists(log):
        os.remove(log)
    start = powercut.snapshot(lord_path)
    run({"LD_PRELOAD": tool("libdisklog.so"), "DISKLOG_DIR": lord_path, "DISKLOG_FILE": log})
    rec = powercut.Record(start, log)
    # The recorder saw every change: the record replayed whole is the directory itself.
    check(rec.state(len(rec), powercut.KILL) == powercut.snapshot(lord_path),
          "the record of %d changes, replayed, gives the directory as the run left it" % len(rec))
    return rec


def states(rec):
    """Every distinct directory a cut can leave: state -> the cuts that give it."""
    found = {}
    for cut in range(len(rec) + 1):
        flying = rec.in_flight(cut)
        models = [(powercut.KILL, None), (powercut.NAMES_KEPT, None), (powercut.LAST_COMMIT, None)]
        if LONG:
            models += [("metadata", k) for k in rec.metadata_points(cut)]
        for model, k in models:
            st = rec.state(cut, model, k)
            key = tuple(sorted((n, b) for n, b in st.items()))
            cuts, inflight = found.setdefault(key, ([], set()))
            cuts.append("%s before change %d%s" % (model, cut, " (K=%d)" % k if k else ""))
            if model != powercut.KILL:
                inflight |= flying
    return found


def no_zero_runs(state, name, start, inflight):
    """False when name's bytes after what it held at the start hold a zero byte, unless
    the cut came while lines added to it were still on their way to the disk."""
    body = powercut.lookup(state, name)
    if body is None or any(n.lower() == name for n in inflight):
        return True
    old = powercut.lookup(start, name) or b""
    return b"\0" not in body[len(old):] and body.startswith(old[:len(body)])


def check_states(title, rec, origin, whole, next_run):
    """whole(state, in_flight) -> list of faults; next_run(dir, state) -> list of
    faults. origin: where the run was recorded; each directory is rebuilt in a
    directory of its own whose name has the same length, the mentions of the
    recorded one (korvelsq.dat's LORD directory, the list's entry) made to name it."""
    found = states(rec)
    problems = []

    def one(item):
        key, (cuts, inflight) = item
        st = dict(key)
        faults = whole(st, inflight)
        if not faults:
            d = tempfile.mkdtemp(prefix="korvel-lord-")
            try:
                assert len(d) == len(origin), "%s and %s differ in length" % (d, origin)
                powercut.restore(d, st, dos_path(origin).encode(), dos_path(d).encode())
                faults = next_run(d, st)
            except AssertionError as e:
                faults = ["the next run: %s" % " ".join(str(e).split())]
            finally:
                shutil.rmtree(d, ignore_errors=True)
        return cuts, faults

    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        for cuts, faults in pool.map(one, found.items()):
            if faults:
                problems.append("%s: %s" % (cuts[0] + (" and %d more" % (len(cuts) - 1) if len(cuts) > 1 else ""),
                                            "; ".join(faults)))
    for p in problems[:20]:
        print("  " + p.splitlines()[0])
    check(not problems, "%s: %d changes, %d distinct directories after a cut, all whole and the next run right"
          " (%d not)" % (title, len(rec), len(found), len(problems)))


# ---- the visit that starts a new day ------------------------------------------------------

def square_file(state):
    return powercut.lookup(state, "korvelsq.dat")


# The visits: what korveld.dat holds at the start (a day before today's, today's, or no
# file) and whether korvelsq.dat is there (holding YESTERDAY's and OTHER_YESTERDAY's
# flags, set on the day korveld.dat names). make check runs the first; the long table all.
VISITS = [
    ("a visit that starts a new day", "yesterday", True),
    ("a visit on the same day", "today", True),
    ("a visit with no korveld.dat", None, True),
    ("a visit with no korvelsq.dat", "today", False),
]


def visit_scenario(scratch, title, day_at_start, square_at_start):
    new_day = day_at_start != "today"
    lord = LordDir(players=PLAYERS, record=VISITOR, node=1)
    try:
        if square_at_start:
            subprocess.run([tool("lordstub"), "square", lord.file("korvelsq.dat"), "--make", "--dir",
                            dos_path(lord.path), "--visited", "%d,%d" % (YESTERDAY, OTHER_YESTERDAY)],
                           check=True, stdout=subprocess.DEVNULL)
        if day_at_start:
            lord.write("korveld.dat", today_stamp(-1 if day_at_start == "yesterday" else 0) + "\r\n")
        info(lord, VISITOR)
        start = powercut.snapshot(lord.path)
        rec = recorded(lord.path, scratch, lambda env: visit(lord, VISITOR, scratch, env, donate=True))
        final = powercut.snapshot(lord.path)
    finally:
        lord.cleanup()
    origin = lord.path
    old_players, new_players = powercut.lookup(start, "player.dat"), powercut.lookup(final, "player.dat")
    old_rec = old_players[VISITOR * RECORD:(VISITOR + 1) * RECORD]
    new_rec = new_players[VISITOR * RECORD:(VISITOR + 1) * RECORD]
    check(struct.unpack_from("<i", new_rec, GOLD)[0] == struct.unpack_from("<i", old_rec, GOLD)[0] - 1,
          "%s: the recorded visit donated one gold" % title)
    # The stamps a cut may leave; a stamp made for a missing file is yesterday's sum.
    stamps = (today_stamp(-1), today_stamp())

    def whole(st, inflight):
        faults = []
        players = powercut.lookup(st, "player.dat")
        if players is None or len(players) != len(old_players):
            faults.append("player.dat of %s bytes" % (len(players) if players is not None else "no"))
        else:
            for r in range(PLAYERS):
                got = players[r * RECORD:(r + 1) * RECORD]
                if got != old_players[r * RECORD:(r + 1) * RECORD] and not (r == VISITOR and got == new_rec):
                    faults.append("player.dat record %d is neither the old one nor the visit's" % r)
        sq = square_file(st)
        if (sq is not None or square_at_start) and (sq is None or len(sq) != SQUARE or sq[0] == 0):
            faults.append("korvelsq.dat %s" % ("missing" if sq is None else "of %d bytes, directory length %d"
                                                % (len(sq), sq[0] if sq else 0)))
        day = powercut.lookup(st, "korveld.dat")
        m = re.fullmatch(rb"(\d+)\r\n", day or b"")
        if (day is not None or day_at_start) and (not m or m.group(1).decode() not in stamps):
            faults.append("korveld.dat holds %r" % day)
        for name in ("error.log", "lognow.txt"):
            if not no_zero_runs(st, name, start, inflight):
                faults.append("%s holds zero bytes" % name)
        return faults

    def next_run(d, st):
        lord = LordDir.__new__(LordDir)
        lord.path, lord.node, lord.keep = d, 1, True
        s = tempfile.mkdtemp(prefix="korvel-cut-run-")
        try:
            how = visit(lord, YESTERDAY, s)
        finally:
            shutil.rmtree(s, ignore_errors=True)
        faults = []
        # Record YESTERDAY's flag was set on the day korveld.dat named at the start.
        kept_out = square_at_start and not new_day
        if (how == "closed") != kept_out:
            faults.append("record %d was %s" % (YESTERDAY, "let in: today's flag was lost" if kept_out
                                                 else "kept out: the day was not reset"))
        after = powercut.snapshot(d)
        sq = square_file(after)
        day = powercut.lookup(after, "korveld.dat")
        players = powercut.lookup(after, "player.dat")
        if day != (today_stamp() + "\r\n").encode():
            faults.append("korveld.dat holds %r after the next visit" % day)
        if sq is None or len(sq) != SQUARE:
            return faults + ["korvelsq.dat of %s bytes after the next visit" % (len(sq) if sq else "no")]
        flags = sq[FLAGS:FLAGS + PLAYERS]
        if flags[YESTERDAY] != 1:
            faults.append("the next visitor's flag is %d" % flags[YESTERDAY])
        if flags[OTHER_YESTERDAY] != (1 if kept_out else 0):
            faults.append("record %d's flag is %d" % (OTHER_YESTERDAY, flags[OTHER_YESTERDAY]))
        if flags[VISITOR] == 1 and players[VISITOR * RECORD:(VISITOR + 1) * RECORD] != new_rec:
            faults.append("record %d's day flag is set but player.dat lost the visit" % VISITOR)
        # No lock, no pending file and none of a new day's prepared files (KORVELSQ.P01,
        # KORVELD.P01) of this node: a cut that left them before the new stamp leaves
        # yesterday's, and the next visit's reset makes and renames them afresh.
        left = [n for n in after if re.search(r"\.(DAX|[NP][0-9A-F]{2})$", n, re.I)]
        if left:
            faults.append("left behind: %s" % ", ".join(sorted(left)))
        return faults

    check_states(title, rec, origin, whole, next_run)


# ---- CONFIG: install and uninstall -----------------------------------------------------------

def config_scenarios(scratch):
    lord = LordDir(players=3, record=0, node=1, extra=["--igms", "3"])
    path = dos_path(lord.path).encode("cp437")
    try:
        start = powercut.snapshot(lord.path)
        rec = recorded(lord.path, scratch, lambda env: config(lord.path, scratch, install_steps(path), env))
        installed = powercut.snapshot(lord.path)
        rec_un = recorded(lord.path, scratch, lambda env: config(lord.path, scratch, uninstall_steps(path), env))
        removed = powercut.snapshot(lord.path)
    finally:
        lord.cleanup()
    old_list = powercut.lookup(start, "3rdparty.dat")

    def entry_of(p):
        return p + b"\\KORVELSQ *\r\n`@Korvel Square\r\n"

    entry = entry_of(path)
    check(powercut.lookup(installed, "3rdparty.dat") == old_list + entry
          and powercut.lookup(removed, "3rdparty.dat") == old_list,
          "the recorded CONFIG runs installed and uninstalled the entry")
    old_news = powercut.lookup(start, "lognow.txt")

    def whole(st, inflight):
        faults = []
        got = powercut.lookup(st, "3rdparty.dat")
        if got not in (old_list, old_list + entry):
            faults.append("3RDPARTY.DAT holds %s" % ("nothing" if got is None else "%d bytes, neither the old"
                                                     " nor the new list" % len(got)))
        news = powercut.lookup(st, "lognow.txt") or b""
        added = news[len(old_news):]
        if "lognow.txt" in {n.lower() for n in inflight}:
            added = added.rstrip(b"\0")   # lines still on their way when the power went
        if not (news.startswith(old_news) and ENTRY_NEWS.startswith(added)):
            faults.append("lognow.txt is neither the old news nor the old news and the opening")
        sq = square_file(st)
        if sq is not None and (len(sq) != SQUARE or sq[1:1 + sq[0]] != path + b"\\"):
            faults.append("korvelsq.dat of %d bytes not naming the LORD directory" % len(sq))
        return faults

    def next_config(install):
        def run(d, st):
            here = dos_path(d).encode("cp437")
            s = tempfile.mkdtemp(prefix="korvel-cut-run-")
            try:
                if install:
                    config(d, s, install_steps(here))
                elif config(d, s, uninstall_steps(here)) == "installed":
                    config(d, s, uninstall_steps(here))   # the entry was gone already: out again
            finally:
                shutil.rmtree(s, ignore_errors=True)
            got = powercut.lookup(powercut.snapshot(d), "3rdparty.dat") or b""
            # An entry made by this run names this directory; the cut one's, the recorded one's.
            got = got.replace(entry_of(here), entry)
            want = old_list + entry if install else old_list
            return [] if got == want else ["the next CONFIG left a list of %d bytes, not %d" % (len(got), len(want))]
        return run

    check_states("CONFIG install", rec, lord.path, whole, next_config(True))
    check_states("CONFIG uninstall", rec_un, lord.path, whole, next_config(False))


def main():
    if not os.path.exists(tool("libdisklog.so")):
        print("no %s (make host)" % tool("libdisklog.so"))
        return 77
    scratch = tempfile.mkdtemp(prefix="korvel-power-")
    try:
        t0 = time.time()
        for title, day, square in VISITS if LONG else VISITS[:1]:
            visit_scenario(scratch, title, day, square)
        config_scenarios(scratch)
        print("power cuts: %.0f s%s" % (time.time() - t0, ", the long table" if LONG else ""))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
