#!/usr/bin/env python3
"""A scripted visit cut at a random moment: the caller hangs up, or the program gets
SIGHUP, SIGTERM or SIGKILL. After a hang-up or a signal the record holds every change
made before the cut; after SIGKILL no file is torn; the next run starts cleanly.

CUT_POINTS (default 24) sets how many cuts are made; the soak runs 200 and more."""
import os
import random
import signal
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
from caller import LordDir, Visit, Script, plain  # noqa: E402
import lord as layouts  # noqa: E402

CUTS = int(os.environ.get("CUT_POINTS", "24"))
SEED = int(os.environ.get("CUT_SEED", str(int(time.time()))))
RECORD = layouts.player_record_size()
FIELDS = {"HitPoints": (72, "<h"), "Gold": (109, "<i"), "Defense": (117, "<h"), "Experience": (158, "<i")}
PLAYERS = 40

# The visit: keys, the text that shows the step was carried out, and its change. A
# change counts as made once the text after it has arrived; while a step's text is
# still on its way, the record may or may not hold that step's change.
STEPS = [
    ("", "do some shopping?", {}),
    ("y", "Return to town", {}),
    ("a", "Return to the Square", {}),
    ("a", "Bless you and may GOD", {}),
    ("", "Return to the Square", {"HitPoints": 100}),   # given after the last pause
    ("d", "Return to the Square", {"Experience": 100}),
    ("c", "our mass is concluded", {}),
    ("", "Return to the Square", {"Defense": 1}),
    ("b", "would you like to donate?", {}),
    ("5\r", "Return to the Square", {"Gold": -5, "Experience": 5}),
    ("b", "would you like to donate?", {}),
    ("7\r", "Return to the Square", {"Gold": -7, "Experience": 7}),
    ("r", "Return to town", {}),
    ("r", "closing time", {}),
]


def fields(record_bytes):
    return {k: struct.unpack_from(fmt, record_bytes, off)[0] for k, (off, fmt) in FIELDS.items()}


def apply(state, change):
    s = dict(state)
    for k, d in change.items():
        s[k] += d
    return s


def cut_visit(lord, record, how, at):
    lord.write("info.1", "".join(l + "\r\n" for l in
                                 [str(record), "3", "0", "0", "60", "Cutter", "0", "0", "1", "38400", "0"]))
    before_all = lord.read("player.dat")
    start = fields(before_all[record * RECORD:(record + 1) * RECORD])
    visit = Visit(lord, line="stdio", args=["1"])
    script = Script(visit)
    done = dict(start)      # changes whose confirmation arrived
    in_flight = None        # the change of the step whose keys went out
    cut = threading.Event()

    def do_cut():
        time.sleep(at)
        cut.set()
        if how == "hangup":
            try:
                visit.hang_up()
            except OSError:
                pass
        elif visit.proc.poll() is None:
            visit.proc.send_signal({"sighup": signal.SIGHUP, "sigterm": signal.SIGTERM,
                                    "sigkill": signal.SIGKILL}[how])

    t = threading.Thread(target=do_cut, daemon=True)
    t.start()
    try:
        for keys, expect, change in STEPS:
            if cut.is_set():
                break
            in_flight = change
            script.step(keys, expect, timeout=10)
            done = apply(done, change)
            in_flight = None
    except (AssertionError, OSError, ValueError):
        pass
    t.join()
    end = time.time()
    code = script.finish(timeout=10) if how != "hangup" else visit.finish(timeout=10)
    took = time.time() - end
    after_all = lord.read("player.dat")
    assert len(after_all) == len(before_all), "player.dat changed its length"
    for r in range(PLAYERS):
        if r != record:
            assert after_all[r * RECORD:(r + 1) * RECORD] == before_all[r * RECORD:(r + 1) * RECORD], \
                "record %d changed" % r
    got = fields(after_all[record * RECORD:(record + 1) * RECORD])
    allowed = [done] + ([apply(done, in_flight)] if in_flight else [])
    if how == "sigkill":
        allowed.append(start)   # killed before the exit step: nothing written
        assert code == -signal.SIGKILL or code == 0, "exit code %d" % code
    else:
        assert code == 0, "%s: exit code %d" % (how, code)
        assert took < 5, "%s: the program took %.1f s to end" % (how, took)
    assert got in allowed, "%s at %.2fs: record %s, expected one of %s" % (how, at, got, allowed)
    square = lord.file("korvelsq.dat")
    if os.path.exists(square):
        assert os.path.getsize(square) == layouts.square_size(), "korvelsq.dat torn: %d bytes" % os.path.getsize(square)


def next_run_starts(lord, record):
    """A fresh run after the cut reaches its first question without waiting on a lock
    past the protocol's 450 ms (plus start-up)."""
    lord.write("info.1", "".join(l + "\r\n" for l in
                                 [str(record), "3", "0", "0", "60", "Next", "0", "0", "1", "38400", "0"]))
    start = time.time()
    visit = Visit(lord, line="stdio", args=["1"])
    s = Script(visit)
    s.step("", "do some shopping?", timeout=10)
    took = time.time() - start
    s.step("n", "walk back to town")
    assert s.finish() == 0
    assert took < 3.0, "the next run needed %.2f s to start" % took
    return took


def new_day(lord):
    """Forget the day stamp, so the next run starts a new day and clears the flags."""
    try:
        os.remove(lord.file("korveld.dat"))
    except FileNotFoundError:
        pass


def main():
    rng = random.Random(SEED)
    lord = LordDir(players=PLAYERS, record=0, node=1, extra=["--gold", "100000"])
    kinds = ["hangup", "sighup", "sigterm", "sigkill"]
    counts = {k: 0 for k in kinds}
    slowest = 0.0
    try:
        for i in range(CUTS):
            how = kinds[i % 4]
            record = i % (PLAYERS - 1)
            if record == 0 and i:
                # every record has had its one visit today: start a new day
                new_day(lord)
            at = rng.uniform(0.0, 2.5)
            try:
                cut_visit(lord, record, how, at)
            except AssertionError as e:
                raise AssertionError("cut %d (%s at %.2fs, seed %d): %s" % (i, how, at, SEED, e))
            counts[how] += 1
            if how == "sigkill":
                slowest = max(slowest, next_run_starts(lord, PLAYERS - 1))
                new_day(lord)   # let the last record visit again next time
        left = [f for f in os.listdir(lord.path) if f.lower().endswith("dax")]
        print("cut points: %s (seed %d); slowest start after SIGKILL %.2f s; locks left %s"
              % (counts, SEED, slowest, left or "none"))
    finally:
        lord.cleanup()


if __name__ == "__main__":
    main()
