#!/usr/bin/python3
"""Gathers the raw output of the benchmarks bench/run-all.sh ran into one Markdown
table: each figure beside its floor or peer from the same run, their ratio and the
goal. A benchmark that did not run leaves its rows as "n/a" with the reason.

usage: bench/table.py LOG_DIR OUT_FILE
LOG_DIR holds serial.json and datafiles.json (Google Benchmark JSON of
bench/serial_throughput.cpp and bench/data_files.cpp), idle.txt (bench/idle_cpu.sh), dos.txt (bench/dos_budget.py), startup.json
(bench/startup.py --json) and, for each, NAME.status: its exit code or a reason.
"""
import json
import os
import re
import sys


def status(logs, name):
    """None when the benchmark ended well, else why its rows are empty."""
    try:
        with open(os.path.join(logs, name + ".status")) as f:
            s = f.read().strip()
    except OSError:
        return "not run"
    if s == "0":
        return None
    if s == "77":
        # A skipped benchmark says why on its last line.
        lines = text(logs, name + ".txt").strip().splitlines()
        return "skipped: " + lines[-1].strip() if lines else "skipped"
    if s == "124":
        return "timed out"
    return "failed (%s)" % s if s.isdigit() else s


def text(logs, name):
    try:
        with open(os.path.join(logs, name)) as f:
            return f.read()
    except OSError:
        return ""


# ---- the readers of each benchmark's output --------------------------------------------

def read_gbench(logs, name):
    """A Google Benchmark JSON report: benchmark -> (bytes/s, seconds), the median of
    its repetitions or its one run; "errors" lists those that stopped with an error."""
    try:
        with open(os.path.join(logs, name + ".json")) as f:
            runs = json.load(f)["benchmarks"]
    except (OSError, ValueError, KeyError):
        return {}
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    out, medians = {}, set()
    for r in runs:
        bench = r["run_name"].split("/")[0]
        if r.get("error_occurred"):
            out.setdefault("errors", []).append("%s: %s" % (bench, r.get("error_message", "error")))
            continue
        median = r.get("aggregate_name") == "median"
        if median or (r.get("run_type", "iteration") == "iteration" and bench not in medians):
            out[bench] = (r.get("bytes_per_second"), r["real_time"] * scale[r.get("time_unit", "ns")])
            if median:
                medians.add(bench)
    return out


IDLE_ROW = re.compile(r"^(block|no-op)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+(\d+)/(\d+)\s*$")


def read_idle(logs):
    """'block' / 'no-op' -> CPU % of a core, key->byte median, p90, max (ms), keys over 2 ms, keys."""
    out = {}
    for line in text(logs, "idle.txt").splitlines():
        m = IDLE_ROW.match(line.strip())
        if m:
            g = m.groups()
            out[g[0]] = tuple(float(x) for x in g[1:5]) + (int(g[5]), int(g[6]))
    return out


def read_dos(logs):
    """The DOS budget's figures by label: bytes or milliseconds as numbers."""
    found = {}
    labels = {
        "code": r"code segment \((\S+)\)\s+(\d+) bytes",
        "data": r"data segment \((\S+)\)\s+(\d+) bytes",
        "memory": r"conventional memory\s+(\d+) bytes",
        "block": r"memory block held \(from its MCB\)\s+(\d+) bytes",
        "env": r"plus its environment block\s+(\d+) bytes",
        "stack": r"stack high-water \(remote visit\)\s+(\d+) bytes\s+(\d+) bytes",
        "isr": r"interrupt stack high-water\s+(\d+) bytes\s+(\d+) bytes",
        "dosbox_ms": r"DOS program in DOSBox\s+(\d+)(?:\.\d+)? ms",
        "empty_ms": r"DOSBox start\+exit, empty program\s+(\d+)(?:\.\d+)? ms",
        "runs": r"start to first byte \(best of (\d+)\)",
        "output": r"local output, (\d+) lines in DOSBox at cycles=(.+) \(BIOS ticks\)",
        "coloured_ticks": r"colour-coded lines\s+(\d+)",
        "ansi_ticks": r"ANSI lines\s+(\d+)",
        "floor_ticks": r"plain cell stores\s+(\d+)",
    }
    raw = text(logs, "dos.txt")
    for key, pattern in labels.items():
        m = re.search(pattern, raw)
        if m:
            found[key] = m.groups() if len(m.groups()) > 1 else m.group(1)
    return found


