#!/usr/bin/python3
"""The DOS program in DOSBox: without an argument it shows the notice and ends
with exit code 0; with node 1 in a stand-in LORD directory it starts the kit for
a local call, and a second visit the same day is stopped."""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import dosbox_run as dr  # noqa: E402
from checks import check, failures  # noqa: E402
import lord  # noqa: E402
from lord import make_lord  # noqa: E402


def plain(lines):
    """Screen text with any colour codes that reached the screen taken out."""
    return "\n".join(re.sub(r"`.", "", l) for l in lines)


def notice_without_argument(machine, adapter):
    with tempfile.TemporaryDirectory() as d:
        prog = dr.install(d)
        codes = dr.run(d, [prog, "SCRDUMP"], machine=machine)
        text = plain(dr.screen(d))
        raw = open(dr.find(d, "SCREEN.ATR"), "rb").read() if dr.find(d, "SCREEN.ATR") else b""
        check(codes[0] == 0, "no argument, %s: exit code 0 (got %s)" % (adapter, codes[0]))
        check("Korvel Square" in text, "no argument, %s: the title is on the screen" % adapter)
        check("Please run this with the CONFIG parameter to install or uninstall." in text
              and "Otherwise it must be run from LORD." in text,
              "no argument, %s: the notice is on the screen" % adapter)
        # The shell's own lines, written by the BIOS, share the page with the notice:
        # the notice went to the adapter's visible memory (B000h on monochrome).
        check(len(raw) == 4000 and "CALL RUN.BAT" in text,
              "no argument, %s: the notice is on the visible page beside the shell's lines" % adapter)
        check(dr.find(d, "KORVELSQ.DAT") is None and dr.find(d, "ERROR.LOG") is None,
              "no argument, %s: no file is written" % adapter)


def local_call_and_second_visit():
    stub = dr.lordstub()
    with tempfile.TemporaryDirectory() as d:
        make_lord(d, 3, "--node", "1", "--record", "1", "--name", "Bob")
        before = open(os.path.join(d, "player.dat"), "rb").read()
        prog = dr.install(d)
        name = os.path.splitext(prog)[0]
        codes = dr.run(d, [
            "KEYSTUFF YR\\s", name + " 1", "SCRDUMP VISIT.TXT",
            "KEYSTUFF \\r", name + " 1", "SCRDUMP AGAIN.TXT"])
        visit = dr.screen(d, "VISIT.TXT")
        again = plain(dr.screen(d, "AGAIN.TXT"))
        check(codes == [0] * 6, "local call: every step ends with exit code 0 (got %s)" % codes)
        status = visit[24] if len(visit) > 24 else ""
        check("Korvel Square" in status and "Node 1" in status and "Bob" in status,
              "local call: the kit's status line on row 25 (%r)" % status.strip())
        check("go back to town" in plain(visit), "local call: the square was left with R")
        check(open(os.path.join(d, "player.dat"), "rb").read() == before,
              "local call: player.dat unchanged by a visit without purchases")
        sq = dr.find(d, "KORVELSQ.DAT")
        shown = subprocess.run([stub, "square", sq], capture_output=True, text=True).stdout \
            if sq else ""
        check(sq is not None and os.path.getsize(sq) == lord.square_size() and "Visited=1" in shown,
              "local call: korvelsq.dat holds the visit of record 1 (%r)" % shown.strip())
        check("look like they are all closed" in again,
              "second visit the same day: the shops are closed")
        check(dr.find(d, "ERROR.LOG") is None, "no ERROR.LOG after clean ends")


if __name__ == "__main__":
    dr.require()
    notice_without_argument("svga_s3", "colour adapter")
    notice_without_argument("hercules", "monochrome adapter")
    local_call_and_second_visit()
    sys.exit(1 if failures else 0)
