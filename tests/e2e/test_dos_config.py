#!/usr/bin/python3
"""KORVELSQ CONFIG in DOSBox, with the sysop's keys put into the BIOS keyboard
buffer: the first run asks for LORD's path and installs the module in
3RDPARTY.DAT and lognow.txt; the second finds it installed and uninstalls it."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import dosbox_run as dr  # noqa: E402
from checks import check, failures  # noqa: E402
from lord import make_lord  # noqa: E402


def read(d, name):
    p = dr.find(d, name)
    return open(p, "rb").read() if p else None


def main():
    dr.require()
    dr.lordstub()   # skips when it is not built
    with tempfile.TemporaryDirectory() as d:
        make_lord(d, 2)
        third = read(d, "3RDPARTY.DAT")
        news = read(d, "lognow.txt")
        prog = os.path.splitext(dr.install(d))[0]
        # Enter C:\ at the path question (the program sits in LORD's directory, C:\),
        # then a key for the pause after "Installed!".
        codes = dr.run(d, ["KEYSTUFF C:\\\\\\r\\s", prog + " CONFIG", "SCRDUMP INSTALL.TXT",
                           "COPY 3RDPARTY.DAT THIRD.1 >NUL",
                           "KEYSTUFF U\\sQ", prog + " CONFIG", "SCRDUMP REMOVE.TXT"])
        installed = read(d, "THIRD.1") or b""
        screen = "\n".join(dr.screen(d, "INSTALL.TXT"))
        check(codes[1] == 0 and codes[5] == 0, "both runs end with exit code 0 (got %s)" % codes)
        check("Korvel Setup" in screen and "VERIFIED!" in screen and "Installed!" in screen,
              "install: the setup asked for the path, verified it and installed")
        check(installed == third + b"C:\\KORVELSQ *\r\n`@Korvel Square\r\n",
              "install: the two lines appended to 3RDPARTY.DAT (%r)" % installed[len(third):])
        added = (read(d, "lognow.txt") or b"")[len(news):]
        check(b"had their grand opening today!" in added and added.endswith(b"\r\n"),
              "install: the opening announced in lognow.txt (%r)" % added[:60])
        check(read(d, "3RDPARTY.DAT") == third, "uninstall: 3RDPARTY.DAT as it was before")
        check(dr.find(d, "KORVELSQ.DAT") is None, "uninstall: the data file removed")
        removed = "\n".join(dr.screen(d, "REMOVE.TXT"))
        check("(U)ninstall Korvel Square" in removed and "(Q)uit CONFIG" in removed,
              "uninstall: the menu of an installed module was shown")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
