#!/usr/bin/python3
"""Budget of the DOS program: its code and data segments, the conventional memory
it holds while it runs, the time from start to the first byte the caller
receives, in DOSBox and for the host program (both with the caller on TCP), and
the speed of its local output in DOSBox at a fixed emulated speed (OUTSPEED, built
with the program's own options: colour-coded lines through the module's writer
and ANSI lines through the kit's interpreter, against plain cell stores).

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
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))   # the remote visit of test_dos_remote
if len(sys.argv) > 1:
    os.environ["BUILD_DIR"] = os.path.abspath(sys.argv[1])
if len(sys.argv) > 2:
    os.environ["DOS_DIR"] = os.path.abspath(sys.argv[2])
import dosbox_run as dr  # noqa: E402
import caller  # noqa: E402

SEGMENT_BUDGET = 64 * 1024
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


def bench_build(name):
    """DOS_DIR/bench/NAME, a benchmark build of the program, made first when it is
    missing; None when it cannot be built."""
    variant = os.path.join(dr.dos_dir(), "bench", name)
    if not os.path.exists(variant):
        subprocess.run(["make", "-s", "-f", "pc/dos/dos.mk", "OUT=" + dr.dos_dir(), variant],
                       cwd=ROOT, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return variant if os.path.exists(variant) else None


def stack_high_water():
    """[stack bytes used, memory block bytes, environment block bytes, interrupt
    stack bytes used] in the
    remote visit of the DOSBox test, from the benchmark build that reports them
    (KORVELSQ.EXE in DOS_DIR/bench)."""
    variant = bench_build("KORVELSQ.EXE")
    if not variant:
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


def segments(prog):
    """(code segment, data segment) bytes of the linked program: the data segment
    holds the constants, data, zeroed data, heap and stack. A .COM has one segment
    for both."""
    elf = os.path.splitext(prog)[0] + ".elf"
    paras, top = symbol(elf, "__code_paras"), symbol(elf, "__stack_top")
    if top is None:
        return None
    if paras is None:
        return top, top
    return paras * 16, top


OUTPUT_LINES = 3000
OUTPUT_CYCLES = "fixed 20000"   # emulated instructions per millisecond: a 386-class machine


def output_speed():
    """[coloured, ANSI, floor] BIOS ticks (55 ms of emulated time each) for
    OUTPUT_LINES lines, from OUTSPEED.EXE in DOS_DIR/bench; None when it cannot run."""
    variant = bench_build("OUTSPEED.EXE")
    if not variant:
        return None
    import shutil
    with tempfile.TemporaryDirectory() as d:
        shutil.copy(variant, d)
        proc = dr.start(d, ["OUTSPEED %d" % OUTPUT_LINES], cycles=OUTPUT_CYCLES)
        dr.finish(proc, d, 1, timeout=300)
        p = dr.find(d, "OUTSPEED.TXT")
        figures = [int(x) for x in open(p).read().split()] if p else []
    return figures if len(figures) == 3 else None


def stack_size(prog):
    elf = os.path.splitext(prog)[0] + ".elf"
    top, bottom = symbol(elf, "__stack_top"), symbol(elf, "__heap_end")
    return (top - bottom) if top is not None and bottom is not None else None


def ms(t):
    return "n/a" if t is None else "%.1f ms" % (t * 1000)


def main():
    dr.require()
    prog = dr.dos_program()
    mem = memory_needed(prog)
    rows = []
    seg = segments(prog)
    if seg:
        name = os.path.basename(prog)
        rows.append(("code segment (%s)" % name, "%d bytes" % seg[0], "%d bytes" % SEGMENT_BUDGET,
                     "%+d" % (seg[0] - SEGMENT_BUDGET)))
        rows.append(("data segment (%s)" % name, "%d bytes" % seg[1], "%d bytes" % SEGMENT_BUDGET,
                     "%+d" % (seg[1] - SEGMENT_BUDGET)))
    rows.append(("conventional memory", "%d bytes" % mem, "%d bytes" % MEMORY_BUDGET,
                 "%+d" % (mem - MEMORY_BUDGET)))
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
    speed = output_speed()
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
    if speed:
        print()
        print("local output, %d lines in DOSBox at cycles=%s (BIOS ticks)" % (OUTPUT_LINES, OUTPUT_CYCLES))
        print("  %-32s %14d" % ("colour-coded lines", speed[0]))
        print("  %-32s %14d" % ("ANSI lines", speed[1]))
        print("  %-32s %14d" % ("plain cell stores", speed[2]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
