#!/usr/bin/env python3
"""Sixteen nodes at once over one LORD directory: each node makes short visits with a
scripted caller on its own line for a minute, each visit as a player of its own.
Afterwards every record holds exactly its own visits' changes, every day flag is in
korvelsq.dat, no lock file is left, and no node waited on a lock past the protocol."""
import os
import struct
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "lib"))
from caller import LordDir, Visit, Script  # noqa: E402
import lord as layouts  # noqa: E402

NODES = int(os.environ.get("MANY_NODES", "16"))
SECONDS = float(os.environ.get("MANY_NODES_SECONDS", "60"))
PLAYERS = 150
RECORD = layouts.player_record_size()
SQUARE, FLAGS = layouts.square_size(), layouts.flags_offset()
GOLD, EXPERIENCE = 109, 158
LOCK_LIMIT_MS = 450          # a lock older than this is broken by the waiting node
SCHEDULING_SLACK_MS = 250    # 16 processes on a small machine


def info_file(record, name):
    lines = [str(record), "3", "0", "0", "60", name, "0", "0", "1", "38400", "0", "0", "0", "0"]
    return "".join(l + "\r\n" for l in lines)


class Node(threading.Thread):
    def __init__(self, lord, node, scratch):
        super().__init__(daemon=True)
        self.lord, self.node = lord, node
        self.records = [r for r in range(node - 1, PLAYERS, NODES)]
        self.entered = []       # records whose visit donated
        self.repeats = 0        # visits stopped as "already visited"
        self.errors = []
        self.settings = os.path.join(scratch, "node%d.pc" % node)
        self.locks = os.path.join(scratch, "locks.txt")

    def visit(self, record):
        self.lord.write("info.%d" % self.node, info_file(record, "Node%dPlayer%d" % (self.node, record)))
        v = Visit(self.lord, line="stdio", args=[str(self.node)], settings_file=self.settings,
                  settings={"lock_stats": self.locks})
        s = Script(v)
        first = record not in self.entered
        if first:
            s.step("", "do some shopping?")
            s.step("y", "Return to town")
            s.step("a", "Return to the Square")
            s.step("b", "would you like to donate?")
            s.step("1\r", "Return to the Square")
            s.step("r", "Return to town")
            s.step("r", "closing time")
            self.entered.append(record)
        else:
            s.step("", "come back tomorrow")
        code = s.finish(timeout=30)
        if code != 0:
            raise AssertionError("node %d record %d: exit code %d" % (self.node, record, code))
        if not first:
            self.repeats += 1

    def run(self):
        deadline = time.time() + SECONDS
        i = 0
        try:
            while time.time() < deadline:
                self.visit(self.records[i % len(self.records)])
                i += 1
        except Exception as e:  # reported by the main thread
            self.errors.append("node %d: %s" % (self.node, e))


def main():
    scratch = tempfile.mkdtemp(prefix="korvel-nodes-")
    lord = LordDir(players=PLAYERS, record=0, node=1)
    # The settings file must not come from the LORD directory: each node has its own.
    before = lord.read("player.dat")
    try:
        nodes = [Node(lord, n, scratch) for n in range(1, NODES + 1)]
        for n in range(1, NODES + 1):
            lord.write("node%d.dat" % n, "BBSTYPE LOCAL\r\nSTATUS ON\r\n")
        for t in nodes:
            t.start()
        for t in nodes:
            t.join(SECONDS + 120)
        errors = [e for t in nodes for e in t.errors]
        assert not errors, "\n".join(errors)

        after = lord.read("player.dat")
        assert len(after) == len(before) == PLAYERS * RECORD
        entered = sorted(r for t in nodes for r in t.entered)
        assert len(entered) == len(set(entered))
        for r in range(PLAYERS):
            a, b = bytearray(before[r * RECORD:(r + 1) * RECORD]), bytearray(after[r * RECORD:(r + 1) * RECORD])
            if r in entered:
                gold_b, exp_b = struct.unpack_from("<i", a, GOLD)[0], struct.unpack_from("<i", a, EXPERIENCE)[0]
                assert struct.unpack_from("<i", b, GOLD)[0] == gold_b - 1, "record %d gold" % r
                assert struct.unpack_from("<i", b, EXPERIENCE)[0] == exp_b + 1, "record %d experience" % r
                for off in list(range(GOLD, GOLD + 4)) + list(range(EXPERIENCE, EXPERIENCE + 4)):
                    a[off] = b[off]
            assert a == b, "record %d: bytes outside the visit's fields changed" % r

        square = lord.read("korvelsq.dat")
        assert len(square) == SQUARE, "korvelsq.dat holds %d bytes" % len(square)
        flags = square[FLAGS:SQUARE]
        for r in range(PLAYERS):
            assert flags[r] == (1 if r in entered else 0), "day flag of record %d is %d" % (r, flags[r])

        left = [f for f in os.listdir(lord.path) if f.lower().endswith(("dax", ".new", ".tmp"))]
        assert not left, "left behind: %s" % left

        waits = []
        with open(os.path.join(scratch, "locks.txt")) as f:
            for line in f:
                pid, longest, taken = line.split()
                waits.append((int(longest), int(taken)))
        runs = len(waits)
        longest = max(w for w, _ in waits)
        taken = sum(t for _, t in waits)
        repeats = sum(t.repeats for t in nodes)
        print("many nodes: %d nodes, %d runs (%d visits into the square, %d already-visited stops), "
              "%d locks taken, longest lock wait %d ms" % (NODES, runs, len(entered), repeats, taken, longest))
        assert longest <= LOCK_LIMIT_MS + SCHEDULING_SLACK_MS, "a node waited %d ms for a lock" % longest
    finally:
        lord.cleanup()


if __name__ == "__main__":
    main()
