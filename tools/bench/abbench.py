#!/usr/bin/python3
"""Paired measurement shared by every benchmark script.

Each figure is a pair: the project's call (A) and its peer (B). Runs
alternate in short blocks, A B in odd rounds and B A in even ones, so a
change of load on the machine hits both sides alike. Every round gives one
ratio; the table shows the median of the rounds and their spread (the
interquartile range of the per-round ratios), always in one direction:

  throughput: project / peer, higher is better
  wall time, memory: project / peer, lower is better

A figure whose spread is larger than its distance to the goal is flagged as
noise: rerun it on a quieter machine before acting on it.

Two kinds of pairs:
  gbench   one Google Benchmark binary; A and B are benchmark names, each
           block a run of that benchmark alone (items or bytes per second).
  command  two argument vectors run as child processes; wall time from a
           monotonic nanosecond clock, peak resident set from wait4.

Used as a module by the scripts under tools/bench and beside the benchmarks.
"""

import argparse
import contextlib
import json
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def parse_cpus(spec, want):
    """'none', 'auto' (the `want` least busy processors) or a list '2,3,5-7'."""
    spec = os.environ.get("BENCH_CPUS", spec or "auto")
    if spec == "none":
        return None
    if spec == "auto":
        return idlest_cpus(want)
    cpus = []
    for part in spec.split(","):
        lo, _, hi = part.partition("-")
        cpus.extend(range(int(lo), int(hi or lo) + 1))
    return cpus


def _cpu_times():
    busy = {}
    with open("/proc/stat") as f:
        for line in f:
            name, *vals = line.split()
            if not name.startswith("cpu") or name == "cpu":
                continue
            vals = [int(v) for v in vals]
            idle = vals[3] + (vals[4] if len(vals) > 4 else 0)
            busy[int(name[3:])] = (sum(vals) - idle, sum(vals))
    return busy


def idlest_cpus(want, sample_seconds=0.5):
    allowed = sorted(os.sched_getaffinity(0))
    first = _cpu_times()
    time.sleep(sample_seconds)
    second = _cpu_times()
    load = {}
    for cpu in allowed:
        if cpu in first and cpu in second:
            b0, t0 = first[cpu]
            b1, t1 = second[cpu]
            load[cpu] = (b1 - b0) / max(1, t1 - t0)
    return sorted(sorted(load, key=lambda c: load[c])[:max(1, want)])


def machine_load():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def quartiles(values):
    values = sorted(values)
    if len(values) < 2:
        return values[0], values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[1], q[2]


class Pair:
    def __init__(self, label, a, b, goal, lower_is_better=False):
        self.label, self.a, self.b = label, a, b
        self.goal, self.lower_is_better = goal, lower_is_better
        self.ratios = []
        self.extra = {}  # label -> list of secondary ratios (e.g. memory)
        self.extra_goals = {}  # label -> goal of a secondary ratio (lower is better)


def _taskset(cpus):
    return ["taskset", "-c", ",".join(map(str, cpus))] if cpus else []


def gbench_block(binary, name, min_time, cpus, extra_args=()):
    """Runs one benchmark alone; returns its items (or bytes) per second."""
    cmd = _taskset(cpus) + [binary, "--benchmark_filter=^%s$" % name,
                            "--benchmark_min_time=%g" % min_time, "--benchmark_format=json",
                            *extra_args]
    out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    runs = [r for r in json.loads(out.stdout)["benchmarks"] if r.get("run_type") != "aggregate"]
    if not runs:
        raise SystemExit("benchmark %s did not run (filter matched nothing)" % name)
    run = runs[0]
    if run.get("error_occurred"):
        raise SystemExit("benchmark %s failed: %s" % (name, run.get("error_message")))
    for key in ("items_per_second", "bytes_per_second"):
        if key in run:
            return run[key]
    return 1e9 / run["real_time"]  # operations per second when no counter is set


def measure_gbench(binary, pairs, rounds, min_time, cpus, extra_args=()):
    for r in range(rounds):
        for p in pairs:
            order = (p.a, p.b) if r % 2 == 0 else (p.b, p.a)
            rate = {name: gbench_block(binary, name, min_time, cpus, extra_args) for name in order}
            p.ratios.append(rate[p.a] / rate[p.b])


