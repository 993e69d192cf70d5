#!/usr/bin/env python3
"""One table of every figure beside its floor, from the benchmarks' JSON outputs.

Usage: bench/table.py OUT_DIR   (OUT_DIR holds bench_<name>.json, one per program)

Each row names a figure, the value measured, the floor measured in the same run
on the same machine, and how many times the floor's cost the figure is (for
times: figure / floor; for rates: floor / figure; for memory: the growth over
the floor). A row whose benchmark did not run shows "not run".
"""
import json
import pathlib
import sys

# (figure, program, benchmark, field, floor benchmark, floor field, floor description, kind)
# kind: "time" (smaller is better), "rate" (larger is better), "memory" (KiB), "count" (smaller is
# better), "percent" (a share of the floor's figure, shown beside it)
ROWS = [
    ("EventTrack, host thread, median (writer idle)", "eventlog", "BM_EventTrack_WriterIdle", "median_ns",
     "BM_Floor_HandOver_ReceiverIdle", "median_ns", "hand one item to an idle thread", "time"),
    ("EventTrack, host thread, p99 (writer idle)", "eventlog", "BM_EventTrack_WriterIdle", "p99_ns",
     "BM_Floor_HandOver_ReceiverIdle", "p99_ns", "hand one item to an idle thread", "time"),
    ("EventTrack, host thread, median (writer busy)", "eventlog", "BM_EventTrack_WriterBusy", "median_ns",
     "BM_Floor_HandOver_ReceiverBusy", "median_ns", "hand one item to a busy thread", "time"),
    ("EventTrack, host thread, p99 (writer busy)", "eventlog", "BM_EventTrack_WriterBusy", "p99_ns",
     "BM_Floor_HandOver_ReceiverBusy", "p99_ns", "hand one item to a busy thread", "time"),
    ("Event lines persisted", "eventlog", "BM_PersistedLines", "items_per_second",
     "BM_Floor_ReadHeaderAndAppend", "items_per_second", "read first line, open-append-close", "rate"),
    ("Sync of a 1 MiB log, qwserver on loopback", "sync", "BM_SyncFullLog", "real_time",
     "BM_FloorGzipAndSignature", "real_time", "gzip + sign the same log", "time"),
    ("App::Start, host thread, median", "app", "BM_AppStart_HostThread", "median_us",
     "BM_Floor_StartWork", "median_us", "probe the log, read 2 KiB of the module", "time"),
    ("App::Start, host thread, p99", "app", "BM_AppStart_HostThread", "p99_us",
     "BM_Floor_StartWork", "p99_us", "probe the log, read 2 KiB of the module", "time"),
    ("Resident memory after Start", "app", "BM_Memory", "after_start_KiB",
     "BM_Memory", "floor_before_library_KiB", "the process before the library", "memory"),
    ("Resident memory after 1M events", "app", "BM_Memory", "after_1M_events_KiB",
     "BM_Memory", "floor_before_library_KiB", "the process before the library", "memory"),
    ("Resident memory after a drained 1M-event flood", "app", "BM_Memory", "after_1M_events_KiB",
     "BM_Memory", "after_start_KiB", "the process after Start", "memory"),
    ("Resident memory after Stop", "app", "BM_Memory", "after_stop_KiB",
     "BM_Memory", "after_start_KiB", "the process after Start", "memory"),
    ("Persisted lines per second, flood", "flood", "BM_Flood_CpuAndPool", "lines_per_s",
     "BM_Floor_PerLineRate", "lines_per_s", "read first line, open-append-close", "rate"),
    ("CPU per million persisted lines, flood, all threads", "flood", "BM_Flood_CpuAndPool", "cpu_s_per_M_lines",
     "BM_Floor_BatchedWriter", "cpu_s_per_M_lines", "format lines, append 64 KiB at once", "time"),
    ("The pool's threads' share of that CPU", "flood", "BM_Flood_CpuAndPool", "pool_cpu_share_pct",
     "BM_Flood_CpuAndPool", "cpu_s_per_M_lines", "the process's CPU per million lines", "percent"),
    ("System calls per persisted line, flood", "flood", "BM_Syscalls_Flood", "syscalls_per_line",
     "BM_Floor_Syscalls_PerLine", "syscalls_per_line", "read first line, open-append-close", "count"),
    ("System calls per persisted line, paced (1 event per 100 µs)", "flood", "BM_Syscalls_Paced",
     "syscalls_per_line", "BM_Floor_Syscalls_PerLine", "syscalls_per_line", "read first line, open-append-close",
     "count"),
    ("EventTrack in a burst of 20,000, p99.9", "flood", "BM_EventTrack_Burst", "p999_ns",
     "BM_Floor_LockedPush_Burst", "p999_ns", "locked push into a deque", "time"),
    ("EventTrack in a burst of 20,000, maximum", "flood", "BM_EventTrack_Burst", "max_ns",
     "BM_Floor_LockedPush_Burst", "max_ns", "locked push into a deque", "time"),
    ("CreateSignature (RSA-1024, SHA-256)", "crypto", "BM_CreateSignature", "cpu_time",
     "BM_Floor_Sha256OfText", "cpu_time", "SHA-256 of the same text", "time"),
    ("VerifySignature", "crypto", "BM_VerifySignature", "cpu_time",
     "BM_Floor_Sha256OfText", "cpu_time", "SHA-256 of the same text", "time"),
    ("EncryptString (build key block)", "crypto", "BM_EncryptString", "cpu_time",
     "BM_Floor_Sha256OfBuildKey", "cpu_time", "SHA-256 of the block's text", "time"),
    ("SaveConfig (qwconfig.xml)", "crypto", "BM_SaveConfig", "real_time",
     "BM_Floor_AtomicWriteOfSameSize", "real_time", "atomic write of the same size", "time"),
    ("ReadConfigFile", "crypto", "BM_ReadConfigFile", "real_time",
     "BM_Floor_ReadOfSameSize", "real_time", "read of the same size", "time"),
    ("Machine description, full collection", "sysinfo", "BM_FullCollection", "real_time",
     "BM_Floor_ReadProcessorList", "real_time", "read /proc/cpuinfo once", "time"),
    ("qwserver registrations, 1 client", "server_load", "BM_Registration/min_time:1.000/real_time/threads:1",
     "reg/s", "BM_ProbeFloor/min_time:0.300/real_time/threads:1", "probe/s", "bare probe round trip", "rate"),
    ("qwserver registrations, 16 clients", "server_load", "BM_Registration/min_time:1.000/real_time/threads:16",
     "reg/s", "BM_ProbeFloor/min_time:0.300/real_time/threads:16", "probe/s", "bare probe round trip", "rate"),
    ("qwserver syncs with upload, 1 client", "server_load", "BM_SyncWithUpload/min_time:1.000/real_time/threads:1",
     "sync+upload/s", "BM_ProbeFloor/min_time:0.300/real_time/threads:1", "probe/s", "bare probe round trip",
     "rate"),
    ("qwserver syncs with upload, 16 clients", "server_load",
     "BM_SyncWithUpload/min_time:1.000/real_time/threads:16", "sync+upload/s",
     "BM_ProbeFloor/min_time:0.300/real_time/threads:16", "probe/s", "bare probe round trip", "rate"),
    ("Dashboard API overview, 10M events (goal 200 ms)", "dashboard", "BM_Api_overview", "real_time",
     "BM_Floor_CountPeriodEvents", "real_time", "count the period's events by the day index", "time"),
    ("Dashboard API events, 10M events (goal 200 ms)", "dashboard", "BM_Api_events", "real_time",
     "BM_Floor_CountPeriodEvents", "real_time", "count the period's events by the day index", "time"),
    ("Dashboard API features, 10M events (goal 200 ms)", "dashboard", "BM_Api_features", "real_time",
     "BM_Floor_CountPeriodEvents", "real_time", "count the period's events by the day index", "time"),
    ("Dashboard API exceptions, 10M events (goal 200 ms)", "dashboard", "BM_Api_exceptions", "real_time",
     "BM_Floor_CountPeriodEvents", "real_time", "count the period's events by the day index", "time"),
    ("Dashboard API versions, 10M events (goal 200 ms)", "dashboard", "BM_Api_versions", "real_time",
     "BM_Floor_CountPeriodEvents", "real_time", "count the period's events by the day index", "time"),
    ("Dashboard API sysinfo, 10M events (goal 200 ms)", "dashboard", "BM_Api_sysinfo", "real_time",
     "BM_Floor_CountPeriodEvents", "real_time", "count the period's events by the day index", "time"),
    ("Dashboard API installations, 10M events (goal 200 ms)", "dashboard", "BM_Api_installations", "real_time",
     "BM_Floor_CountPeriodEvents", "real_time", "count the period's events by the day index", "time"),
    ("Dashboard API installation, 10M events (goal 200 ms)", "dashboard", "BM_Api_installation", "real_time",
     "BM_Floor_CountPeriodEvents", "real_time", "count the period's events by the day index", "time"),
    ("Dashboard API refusals, 10M events (goal 200 ms)", "dashboard", "BM_Api_refusals", "real_time",
     "BM_Floor_CountPeriodEvents", "real_time", "count the period's events by the day index", "time"),
    ("Dashboard API configuration, 10M events (goal 200 ms)", "dashboard", "BM_Api_configuration", "real_time",
     "BM_Floor_CountPeriodEvents", "real_time", "count the period's events by the day index", "time"),
    ("Dashboard API products, 10M events (goal 200 ms)", "dashboard", "BM_Api_products", "real_time",
     "BM_Floor_CountPeriodEvents", "real_time", "count the period's events by the day index", "time"),
    ("qwserver syncs with upload, 1 client, PostgreSQL", "server_load_postgres",
     "BM_SyncWithUpload/min_time:1.000/real_time/threads:1", "sync+upload/s",
     "BM_ProbeFloor/min_time:0.300/real_time/threads:1", "probe/s", "bare probe round trip", "rate"),
    ("qwserver syncs with upload, 16 clients, PostgreSQL", "server_load_postgres",
     "BM_SyncWithUpload/min_time:1.000/real_time/threads:16", "sync+upload/s",
     "BM_ProbeFloor/min_time:0.300/real_time/threads:16", "probe/s", "bare probe round trip", "rate"),
    ("qwserver accept of a 1 MiB log (138 KiB gzip), SQLite", "ingest",
     "BM_Accept/postgres:0/min_time:2.000/real_time", "real_time",
     "BM_FloorDurableWrite/min_time:1.000/real_time", "real_time", "write + fsync the gzip's bytes", "time"),
    ("qwserver accept of a 1 MiB log, PostgreSQL", "ingest",
     "BM_Accept/postgres:1/min_time:2.000/real_time", "real_time",
     "BM_FloorDurableWrite/min_time:1.000/real_time", "real_time", "write + fsync the gzip's bytes", "time"),
    ("qwserver parse+store of a 1 MiB log, SQLite", "ingest",
     "BM_ParseAndStore/postgres:0/min_time:2.000/real_time", "real_time",
     "BM_FloorBulkInsert/postgres:0/min_time:2.000/real_time", "real_time",
     "its rows, one prepared statement, one transaction", "time"),
    ("qwserver parse+store of a 1 MiB log, PostgreSQL", "ingest",
     "BM_ParseAndStore/postgres:1/min_time:2.000/real_time", "real_time",
     "BM_FloorBulkInsert/postgres:1/min_time:2.000/real_time", "real_time", "its rows in one COPY", "time"),
    ("Report 'events', 10M lines, from the rollups", "reports", "BM_Report/events/min_time:1.000", "real_time",
     "BM_ReportFromRawLines/events/iterations:1", "real_time", "the same from the raw lines", "time"),
    ("Report 'events-daily', 10M lines, from the rollups", "reports", "BM_Report/events-daily/min_time:1.000",
     "real_time", "BM_ReportFromRawLines/events-daily/iterations:1", "real_time", "the same from the raw lines",
     "time"),
    ("Report 'exceptions', 10M lines, from the rollups", "reports", "BM_Report/exceptions/min_time:1.000",
     "real_time", "BM_ReportFromRawLines/exceptions/iterations:1", "real_time", "the same from the raw lines",
     "time"),
]

UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def load(out_dir):
    """Benchmarks by program, then by name (with and without its arguments)."""
    found = {}
    for path in sorted(pathlib.Path(out_dir).glob("bench_*.json")):
        program = path.stem[len("bench_"):]
        try:
            runs = json.loads(path.read_text()).get("benchmarks", [])
        except (OSError, ValueError) as error:
            print(f"table: {path.name} unreadable ({error})", file=sys.stderr)
            continue
        by_name = {}
        for run in runs:
            if run.get("run_type", "iteration") != "iteration" or run.get("error_occurred"):
                continue
            by_name[run["name"]] = run
            by_name.setdefault(run["name"].split("/")[0], run)
        found[program] = by_name
    return found


def value_of(run, field):
    """A field in seconds for the time fields, as it stands otherwise."""
    if run is None or field not in run:
        return None
    value = float(run[field])
    if field in ("real_time", "cpu_time"):
        value *= UNIT_SECONDS.get(run.get("time_unit", "ns"), 1e-9)
    elif field.endswith("_ns"):
        value *= 1e-9
    elif field.endswith("_us"):
        value *= 1e-6
    return value


def show(value, kind, field):
    if value is None:
        return "not run"
    if kind == "percent" and field.endswith("_pct"):
        return f"{value:.1f} %"
    if kind == "count":
        return f"{value:.3g}"
    if kind == "memory":
        return f"{value / 1024:.1f} MiB"
    if kind == "rate":
        unit = {"items_per_second": "lines/s", "lines_per_s": "lines/s"}.get(field, "/s")
        return f"{value / 1000:.2f}k {unit}" if value >= 1000 else f"{value:.1f} {unit}"
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6)):
        if value >= scale:
            return f"{value / scale:.3g} {unit}"
    return f"{value / 1e-9:.3g} ns"


