#!/usr/bin/python3
"""Budget of the DOS program: file size, conventional memory it holds while it
runs, and the time from start to the first byte the caller receives, in DOSBox
and for the host program (both with the caller on TCP).

usage: bench/dos_budget.py [BUILD_DIR [DOS_DIR]]   (defaults: build, out/dos)
"""
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "lib"))
if len(sys.argv) > 1:
    os.environ["BUILD_DIR"] = os.path.abspath(sys.argv[1])
if len(sys.argv) > 2:
    os.environ["DOS_DIR"] = os.path.abspath(sys.argv[2])
import dosbox_run as dr  # noqa: E402
import caller  # noqa: E402

FILE_BUDGET = 64 * 1024
MEMORY_BUDGET = 128 * 1024
PSP = 256


def symbol(elf, name):
    out = subprocess.run(["nm", elf], capture_output=True, text=True).stdout
    for line in out.splitlines():
        p = line.split()
        if len(p) == 3 and p[2] == name:
            return int(p[0], 16)
    return None


def memory_needed(prog):
    """Bytes of conventional memory the program's block holds while it runs:
    PSP + image + zeroed data, heap and stack (the .EXE header asks for exactly
    that; the .COM start-up shrinks its block to it)."""
    data = open(prog, "rb").read()
    if data[:2] == b"MZ":
        last, pages, _, hdr, minalloc = struct.unpack("<HHHHH", data[2:12])
        image = pages * 512 - (512 - last if last else 0) - hdr * 16
        return PSP + image + minalloc * 16
    top = symbol(os.path.splitext(prog)[0] + ".elf", "__stack_top")
    return PSP + (top - 0x100 if top else len(data))


def first_byte(connect, proc, timeout):
    """Seconds from now until the first byte arrives on the socket connect() gives."""
    t0 = time.time()
    sock = None
    while sock is None and time.time() - t0 < timeout:
        try:
            sock = connect()
        except OSError:
            if proc.poll() is not None:
                return None
            time.sleep(0.01)
    if sock is None:
        return None
    sock.settimeout(max(0.1, timeout - (time.time() - t0)))
    try:
        data = sock.recv(1)
    except OSError:
        data = b""
    sock.close()
    return (time.time() - t0) if data else None


def host_first_byte():
    lord = caller.LordDir(players=3, record=1, extra=["--comport", "1", "--baud", "38400"])
    port = caller.free_port()
    lord.write("korvelsq.pc", "com1 = tcp-listen:%d\nscreen = none\n" % port)
    proc = subprocess.Popen([caller.tool("korvelsq"), "1"], cwd=lord.path,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    t = first_byte(lambda: socket.create_connection(("127.0.0.1", port), timeout=1), proc, 20)
    proc.kill()
    proc.wait()
    lord.cleanup()
    return t


def dosbox_first_byte():
    lord = caller.LordDir(players=3, record=1, extra=["--comport", "1", "--baud", "38400"])
    prog = os.path.splitext(dr.install(lord.path))[0]
    port = caller.free_port()
    proc = dr.start(lord.path, ["WAITDCD 30", prog + " 1"], serial_port=port)
    t = first_byte(lambda: socket.create_connection(("127.0.0.1", port), timeout=1), proc, 60)
    proc.kill()
    proc.communicate()
    lord.cleanup()
    return t


def dosbox_baseline():
    """DOSBox's own start and exit around a program that does nothing but end."""
    with tempfile.TemporaryDirectory() as d:
        dr.install(d, helpers=("WAITDCD.COM",))
        t0 = time.time()
        dr.run(d, ["WAITDCD 0 >NUL"], timeout=60)   # no carrier: ends after its first poll
        return time.time() - t0


def stack_high_water():
    """[stack bytes used, memory block bytes, environment block bytes, interrupt
    stack bytes used] in the
    remote visit of the DOSBox test, from the benchmark build that reports them
    (KORVELSQ.EXE in DOS_DIR/bench)."""
    variant = os.path.join(dr.dos_dir(), "bench", "KORVELSQ.EXE")
    if not os.path.exists(variant):
        subprocess.run(["make", "-s", "-f", "pc/dos/dos.mk", "OUT=" + dr.dos_dir(), variant],
                       cwd=ROOT, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not os.path.exists(variant):
        return None
    import test_dos_remote as remote
    lord = caller.LordDir(node=1, **remote.START)
    dr.install(lord.path)
    import shutil
    for old in ("KORVELSQ.COM", "KORVELSQ.EXE"):
        if os.path.exists(lord.file(old)):
            os.remove(lord.file(old))
    shutil.copy(variant, lord.path)
    visit = dr.remote_visit_class()(lord.path, ["WAITDCD 30", "KORVELSQ 1"], timeout=120)
    remote.walk(visit)
    visit.finish(timeout=60)
    p = dr.find(lord.path, "STACKUSE.TXT")
    figures = [int(x) for x in open(p).read().split()] if p else []
    lord.cleanup()
    return figures if len(figures) == 4 else None


def stack_size(prog):
    elf = os.path.splitext(prog)[0] + ".elf"
    top, bottom = symbol(elf, "__stack_top"), symbol(elf, "__heap_end")
    return (top - bottom) if top is not None and bottom is not None else None


def ms(t):
    return "n/a" if t is None else "%.1f ms" % (t * 1000)


def main():
    dr.require()
    prog = dr.dos_program()
    size = os.path.getsize(prog)
    mem = memory_needed(prog)
    rows = [("file size (%s)" % os.path.basename(prog), "%d bytes" % size,
             "%d bytes" % FILE_BUDGET, "%+d" % (size - FILE_BUDGET)),
            ("conventional memory", "%d bytes" % mem, "%d bytes" % MEMORY_BUDGET,
             "%+d" % (mem - MEMORY_BUDGET))]
    seen, room = stack_high_water(), stack_size(prog)
    if seen and room:
        used, block, env, isr = seen
        rows.append(("memory block held (from its MCB)", "%d bytes" % block,
                     "%d bytes" % MEMORY_BUDGET, "%+d" % (block - MEMORY_BUDGET)))
        rows.append(("  plus its environment block", "%d bytes" % env, "", ""))
        rows.append(("stack high-water (remote visit)", "%d bytes" % used, "%d bytes" % room,
                     "%+d" % (used - room)))
        rows.append(("interrupt stack high-water", "%d bytes" % isr, "1024 bytes",
                     "%+d" % (isr - 1024)))
    runs = 3
    host = [host_first_byte() for _ in range(runs)]
    dos = [dosbox_first_byte() for _ in range(runs)]
    base = [dosbox_baseline() for _ in range(runs)]

    def best(v):
        v = [x for x in v if x is not None]
        return min(v) if v else None
    h, d, b = best(host), best(dos), best(base)
    print("%-34s %14s %14s %10s" % ("budget", "measured", "limit", "margin"))
    for r in rows:
        print("%-34s %14s %14s %10s" % r)
    print()
    print("start to first byte (best of %d)" % runs)
    print("  %-32s %14s" % ("host program", ms(h)))
    print("  %-32s %14s" % ("DOS program in DOSBox", ms(d)))
    print("  %-32s %14s" % ("DOSBox start+exit, empty program", ms(b)))
    if h and d:
        print("  %-32s %14.1f" % ("ratio DOSBox / host", d / h))
    return 0


if __name__ == "__main__":
    sys.exit(main())
