#!/usr/bin/python3
"""Gathers the raw output of the benchmarks bench/run-all.sh ran into one Markdown
table: each figure beside its floor or peer from the same run, their ratio and the
goal. A benchmark that did not run leaves its rows as "n/a" with the reason.

usage: bench/table.py LOG_DIR OUT_FILE
LOG_DIR holds serial.json and datafiles.json (Google Benchmark JSON of
bench/serial_throughput.cpp and bench/data_files.cpp), idle.txt (bench/idle_cpu.sh),
dos.txt (bench/dos_budget.py), startup.json (bench/startup.py --json), longcall.json
(bench/long_call.py --json), visit.json (bench/visit_cpu.py --json), visitday.json (the same
--day-under-way), beforeafter.json
(bench/before_after.py --json), lockwait.json (bench/lock_wait.py --json), lockwait26.json
(the same against the tree before the holder's mark), dosline.json (bench/dos_line.py
--json) and, for each,
NAME.status: its exit code or a reason.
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


IDLE_ROW = re.compile(r"^(block|floor|no-op)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)"
                      r"\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+(\d+)/(\d+)\s+(\d+)\s*$")


TYPED_ROW = re.compile(r"^typed ahead, (\d+) keys at once \(median of (\d+)\): block ([\d.]+) MB/s, "
                       r"floor ([\d.]+) MB/s, no-op ([\d.]+) MB/s")


def read_idle(logs):
    """'block' / 'floor' / 'no-op' -> dict of CPU % of a core, wake-ups a second, key to
    first byte and to last byte (median, p90, max in ms), keys over 2 ms, keys, and the
    answers to typed-ahead keys in MB/s ('typed'; with 'typed_keys' and 'typed_rounds')."""
    out = {}
    typed = None
    for line in text(logs, "idle.txt").splitlines():
        m = IDLE_ROW.match(line.strip())
        if m:
            g = m.groups()
            v = [float(x) for x in g[1:9]]
            out[g[0]] = {"cpu": v[0], "wakes": v[1], "first": v[2:5], "last": v[5:8],
                         "over": int(g[9]), "keys": int(g[10])}
        t = TYPED_ROW.match(line.strip())
        if t:
            typed = t.groups()
    if typed:
        for who, mbs in zip(("block", "floor", "no-op"), typed[2:]):
            if who in out:
                out[who].update({"typed": float(mbs), "typed_keys": int(typed[0]), "typed_rounds": int(typed[1])})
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
    return "%.3g" % (a / b) if b else "n/a (floor is 0)"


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
    # The raw copy is the floor; on an idle machine it carries at least 100 MB/s, or
    # the figure beside it measures the machine rather than the program.
    tcp_goal = "floor at least 100 MB/s"
    if why:
        return [missing("output throughput, loopback TCP", why, tcp_goal),
                missing("output throughput, in-memory line", why),
                missing("key round trip through the kit", why)]
    kit, raw = s["BM_KitToTcpCaller"][0], s["BM_RawCopyToTcp"][0]
    mkit, mraw = s["BM_KitToMemoryCaller"][0], s["BM_RawCopyToMemoryLine"][0]
    key, echo = s["BM_KeyRoundTripThroughKit"][1], s["BM_KeyRoundTripLoopbackEcho"][1]
    return [
        ("output throughput, 1 MiB of coloured lines, kit to caller on loopback TCP (median of 5)", rate(kit),
         "floor, raw copy with TCP_NODELAY to a reader that never waits: " + rate(raw), ratio(kit, raw), verdict(tcp_goal, raw >= 100e6)),
        ("output throughput, 1 MiB of coloured lines, kit to caller on the in-memory line (median of 5)", rate(mkit),
         "raw copy to the in-memory line: " + rate(mraw), ratio(mkit, mraw), ""),
        ("key round trip through the UART driver, loopback TCP (median of 5)", duration(key),
         "loopback echo: " + duration(echo), ratio(key, echo), ""),
    ]


def before_after_rows(logs):
    why = status(logs, "beforeafter")
    m = read_json(logs, "beforeafter")
    if why is None and not all(k in m and "ratio" in m[k] for k in ("tcp", "memory")):
        why = "output not understood"
    goal = "at least 3 times as fast"
    if why:
        return [missing("kit output against the tree before the output work", why, goal)]
    rows = []
    for key, line in (("tcp", "loopback TCP"), ("memory", "the in-memory line")):
        r = m[key]
        rows.append(("kit output now / before, 1 MiB of coloured lines to a caller on %s (median of %d rounds in turns)"
                     % (line, m["rounds"]), rate(r["after_bps"]),
                     "the tree before the output work (%s), built in this run: %s" % (m["ref"], rate(r["before_bps"])),
                     "%.2f times as fast" % r["ratio"], verdict(goal, r["ratio"] >= 3)))
        if "after_ipb" in r and "before_ipb" in r:
            rows.append(("instructions a byte inside the kit's writes (callgrind), caller on %s" % line,
                         "%.0f" % r["after_ipb"], "the tree before the output work (%s): %.0f" % (m["ref"], r["before_ipb"]),
                         "%.2f times fewer" % (r["before_ipb"] / r["after_ipb"]), ""))
    return rows


def host_before_after_rows(logs):
    why = status(logs, "hostbeforeafter")
    m = read_json(logs, "hostbeforeafter")
    if why is None and not ("before" in m and "after" in m):
        why = "output not understood"
    if why:
        return [missing("host figures against the tree before the work on them", why)]
    b, n = m["before"], m["after"]
    before = "the tree before (%s), built in this run: " % m["ref"]
    rows = []
    for label, k, fk, fmt in (
            ("key to the last answer byte, median", "last_ms", "floor_last_ms", "%.3f ms"),
            ("answers to keys typed ahead", "typed_mbs", "floor_typed_mbs", "%.2f MB/s"),
            ("resident memory at the menu", "menu_kib", "floor_kib", "%.0f KiB"),
            ("CPU of a visit on TCP (with the RIP probe)", "visit_ms", "floor_visit_ms", "%.2f ms"),
            ("CPU of the day's first visit on TCP without the RIP probe", "noprobe_ms", "floor_visit_ms", "%.2f ms"),
            ("CPU of a visit on a day under way, without the RIP probe", "noprobe_day_ms", "floor_day_ms", "%.2f ms"),
            ("system calls of the RIP probe, query to end", "probe_syscalls", None, "%.0f")):
        if b.get(k) is None or n.get(k) is None:
            continue
        floors = ""
        if fk:
            floors = "; ratio to the floor beside each: %.2f before, %.2f now" % (b[k] / b[fk], n[k] / n[fk])
        rows.append(("%s, now / before (median of %d turns)" % (label, m["rounds"]), fmt % n[k],
                     before + fmt % b[k] + floors, ratio(n[k], b[k]), ""))
    return rows


def lock_wait_rows(logs):
    why = status(logs, "lockwait")
    m = read_json(logs, "lockwait")
    need = ("visits_per_s", "end_ms", "longest_ms", "p99_ms", "runs")
    if why is None and not all(k in m.get(w, {}) for w in ("before", "after") for k in need):
        why = "output not understood"
    goal = "under 450 ms, the age at which a lock is broken"
    if why:
        return [missing("visits a second on one node, now / before the commits", why),
                missing("longest lock wait with 64 nodes, now / before the commits", why, goal)]
    b, n = m["before"], m["after"]
    before = "the tree before the commits (%s), built in this run: " % m["ref"]
    ms = lambda x: "%.2f ms" % x
    return [
        ("visits a second on one node, back to back (%d visits, median of %d rounds in turns)"
         % (m["visits"], m["rounds"]), "%.2f" % n["visits_per_s"], before + "%.2f" % b["visits_per_s"],
         ratio(n["visits_per_s"], b["visits_per_s"]), ""),
        ("last key to the program's end on one node, the records written (median)", ms(n["end_ms"]),
         before + ms(b["end_ms"]) + "; the disk's commit of one record: " + ms(m["commit_floor_ms"]),
         ratio(n["end_ms"], b["end_ms"]), ""),
        ("longest lock wait, %d nodes over one directory for %.0f s, %d rounds (%d runs); 99th percentile of the runs' longest"
         % (m["nodes"], m["seconds"], m["rounds"], n["runs"]), "%d ms; %d ms" % (n["longest_ms"], n["p99_ms"]),
         before + "%d ms; %d ms (%d runs)" % (b["longest_ms"], b["p99_ms"], b["runs"]),
         ratio(n["longest_ms"], b["longest_ms"]), verdict(goal, n["longest_ms"] < 450)),
    ]


def lock_identity_rows(logs):
    """The longest lock wait with 64 nodes against the tree before the locks were aged
    by the holder seen (lockwait26.json, bench/lock_wait.py --ref)."""
    why = status(logs, "lockwait26")
    m = read_json(logs, "lockwait26")
    need = ("longest_ms", "p99_ms", "runs")
    if why is None and not all(k in m.get(w, {}) for w in ("before", "after") for k in need):
        why = "output not understood"
    goal = "under 450 ms, the age at which a lock is broken"
    label = "longest lock wait with 64 nodes, now / before the locks were aged by their holder"
    if why:
        return [missing(label, why, goal)]
    b, n = m["before"], m["after"]
    return [
        ("longest lock wait, %d nodes over one directory for %.0f s, %d rounds (%d runs), locks aged by the "
         "holder seen; 99th percentile of the runs' longest" % (m["nodes"], m["seconds"], m["rounds"], n["runs"]),
         "%d ms; %d ms" % (n["longest_ms"], n["p99_ms"]),
         "the tree before the holder's mark (%s), built in this run: %d ms; %d ms (%d runs)"
         % (m["ref"], b["longest_ms"], b["p99_ms"], b["runs"]),
         ratio(n["longest_ms"], b["longest_ms"]), verdict(goal, n["longest_ms"] < 450)),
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
    have = all(k in i for k in ("block", "floor", "no-op"))
    # The idle benchmark exits 1 when a goal is missed; its figures still stand.
    if why and why.startswith("failed (1)") and have:
        why = None
    if why is None and not have:
        why = "output not understood"
    cpu_goal, wake_goal, key_goal = "under 1% of one core", "at most 2 a second", "first byte within 2 ms"
    if why:
        return [missing("idle CPU, waiting at the square's menu", why, cpu_goal),
                missing("wake-ups a second, waiting at the square's menu", why, wake_goal),
                missing("key to first answer byte, whole program", why, key_goal),
                missing("key to last answer byte, whole program", why)]
    on, fl, off = i["block"], i["floor"], i["no-op"]
    keys = on["keys"]
    ceiling = "; ceiling, busy poll loop (idle = off): "
    return [
        ("idle CPU, caller on TCP waiting at the square's menu", "%.3f%% of a core" % on["cpu"],
         "floor, blocking C program: %.3f%%" % fl["cpu"] + ceiling + "%.2f%%" % off["cpu"],
         ratio(on["cpu"], fl["cpu"]), verdict(cpu_goal, on["cpu"] < 1.0)),
        ("wake-ups a second (context switches), waiting at the square's menu", "%.2f" % on["wakes"],
         "floor: %.2f" % fl["wakes"] + ceiling + "%.2f" % off["wakes"],
         ratio(on["wakes"], fl["wakes"]), verdict(wake_goal, on["wakes"] <= 2.0)),
        ("key to first answer byte, whole program on TCP (median / max of %d keys)" % keys,
         "%.3f / %.3f ms" % (on["first"][0], on["first"][2]),
         "floor: %.3f / %.3f ms" % (fl["first"][0], fl["first"][2])
         + ceiling + "%.3f / %.3f ms" % (off["first"][0], off["first"][2]),
         ratio(on["first"][0], fl["first"][0]),
         # A shared machine stalls a key now and then; the floor's and the poll loop's
         # counts beside ours tell such a stall from a slow wake-up.
         verdict(key_goal, on["first"][2] <= 2.0) + " (%d/%d keys over; floor %d, poll loop %d)"
         % (on["over"], keys, fl["over"], off["over"])),
        ("key to last answer byte (the whole menu), whole program on TCP (median / max of %d keys)" % keys,
         "%.3f / %.3f ms" % (on["last"][0], on["last"][2]),
         "floor: %.3f / %.3f ms" % (fl["last"][0], fl["last"][2])
         + ceiling + "%.3f / %.3f ms" % (off["last"][0], off["last"][2]),
         ratio(on["last"][0], fl["last"][0]),
         verdict("at most 1.2 times the floor", on["last"][0] <= 1.2 * fl["last"][0])),
    ] + typed_rows(on, fl, off)


def typed_rows(on, fl, off):
    goal = "at least 0.3 of the floor"
    if "typed" not in on or "typed" not in fl:
        return [missing("answers to keys typed ahead", "output not understood", goal)]
    return [
        ("answers to keys typed ahead, %d keys at once, whole program on TCP (median of %d rounds)"
         % (on["typed_keys"], on["typed_rounds"]), "%.2f MB/s" % on["typed"],
         "floor: %.2f MB/s; busy poll loop (idle = off): %.2f MB/s" % (fl["typed"], off.get("typed", 0.0)),
         ratio(on["typed"], fl["typed"]), verdict(goal, on["typed"] >= 0.3 * fl["typed"])),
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


def dos_line_rows(logs):
    why = status(logs, "dosline")
    m = read_json(logs, "dosline")
    if why is None and not m.get("rows"):
        why = "output not understood"
    if why:
        return [missing("DOS program output to a 115200 bit/s caller in DOSBox", why)]
    goals = {20000: 0.97, 10000: 0.8}
    rows = []
    for r in m["rows"]:
        now, before = r["now"], r.get("before")
        drawn = not r["local_off"]
        what = "local screen drawn as the game draws it" if drawn else "local screen off (the send path alone)"
        floor = "polled send of the line: %.0f B/s" % now["floor_bps"]
        if before:
            floor += "; the tree before this work (%s), built in this run: %.0f B/s (%.3g of the line)" % (
                m["ref"], before["kit_bps"], before["ratio"])
        goal = ""
        if drawn and r["cycles"] in goals:
            goal = verdict("at least %.2g of the line" % goals[r["cycles"]], now["ratio"] >= goals[r["cycles"]])
        rows.append(("DOS program output to a 115200 bit/s caller in DOSBox (cycles=fixed %d), %d coloured lines: %s"
                     % (r["cycles"], m["lines"], what), "%.0f B/s" % now["kit_bps"], floor,
                     "%.3g" % now["ratio"], goal))
    return rows


def read_json(logs, name):
    try:
        with open(os.path.join(logs, name + ".json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def long_call_rows(logs):
    why = status(logs, "longcall")
    m = read_json(logs, "longcall")
    need = ("idle_s", "keys", "menu_kib", "idle_kib", "end_kib", "peak_kib", "floor_menu_kib", "floor_end_kib")
    if why is None and not all(k in m for k in need):
        why = "output not understood"
    # The peer door kit is not in the bench: its figure, measured beside this program
    # and the floor in an earlier run, stands as the fixed goal.
    peer_kib = 1864
    goal = "flat, at most the peer door kit's %d KiB" % peer_kib
    if why:
        return [missing("resident memory over a long call", why, goal)]
    call = "%.0f s at the menu, then %d keys" % (m["idle_s"], m["keys"])
    ok = m["end_kib"] <= peer_kib and m["peak_kib"] <= peer_kib and m["end_kib"] <= m["menu_kib"]
    return [
        ("resident memory at the menu / after %s / peak, caller on TCP" % call,
         "%d / %d / %d KiB" % (m["menu_kib"], m["end_kib"], m["peak_kib"]),
         "floor, blocking C program: %d / %d KiB" % (m["floor_menu_kib"], m["floor_end_kib"]),
         ratio(m["end_kib"], m["floor_end_kib"]), verdict(goal, ok)),
    ]


def visit_rows(logs):
    why = status(logs, "visit")
    v = read_json(logs, "visit")
    need = ("start", "probe", "visit", "end", "total", "floor", "wall", "runs", "keys")
    if why is None and not all(k in v for k in need):
        why = "output not understood"
    if why:
        return [missing("CPU time of one visit", why), missing("nodes one processor carries", why)]
    ms = lambda x: "%.2f ms" % (x * 1000)
    rows = [
        ("CPU time of one visit on TCP (%d keys), median of %d: start-up + RIP probe + visit + end"
         % (v["keys"], v["runs"]),
         "%s = %s + %s + %s + %s" % (ms(v["total"]), ms(v["start"]), ms(v["probe"]), ms(v["visit"]), ms(v["end"])),
         "floor, the same keys and bytes answered by the blocking C program: " + ms(v["floor"]),
         ratio(v["total"], v["floor"]), ""),
        ("CPU time of the RIP probe alone (%.2f s of wall time to its end)" % v["probe_wall"], ms(v["probe"]),
         "the whole visit: " + ms(v["total"]), ratio(v["probe"], v["total"]), ""),
    ]
    if "noprobe" in v:
        rows.append(("CPU time of one visit without the RIP probe (start-up + visit + end), the day's %s"
                     % ("visits under way" if v.get("day") == "under way" else "first"), ms(v["noprobe"]),
                     "floor, the same keys and bytes: " + ms(v["floor"]), ratio(v["noprobe"], v["floor"]),
                     verdict("at most 2 times the floor", v["noprobe"] <= 2 * v["floor"])))
    if "probe_syscalls" in v:
        names = ", ".join("%s %d" % kv for kv in sorted(v["probe_syscall_names"].items()))
        rows.append(("system calls of the RIP probe, query to end (strace): %s" % names, "%d" % v["probe_syscalls"],
                     "one a wait: %d waits" % v["probe_waits"], ratio(v["probe_syscalls"], v["probe_waits"]),
                     verdict("one system call a wait", v["probe_syscalls"] <= v["probe_waits"])))
    # A node walking visits back to back keeps the processor busy total/wall of the
    # time; a node whose caller sits at a menu, the idle CPU share.
    i = read_idle(logs).get("block")
    back_to_back = v["wall"] / v["total"]
    if i and i["cpu"] > 0:
        waiting = 100.0 / i["cpu"]
        rows.append(("nodes one processor carries: callers walking visits back to back / callers waiting at a menu",
                     "%.0f / %.0f" % (back_to_back, waiting),
                     "visit: %s of CPU in %.2f s; waiting: %.3f%% of a core" % (ms(v["total"]), v["wall"], i["cpu"]),
                     "", ""))
    return rows


def visit_day_rows(logs):
    """The visit without the probe on a day under way (bench/visit_cpu.py --day-under-way)."""
    label = "CPU time of one visit without the RIP probe (start-up + visit + end), the day's visits under way"
    why = status(logs, "visitday")
    v = read_json(logs, "visitday")
    if why is None and not all(k in v for k in ("noprobe", "floor")):
        why = "output not understood"
    if why:
        return [missing(label, why)]
    return [(label, "%.2f ms" % (v["noprobe"] * 1000), "floor, the same keys and bytes: %.2f ms" % (v["floor"] * 1000),
             ratio(v["noprobe"], v["floor"]), verdict("at most 2 times the floor", v["noprobe"] <= 2 * v["floor"]))]


def gather(logs):
    return (idle_rows(logs) + serial_rows(logs) + before_after_rows(logs) + host_before_after_rows(logs)
            + long_call_rows(logs) + visit_rows(logs) + visit_day_rows(logs) + startup_rows(logs)
            + data_file_rows(logs) + lock_wait_rows(logs) + lock_identity_rows(logs) + dos_rows(logs) + dos_line_rows(logs))


def table(rows):
    head = ("measure", "Korvel Square", "floor (and ceiling) from the same run", "ratio to the floor", "goal")
    lines = ["| " + " | ".join(head) + " |", "|" + "|".join("---" for _ in head) + "|"]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines) + "\n"


BEGIN, END = "<!-- the table of the last make bench -->", "<!-- end of the table -->"


def write_table(out, t):
    """Puts the table between its two marks in OUT_FILE, keeping the write-up around
    it; a file without the marks gets them, the table first and the old text after."""
    try:
        with open(out) as f:
            old = f.read()
    except FileNotFoundError:
        old = ""
    block = BEGIN + "\n" + t + END + "\n"
    if BEGIN in old and END in old:
        new = old[:old.index(BEGIN)] + block + old[old.index(END) + len(END) + 1:]
    else:
        new = block + ("\n" + old if old else "")
    with open(out, "w") as f:
        f.write(new)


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
    write_table(out, t)
    # A benchmark that broke fails `make bench`; one skipped for want of a tool does not.
    broken = [r for r in rows if r[1].startswith("n/a") and not r[1].startswith("n/a (skipped")]
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
