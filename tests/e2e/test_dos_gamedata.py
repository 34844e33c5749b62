#!/usr/bin/python3
"""The DOS program's data files in DOSBox: a prayer reaches player.dat and only the
player's record changes; korveld.dat and korvelsq.dat are replaced on real DOS
(where rename does not replace) without leftovers; a stale PLAYER.DAX is broken; a
complete replacement left over from an interrupted run is taken at the next start."""
import datetime
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import dosbox_run as dr  # noqa: E402
from checks import check, failures  # noqa: E402
from lord import make_lord  # noqa: E402


def stub(*args):
    return subprocess.run([dr.lordstub(), *args], capture_output=True, text=True)


def leftovers(d):
    """Locks, pending files (.Nnn) and a new day's prepared files (.Pnn) left in d."""
    return sorted(n for n in os.listdir(d) if n.upper().endswith(".DAX") or n.upper().split(".")[-1][:1] in "NP")


def prayer_and_replaced_files():
    with tempfile.TemporaryDirectory() as d:
        make_lord(d, 4, "--record", "2", "--name", "Bob")
        before = os.path.join(d, "BEFORE.DAT")
        with open(os.path.join(d, "player.dat"), "rb") as f, open(before, "wb") as g:
            g.write(f.read())
        # A lock left by a node that died: broken after 450 ms.
        open(os.path.join(d, "PLAYER.DAX"), "w").close()
        prog = os.path.splitext(dr.install(d))[0]
        today = datetime.date.today()
        codes = dr.run(d, ["KEYSTUFF YAD\\sRR\\s", prog + " 1", "KEYSTUFF \\s", prog + " 1"])
        check(codes == [0, 0, 0, 0], "prayer and second visit end with exit code 0 (got %s)" % codes)
        diff = stub("diff", before, d, "--only", "2")
        check(diff.returncode == 0 and diff.stdout.strip() == "record 2: Experience 300 -> 400",
              "only record 2's experience changed (%r)" % diff.stdout.strip())
        stamp_file = dr.find(d, "KORVELD.DAT")
        stamp = open(stamp_file, "rb").read() if stamp_file else b""
        sums = {str(x.year + x.month + x.day).encode() + b"\r\n"
                for x in (today, datetime.date.today())}
        check(stamp in sums, "korveld.dat holds today's sum (%r)" % stamp)
        sq = dr.find(d, "KORVELSQ.DAT")
        shown = stub("square", sq).stdout if sq else ""
        check("Visited=2\n" in shown, "korvelsq.dat holds the visit of record 2 (%r)" % shown)
        check(leftovers(d) == [], "no lock or replacement file left (%s)" % leftovers(d))


def leftover_replacement_is_taken():
    with tempfile.TemporaryDirectory() as d:
        make_lord(d, 4, "--record", "1", "--name", "Ann")
        today = datetime.date.today()
        with open(os.path.join(d, "KORVELD.DAT"), "wb") as f:
            f.write(str(today.year + today.month + today.day).encode() + b"\r\n")
        # The run on node 3 that wrote this ended after deleting KORVELSQ.DAT, before
        # the rename; node 1 finds it.
        stub("square", os.path.join(d, "KORVELSQ.N03"), "--make", "--dir", "C:\\", "--visited", "1")
        prog = os.path.splitext(dr.install(d))[0]
        codes = dr.run(d, ["KEYSTUFF \\s", prog + " 1", "SCRDUMP"])
        text = "\n".join(dr.screen(d))
        check(codes[1] == 0, "exit code 0 (got %s)" % codes)
        check("look like they are all closed" in text, "the flag in the leftover file counts")
        check(dr.find(d, "KORVELSQ.DAT") is not None and leftovers(d) == [],
              "the leftover took korvelsq.dat's place (%s)" % sorted(os.listdir(d)))


def next_day_replaces_both_day_files():
    """The next day's first visit: yesterday's stamp and yesterday's flags there, so
    both files are replaced over existing ones, which DOS will not rename over."""
    with tempfile.TemporaryDirectory() as d:
        make_lord(d, 4, "--record", "1", "--name", "Ann")
        yesterday = datetime.date.today() - datetime.timedelta(days=1)
        with open(os.path.join(d, "KORVELD.DAT"), "wb") as f:
            f.write(str(yesterday.year + yesterday.month + yesterday.day).encode() + b"\r\n")
        stub("square", os.path.join(d, "KORVELSQ.DAT"), "--make", "--dir", "C:\\", "--visited", "1,3")
        prog = os.path.splitext(dr.install(d))[0]
        codes = dr.run(d, ["KEYSTUFF YRR\\s", prog + " 1"])
        check(codes[1] == 0, "exit code 0 (got %s)" % codes)
        today = datetime.date.today()
        sums = {str(x.year + x.month + x.day).encode() + b"\r\n" for x in (today, datetime.date.today())}
        stamp_file = dr.find(d, "KORVELD.DAT")
        check(stamp_file and open(stamp_file, "rb").read() in sums, "korveld.dat holds today's sum")
        sq = dr.find(d, "KORVELSQ.DAT")
        shown = stub("square", sq).stdout if sq else ""
        check("Visited=1\n" in shown, "the day was reset and this visit's flag raised (%r)" % shown)
        check(leftovers(d) == [], "no lock, pending or prepared file left (%s)" % leftovers(d))


if __name__ == "__main__":
    dr.require()
    dr.lordstub()   # skips when it is not built
    prayer_and_replaced_files()
    leftover_replacement_is_taken()
    next_day_replaces_both_day_files()
    sys.exit(1 if failures else 0)