def relation(value, floor, kind):
    if value is None or floor is None or floor == 0 or value == 0:
        return ""
    if kind == "memory":
        return f"+{(value - floor) / 1024:.1f} MiB"
    if kind == "percent":
        return ""
    ratio = value / floor if kind in ("time", "count") else floor / value
    return f"{ratio:.2f}x" if ratio >= 0.01 else f"{ratio:.5f}x"


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    found = load(sys.argv[1])
    table = [("Figure", "Measured", "Floor", "Floor measured", "Figure vs floor")]
    for figure, program, name, field, floor_name, floor_field, floor_text, kind in ROWS:
        runs = found.get(program, {})
        value = value_of(runs.get(name), field)
        floor = value_of(runs.get(floor_name), floor_field)
        floor_kind = "time" if kind == "percent" else kind
        table.append((figure, show(value, kind, field), floor_text, show(floor, floor_kind, floor_field),
                      relation(value, floor, kind)))
    widths = [max(len(row[i]) for row in table) for i in range(len(table[0]))]
    for index, row in enumerate(table):
        print("  ".join(cell.ljust(widths[i]) for i, cell in enumerate(row)).rstrip())
        if index == 0:
            print("  ".join("-" * w for w in widths))
    return 0


if __name__ == "__main__":
    sys.exit(main())
