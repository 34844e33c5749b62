#!/usr/bin/python3
"""The DOS program in DOSBox asks DOS itself which environment it runs in: DOSBox's
DOS 5 answers no DESQview, no Windows, version 5 and a true version that is not NT,
so the start-up line reads "Dos 5.0+ Detected", or with /W the network form.

The LORD directory has no player.dat, so the program stops right after the kit's
start-up with its start-up line still on the screen for SCRDUMP."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import dosbox_run as dr  # noqa: E402
from checks import check, failures  # noqa: E402
from lord import make_lord  # noqa: E402


def main():
    dr.require()
    dr.lordstub()   # skips when it is not built
    with tempfile.TemporaryDirectory() as d:
        make_lord(d, 2, "--node", "1")
        os.remove(os.path.join(d, "player.dat"))
        prog = os.path.splitext(dr.install(d))[0]
        codes = dr.run(d, [prog + " 1", "SCRDUMP PLAIN.TXT", "CLS", prog + " 1 /W", "SCRDUMP NET.TXT"])
        plain = dr.screen(d, "PLAIN.TXT")
        net = dr.screen(d, "NET.TXT")
        check(codes[0] == 0 and codes[3] == 0, "both runs end with exit code 0 (got %s)" % codes)
        check(bool(plain) and plain[0].rstrip() == "Dos 5.0+ Detected",
              "without /W: %r" % (plain[0].rstrip() if plain else None))
        check(bool(net) and net[0].rstrip() == "Dos 5.0 with Network Detected",
              "with /W: %r" % (net[0].rstrip() if net else None))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