def read_startup(logs):
    try:
        with open(os.path.join(logs, "startup.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


# ---- formatting ----------------------------------------------------------------------

def rate(bps):
    return "%.2f MB/s" % (bps / 1e6)


def duration(seconds):
    if seconds < 1e-3:
        return "%.1f µs" % (seconds * 1e6)
    return "%.2f ms" % (seconds * 1e3) if seconds < 0.1 else "%.0f ms" % (seconds * 1e3)


def ratio(a, b):
    return "%.3g" % (a / b) if b else "n/a"


def verdict(goal, ok):
    return "%s: %s" % (goal, "met" if ok else "**not met**")


def missing(measure, why, goal=""):
    return (measure, "n/a (%s)" % why, "", "", goal)


def serial_rows(logs):
    why = status(logs, "serial")
    s = read_gbench(logs, "serial")
    need = ("BM_KitToTcpCaller", "BM_RawCopyToTcp", "BM_KitToMemoryCaller", "BM_RawCopyToMemoryLine",
            "BM_KeyRoundTripThroughKit", "BM_KeyRoundTripLoopbackEcho")
    if why is None and "errors" in s:
        why = "; ".join(sorted(set(s["errors"])))
    if why is None and not all(n in s for n in need):
        why = "output not understood"
    tcp_goal = "at least 1/4 of the raw copy"
    if why:
        return [missing("output throughput, loopback TCP", why, tcp_goal),
                missing("output throughput, in-memory line", why),
                missing("key round trip through the kit", why)]
    kit, raw = s["BM_KitToTcpCaller"][0], s["BM_RawCopyToTcp"][0]
    mkit, mraw = s["BM_KitToMemoryCaller"][0], s["BM_RawCopyToMemoryLine"][0]
    key, echo = s["BM_KeyRoundTripThroughKit"][1], s["BM_KeyRoundTripLoopbackEcho"][1]
    return [
        ("output throughput, kit to caller on loopback TCP (median of 5)", rate(kit),
         "raw copy to loopback TCP: " + rate(raw), ratio(kit, raw), verdict(tcp_goal, kit >= raw / 4)),
        ("output throughput, kit to caller on the in-memory line (median of 5)", rate(mkit),
         "raw copy to the in-memory line: " + rate(mraw), ratio(mkit, mraw), ""),
        ("key round trip through the UART driver, loopback TCP (median of 5)", duration(key),
         "loopback echo: " + duration(echo), ratio(key, echo), ""),
    ]


def data_file_rows(logs):
    why = status(logs, "datafiles")
    s = read_gbench(logs, "datafiles")
    need = ("BM_SquareFileReplacedWhole", "BM_SquareFileWrittenInPlace", "BM_PlayerLockRoundTrip",
            "BM_PlayerFileOpenClose")
    if why is None and "errors" in s:
        why = "; ".join(sorted(set(s["errors"])))
    if why is None and not all(n in s for n in need):
        why = "output not understood"
    if why:
        return [missing("korvelsq.dat replaced whole", why), missing("player.dat lock round trip", why)]
    whole, in_place = s["BM_SquareFileReplacedWhole"][1], s["BM_SquareFileWrittenInPlace"][1]
    lock, open_close = s["BM_PlayerLockRoundTrip"][1], s["BM_PlayerFileOpenClose"][1]
    return [
        ("korvelsq.dat replaced whole (new file, then rename)", duration(whole),
         "the record written in place: " + duration(in_place), ratio(whole, in_place), ""),
        ("player.dat lock round trip, uncontended", duration(lock),
         "one open and close of player.dat: " + duration(open_close), ratio(lock, open_close), ""),
    ]


def idle_rows(logs):
    why = status(logs, "idle")
    i = read_idle(logs)
    # The idle benchmark exits 1 when a goal is missed; its figures still stand.
    if why and why.startswith("failed (1)") and "block" in i and "no-op" in i:
        why = None
    if why is None and not ("block" in i and "no-op" in i):
        why = "output not understood"
    cpu_goal, key_goal = "under 1% of one core", "first byte within 2 ms"
    if why:
        return [missing("idle CPU, waiting at the square's menu", why, cpu_goal),
                missing("key to first answer byte, whole program", why, key_goal)]
    on, off = i["block"], i["no-op"]
    return [
        ("idle CPU, caller on TCP waiting at the square's menu", "%.2f%% of a core" % on[0],
         "plain poll loop (idle = off): %.2f%%" % off[0], ratio(on[0], off[0]),
         verdict(cpu_goal, on[0] < 1.0)),
        ("key to first answer byte, whole program on TCP (median / max of %d keys)" % on[5],
         "%.3f / %.3f ms" % (on[1], on[3]), "plain poll loop: %.3f / %.3f ms" % (off[1], off[3]),
         ratio(on[1], off[1]),
         # A shared machine stalls a key now and then; the poll loop's count beside
         # ours tells such a stall from a slow wake-up.
         verdict(key_goal, on[3] <= 2.0) + " (%d/%d keys over; poll loop %d/%d)" % (on[4], on[5], off[4], off[5])),
    ]


def startup_rows(logs):
    why = status(logs, "startup")
    st = read_startup(logs)
    need = ("runs", "startup_ms", "startup_best_ms", "true_ms", "true_best_ms", "peak_kib", "true_peak_kib")
    if why is None and not all(k in st for k in need):
        why = "output not understood"
    if why:
        return [missing("host start-up to first byte, caller on standard I/O", why),
                missing("host peak memory, whole visit", why)]
    return [
        ("host start-up to first byte, caller on standard I/O (median / best of %d)" % st["runs"],
         "%.2f / %.2f ms" % (st["startup_ms"], st["startup_best_ms"]),
         "exec to exit of /bin/true: %.2f / %.2f ms" % (st["true_ms"], st["true_best_ms"]),
         "%s / %s" % (ratio(st["startup_ms"], st["true_ms"]), ratio(st["startup_best_ms"], st["true_best_ms"])),
         ""),
        ("host peak memory (max resident set), whole visit", "%d KiB" % st["peak_kib"],
         "/bin/true: %d KiB" % st["true_peak_kib"], ratio(st["peak_kib"], st["true_peak_kib"]), ""),
    ]


def dos_rows(logs):
    why = status(logs, "dos")
    d = read_dos(logs)
    if why is None and ("code" not in d or "data" not in d):
        why = "output not understood"
    segment_goal, mem_goal = "at most 64 KiB", "runs in under 128 KiB"
    if why:
        return [missing("DOS program start to first byte in DOSBox", why),
                missing("DOS program code segment", why, segment_goal),
                missing("DOS program data segment", why, segment_goal),
                missing("DOS program conventional memory", why, mem_goal)]
    rows = []
    runs = d.get("runs", "3")
    if "dosbox_ms" in d and "empty_ms" in d:
        dos, empty = int(d["dosbox_ms"]), int(d["empty_ms"])
        rows.append(("DOS program start to first byte in DOSBox, caller on TCP (best of %s)" % runs,
                     "%d ms" % dos, "DOSBox starting and ending an empty program: %d ms" % empty,
                     ratio(dos, empty), ""))
    for key, what in (("code", "code segment"), ("data", "data segment: constants, data, heap, stack")):
        name, size = d[key][0], int(d[key][1])
        rows.append(("DOS program %s (%s)" % (what, name), "%d bytes" % size, "limit: 65536 bytes",
                     ratio(size, 65536), verdict(segment_goal, size <= 65536)))
    if "block" in d:
        held = int(d["block"]) + int(d.get("env", 0))
        what = "memory block + environment (from the MCBs), remote visit"
    else:
        held = int(d["memory"])
        what = "memory asked for by the program"
    if "memory" in d or "block" in d:
        rows.append(("DOS program conventional memory: " + what, "%d bytes" % held,
                     "limit: 131072 bytes", ratio(held, 131072), verdict(mem_goal, held < 131072)))
    if "output" in d and "floor_ticks" in d:
        lines, cycles = d["output"]
        floor = int(d["floor_ticks"])
        for key, what in (("coloured_ticks", "colour-coded lines through the module's writer"),
                          ("ansi_ticks", "ANSI lines through the kit's interpreter")):
            if key in d:
                t = int(d[key])
                rows.append(("DOS program local output in DOSBox (cycles=%s), %s lines: %s"
                             % (cycles, lines, what), "%d ms emulated" % (t * 55),
                             "the same screen by plain cell stores: %d ms" % (floor * 55),
                             ratio(t, max(floor, 1)), ""))
    if "stack" in d:
        used, room = int(d["stack"][0]), int(d["stack"][1])
        rows.append(("DOS program stack high-water, remote visit", "%d bytes" % used,
                     "stack: %d bytes" % room, ratio(used, room), ""))
    if "isr" in d:
        used, room = int(d["isr"][0]), int(d["isr"][1])
        rows.append(("DOS program interrupt entry's stack high-water, remote visit", "%d bytes" % used,
                     "stack: %d bytes" % room, ratio(used, room), ""))
    return rows


def gather(logs):
    return (idle_rows(logs) + serial_rows(logs) + startup_rows(logs) + data_file_rows(logs)
            + dos_rows(logs))


def table(rows):
    head = ("measure", "Korvel Square", "floor or peer", "ratio", "goal")
    lines = ["| " + " | ".join(head) + " |", "|" + "|".join("---" for _ in head) + "|"]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 3:
        print("usage: bench/table.py LOG_DIR OUT_FILE", file=sys.stderr)
        return 2
    logs, out = sys.argv[1], sys.argv[2]
    rows = gather(logs)
    t = table(rows)
    note = text(logs, "note.txt").strip()
    if note:
        t += "\n" + note + "\n"
    sys.stdout.write(t)
    with open(out, "w") as f:
        f.write(t)
    # A benchmark that broke fails `make bench`; one skipped for want of a tool does not.
    broken = [r for r in rows if r[1].startswith("n/a") and not r[1].startswith("n/a (skipped")]
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
