#!/usr/bin/python3
"""The DOS program in DOSBox, started without LORD's info file for the node so that
the kit reads the BBS's side of the call itself (the module then ends the call for
want of the info file, with exit code 0):

- BBS type LOCAL: the local logon draws its code-page-437 frame and takes the name
  typed at the keyboard;
- a missing PCBOARD.SYS ends the program with the reader's error text;
- DOOR.SYS found through the /P switch and a PCBOARD.SYS in the PCB15 layout are
  read through the DOS file calls without an error."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import dosbox_run as dr  # noqa: E402
from checks import check, failures  # noqa: E402


def tool(name):
    p = os.path.join(os.environ.get("BUILD_DIR", "build"), name)
    if not os.path.exists(p):
        dr.skip("no %s in BUILD_DIR (build the host target)" % name)
    return p


def write(d, name, text):
    with open(os.path.join(d, name), "w", newline="") as f:
        f.write(text)


def main():
    lordstub, bbsstub = tool("lordstub"), tool("bbsstub")
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([lordstub, "make", d, "--players", "2", "--node", "1"], check=True,
                       stdout=subprocess.DEVNULL)
        os.remove(os.path.join(d, "info.1"))
        write(d, "node1.dat", "BBSTYPE LOCAL\r\n")
        write(d, "node2.dat", "BBSTYPE PCB14\r\n")
        write(d, "node3.dat", "BBSTYPE DOORSYS\r\n")
        write(d, "node4.dat", "BBSTYPE PCB15\r\n")
        os.mkdir(os.path.join(d, "BBS"))
        subprocess.run([bbsstub, "doorsys", "--dir", os.path.join(d, "BBS"), "--port", "0",
                        "--baud", "0", "--name", "Red Fox"], check=True, stdout=subprocess.DEVNULL)
        prog = dr.install(d)
        name = os.path.splitext(prog)[0]
        codes = dr.run(d, [
            "KEYSTUFF wolx\\x08f\\rman\\r", name + " 1", "SCRDUMP LOGON.TXT",
            name + " 2", "SCRDUMP MISSING.TXT",
            name + " 3 /PC:\\BBS", "SCRDUMP DOORSYS.TXT",
        ])
        check(codes[1] == 0 and codes[3] == 0 and codes[5] == 0,
              "every run ends with exit code 0 (got %s)" % codes)

        logon = dr.screen(d, "LOGON.TXT")
        h = "\u2500" * 31
        check(("\u250c" + h + "\u2510") in logon and ("\u2514" + h + "\u2518") in logon
              and ("\u2502          Local Logon          \u2502") in logon,
              "local logon: the frame in box characters")
        check("Please enter your name below (or leave blank for TERVIN WENDLE):" in logon,
              "local logon: the name prompt")
        check(">wolf" in logon and "Please enter your last name:" in logon and ">man" in logon,
              "local logon: the name typed and edited, then the last-name prompt")

        missing = dr.screen(d, "MISSING.TXT")
        check("ERROR: ... Unable to open pcboard.sys file..." in missing,
              "missing PCBOARD.SYS: the reader's error text")

        doorsys = "\n".join(dr.screen(d, "DOORSYS.TXT"))
        check('Opening "DOOR.SYS".' in doorsys and "ERROR:" not in doorsys,
              "DOOR.SYS in C:\\BBS read through /P without an error")

    with tempfile.TemporaryDirectory() as d:
        subprocess.run([lordstub, "make", d, "--players", "2", "--node", "4"], check=True,
                       stdout=subprocess.DEVNULL)
        os.remove(os.path.join(d, "info.4"))
        write(d, "node4.dat", "BBSTYPE PCB15\r\n")
        subprocess.run([bbsstub, "pcb15", "--dir", d, "--port", "0", "--baud", "0"], check=True,
                       stdout=subprocess.DEVNULL)
        prog = dr.install(d)
        name = os.path.splitext(prog)[0]
        codes = dr.run(d, [name + " 4", "SCRDUMP PCB.TXT"])
        pcb = "\n".join(dr.screen(d, "PCB.TXT"))
        check(codes[0] == 0, "PCBOARD.SYS: exit code 0 (got %s)" % codes)
        check("ERROR:" not in pcb, "PCBOARD.SYS (PCB15 layout) read without an error")

    return 1 if failures else 0


if __name__ == "__main__":
    dr.require()
    sys.exit(main())
