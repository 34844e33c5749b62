#!/usr/bin/python3
"""The DOS program commits what it writes, in DOSBox: with our resident counter of
DOS calls (DOSCOUNT.COM) loaded, a CONFIG install and then a visit that starts the
first day are run, and the commit calls (INT 21h 68h) each made are counted: one
for each file written whole or added to (3RDPARTY.DAT's new list, lognow.txt, the
fresh korvelsq.dat; the day stamp twice, the cleared korvelsq.dat, player.dat and
the day flag). Under a DOS older than 3.3 (DOSBox's VER SET 3 20), which has no
commit call, the same visit makes none and still saves everything."""
import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import dosbox_run as dr  # noqa: E402
from checks import check, failures  # noqa: E402
import lord  # noqa: E402
from lord import make_lord  # noqa: E402

COMMIT, CREATE, WRITE = 0x68, 0x3C, 0x40
CONFIG_COMMITS = 3   # the new 3RDPARTY.DAT, lognow.txt, korvelsq.dat
VISIT_COMMITS = 4    # the new day's cleared korvelsq.dat and stamp, player.dat, the day flag


def counts(d, name):
    p = dr.find(d, name)
    if not p or os.path.getsize(p) != 1024:
        return None
    return struct.unpack("<256I", open(p, "rb").read())


def read(d, name):
    p = dr.find(d, name)
    return open(p, "rb").read() if p else None


def run_both(d, prog, version=()):
    """CONFIG, then a visit of record 2 with a prayer; the call counts after each."""
    codes = dr.run(d, list(version) + ["DOSCOUNT", "KEYSTUFF C:\\\\\\r\\s", prog + " CONFIG", "DOSCOUNT C CONFIG.BIN",
                                       "KEYSTUFF YAD\\sRR\\s", prog + " 1", "DOSCOUNT C VISIT.BIN"])
    return codes[len(version):], counts(d, "CONFIG.BIN"), counts(d, "VISIT.BIN")


def main():
    dr.require()
    dr.lordstub()
    RECORD = lord.player_record_size()
    with tempfile.TemporaryDirectory() as d:
        make_lord(d, 4, "--record", "2", "--name", "Bob")
        before = read(d, "player.dat")
        prog = os.path.splitext(dr.install(d, helpers=("KEYSTUFF.COM", "DOSCOUNT.COM")))[0]
        codes, config, visit = run_both(d, prog)
        check(codes == [0] * 7 and config and visit,
              "counter installed, CONFIG and the visit ended with exit code 0, counts written (codes %s)" % codes)
        if config and visit:
            check(config[CREATE] > 0 and config[WRITE] > 0, "the counter counts the program's calls (%d creates, "
                  "%d writes in CONFIG)" % (config[CREATE], config[WRITE]))
            check(config[COMMIT] == CONFIG_COMMITS, "CONFIG made %d commit calls (want %d)"
                  % (config[COMMIT], CONFIG_COMMITS))
            check(visit[COMMIT] - config[COMMIT] == VISIT_COMMITS, "the visit made %d commit calls (want %d)"
                  % (visit[COMMIT] - config[COMMIT], VISIT_COMMITS))
        third = read(d, "3RDPARTY.DAT") or b""
        check(third.endswith(b"C:\\KORVELSQ *\r\n`@Korvel Square\r\n"), "the entry is in 3RDPARTY.DAT")
        after = read(d, "player.dat") or b""
        check(len(after) == len(before) and after[2 * RECORD:3 * RECORD] != before[2 * RECORD:3 * RECORD],
              "the prayer reached player.dat")
        check(not read(d, "ERROR.LOG"), "no trouble reported (ERROR.LOG: %r)" % (read(d, "ERROR.LOG") or b"")[:120])

    with tempfile.TemporaryDirectory() as d:
        make_lord(d, 4, "--record", "2", "--name", "Bob")
        before = read(d, "player.dat")
        prog = os.path.splitext(dr.install(d, helpers=("KEYSTUFF.COM", "DOSCOUNT.COM")))[0]
        codes, config, visit = run_both(d, prog, version=["VER SET 3 20"])
        check(config is not None and visit is not None and config[COMMIT] == 0 and visit[COMMIT] == 0,
              "under DOS 3.20 no commit call is made (%s, %s)" % (config and config[COMMIT], visit and visit[COMMIT]))
        after = read(d, "player.dat") or b""
        check(codes[2] == 0 and codes[5] == 0 and after[2 * RECORD:3 * RECORD] != before[2 * RECORD:3 * RECORD]
              and (read(d, "3RDPARTY.DAT") or b"").endswith(b"`@Korvel Square\r\n"),
              "under DOS 3.20 CONFIG and the visit still save everything (codes %s)" % codes)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