def _stages(argv):
    """One argument vector, or a pipeline given as a list of them."""
    return argv if argv and isinstance(argv[0], (list, tuple)) else [argv]


def _run_timed(argv, env, cpus):
    """Runs argv (or a pipeline: each stage's output into the next one's
    input, the last one's to /dev/null); wall seconds until every stage has
    ended, the largest peak resident set (KiB) and the CPU seconds of all."""
    stages = _stages(argv)
    start = time.perf_counter_ns()
    procs, prev = [], None
    for i, stage in enumerate(stages):
        last = i == len(stages) - 1
        proc = subprocess.Popen(_taskset(cpus) + list(stage), env=env, stdin=prev,
                                stdout=subprocess.DEVNULL if last else subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        if prev is not None:
            prev.close()
        prev = proc.stdout
        procs.append(proc)
    peak, cpu = 0, 0.0
    for stage, proc in zip(stages, procs):
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            raise SystemExit("%s exited with %d" % (stage[0], proc.returncode))
        peak = max(peak, usage.ru_maxrss)
        cpu += usage.ru_utime + usage.ru_stime
    elapsed = time.perf_counter_ns() - start
    return elapsed / 1e9, peak, cpu


def peak_kib(argv, env=None):
    """Peak resident set of one run of argv (of a pipeline: its largest
    stage) in KiB, taken by /usr/bin/time: wait4 in this script would also
    count the launcher's own set, which the child's exec keeps as its
    starting peak."""
    stages = _stages(argv)
    timed = []
    for i, stage in enumerate(stages):
        fd, path = tempfile.mkstemp(prefix="peak-")
        os.close(fd)
        timed.append((["/usr/bin/time", "-o", path, "-f", "PEAK %M"] + list(stage), path))
    try:
        _run_timed([t for t, _ in timed], env, None)
        peaks = []
        for _, path in timed:
            with open(path) as f:
                peaks.append(int(f.read().split("PEAK ")[-1].split()[0]))
        return max(peaks)
    finally:
        for _, path in timed:
            os.unlink(path)


def measure_commands(pairs, rounds, block, cpus, env=None):
    """Each pair's a and b are argument vectors (or pipelines, see
    _run_timed); ratios of mean wall time, of mean CPU time under
    extra['cpu'] and of peak resident set under extra['memory']."""
    for r in range(rounds):
        for p in pairs:
            sides = {"a": ([], [], []), "b": ([], [], [])}
            order = ("a", "b") if r % 2 == 0 else ("b", "a")
            for _ in range(block):
                for side in order:
                    secs, kb, cpu = _run_timed(getattr(p, side), env, cpus)
                    sides[side][0].append(secs)
                    sides[side][1].append(kb)
                    sides[side][2].append(cpu)
            (at, am, ac), (bt, bm, bc) = sides["a"], sides["b"]
            p.ratios.append(statistics.mean(at) / statistics.mean(bt))
            p.extra.setdefault("memory", []).append(max(am) / max(bm))
            p.extra.setdefault("cpu", []).append(statistics.mean(ac) / max(1e-9, statistics.mean(bc)))
            p.extra.setdefault("_a_secs", []).append(statistics.mean(at))
            p.extra.setdefault("_b_secs", []).append(statistics.mean(bt))


def verdict(median, spread, goal, lower_is_better):
    met = median <= goal if lower_is_better else median >= goal
    if spread > abs(median - goal):
        return "noise"
    return "met" if met else "MISSED"


def print_table(title, pairs, header_lines):
    print(title)
    for line in header_lines:
        print("  " + line)
    rows = []
    for p in pairs:
        rows.append((p.label, p.ratios, p.goal, p.lower_is_better))
        for name, values in p.extra.items():
            if not name.startswith("_"):
                rows.append(("  " + name, values, p.extra_goals.get(name), True))
    width = max(30, max(len(r[0]) for r in rows) + 2)
    print("%-*s %8s %8s %10s  %s" % (width, "figure", "median", "spread", "goal", "verdict"))
    for label, values, goal, lower in rows:
        _, med, _ = quartiles(values)
        q1, _, q3 = quartiles(values)
        spread = q3 - q1
        if goal is None:
            print("%-*s %8.3f %8.3f %10s  %s" % (width, label, med, spread, "-", ""))
            continue
        print("%-*s %8.3f %8.3f %10s  %s" % (width, label, med, spread,
                                             ("<=" if lower else ">=") + "%.2f" % goal,
                                             verdict(med, spread, goal, lower)))


def start_stand_in(bindir, work, password, *flags):
    """Starts the stand-in management service (bindir/fake_mgmt) on a free
    loopback port with one account and the given flags, its port and
    certificate files in `work`; returns (process, port, certificate path)
    once it serves. The caller stops it (terminate, wait)."""
    port_file, cert = os.path.join(work, "port"), os.path.join(work, "cert.pem")
    server = subprocess.Popen([os.path.join(bindir, "fake_mgmt"), "-password=" + password,
                               "-port_file=" + port_file, "-cert_file=" + cert, "-log_requests=false", *flags],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(200):
        if all(os.path.exists(f) and os.path.getsize(f) for f in (port_file, cert)):
            return server, open(port_file).read().strip(), cert
        if server.poll() is not None:
            break
        time.sleep(0.05)
    server.terminate()
    server.wait()
    raise SystemExit("the stand-in management service did not start")


@contextlib.contextmanager
def stand_in(bindir, work, password, *flags):
    """start_stand_in as a context: (port, certificate path), the service
    stopped at the end."""
    server, port, cert = start_stand_in(bindir, work, password, *flags)
    try:
        yield port, cert
    finally:
        server.terminate()
        server.wait()


def audit_sink(path):
    """A datagram socket at path that takes quelby_cli's audit records (so no
    run takes the error path of a missing receiver); a thread drains it into
    the returned list. The caller closes the socket."""
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind(path)
    records = []

    def drain():
        while True:
            try:
                records.append(sock.recv(65536))
            except OSError:
                return
    threading.Thread(target=drain, daemon=True).start()
    return sock, records


def median(values):
    return sorted(values)[len(values) // 2]


def common_header(rounds, block_text, cpus, lower_is_better):
    direction = ("project / peer; lower is better" if lower_is_better
                 else "project throughput / peer throughput; higher is better")
    return [
        "ratio: " + direction,
        "median of %d rounds, A/B alternating in blocks of %s (ABBA order); "
        "spread = interquartile range of the per-round ratios" % (rounds, block_text),
        "pinned to CPUs %s; load average %s when started" %
        (",".join(map(str, cpus)) if cpus else "none (not pinned)", machine_load()),
        "verdict 'noise': the spread exceeds the distance to the goal",
    ]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--binary", required=True, help="Google Benchmark binary")
    ap.add_argument("--title", default="benchmark")
    ap.add_argument("--rounds", type=int, default=int(os.environ.get("BENCH_ROUNDS", 7)))
    ap.add_argument("--min_time", type=float, default=float(os.environ.get("BENCH_MIN_TIME", 0.1)))
    ap.add_argument("--cpus", default=None, help="none, auto or a list such as 2,3 (env BENCH_CPUS)")
    ap.add_argument("--ncpus", type=int, default=1, help="processors taken by --cpus=auto")
    ap.add_argument("--filter", default=os.environ.get("BENCH_FILTER", ""),
                    help="only figures whose label contains this text")
    ap.add_argument("--arg", action="append", default=[],
                    help="extra argument for every run of the binary (repeatable)")
    ap.add_argument("pairs", nargs="+", help="label|ours|peer|goal")
    args = ap.parse_args()
    pairs = []
    for spec in args.pairs:
        label, a, b, goal = spec.split("|")
        if args.filter and args.filter not in label:
            continue
        pairs.append(Pair(label, a, b, float(goal)))
    cpus = parse_cpus(args.cpus, args.ncpus)
    block = "%g s" % args.min_time
    own = sorted({m.group(1) for p in pairs for m in [re.search(r"min_time:([0-9.]+)", p.a + p.b)] if m})
    if own:
        block += " (%s s where the benchmark's name gives its min_time)" % "/".join(
            "%g" % float(t) for t in own)
    header = common_header(args.rounds, block, cpus, False)
    if not pairs:
        raise SystemExit("no figure matches the filter %r" % args.filter)
    measure_gbench(args.binary, pairs, args.rounds, args.min_time, cpus, args.arg)
    print_table(args.title, pairs, header)


if __name__ == "__main__":
    sys.exit(main())
