#!/usr/bin/env python3
"""Per-round timeline of the coordination servers' round traces.

Reads the "round_trace.<pid>" files that servers started with
--zentor_round_trace_dir write ("<monotonic ns> <step> <key>" lines), finds
the master (the process whose task executor ran batches) and cuts its steps
into rounds, one per task batch (batch_start .. batch_done, with the
task_post / task_queued of the call that started it). The acceptors' steps
of the round's instance come from every process, the master's own acceptor
included. Prints, per step, the median and p90 over the rounds in
microseconds.

Usage: round_timeline.py [--since=<ns>] <trace dir> [edz dump files...]
(--since: only steps at or after that CLOCK_MONOTONIC time.)
"""
import collections
import glob
import os
import re
import sys


SINCE = 0


def load(path):
    events = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 3:
                continue
            if int(parts[0]) >= SINCE:
                events.append((int(parts[0]), parts[1], int(parts[2])))
    events.sort()
    return events


def pct(values, q):
    if not values:
        return None
    values = sorted(values)
    i = min(len(values) - 1, max(0, int(round(q * (len(values) - 1)))))
    return values[i]


def main():
    global SINCE
    args = sys.argv[1:]
    if args and args[0].startswith("--since="):
        SINCE = int(args[0].split("=", 1)[1])
        args = args[1:]
    trace_dir = args[0]
    procs = {}
    for path in glob.glob(os.path.join(trace_dir, "round_trace.*")):
        procs[path.rsplit(".", 1)[1]] = load(path)
    master = None
    for pid, events in procs.items():
        n = sum(1 for e in events if e[1] == "batch_start")
        if n and (master is None or n > sum(1 for e in procs[master] if e[1] == "batch_start")):
            master = pid
    if master is None:
        print("no batches traced")
        return 1
    mev = procs[master]
    # Acceptor steps by (step, instance): (time, pid) of every process.
    acc = collections.defaultdict(list)
    for pid, events in procs.items():
        for ns, step, key in events:
            if step.startswith("acc_"):
                acc[(step, key)].append((ns, pid))

    rounds = []
    starts = [i for i, e in enumerate(mev) if e[1] == "batch_start"]
    for n, i in enumerate(starts):
        end = starts[n + 1] if n + 1 < len(starts) else len(mev)
        body = mev[i:end]
        first = {}
        all_of = collections.defaultdict(list)
        for ns, step, key in body:
            first.setdefault(step, (ns, key))
            all_of[step].append(ns)
        if "batch_done" not in first or "round_ready" not in first:
            continue  # a batch without a Paxos round (or cut off at the end)
        instances = {k for _, s, k in body if s == "round_ready"}
        if len(instances) != 1:
            continue  # retried or a second round inside: not a plain round
        instance = instances.pop()
        # The call that started this batch: the last task_queued before it.
        j = i - 1
        while j >= 0 and mev[j][1] != "task_queued":
            j -= 1
        if j < 0 or (n > 0 and mev[j][0] < mev[starts[n - 1]][0]):
            continue
        first["task_queued"] = (mev[j][0], -1)
        k = j - 1
        while k >= 0 and mev[k][1] != "task_post":
            k -= 1
        if k >= 0:
            first["task_post"] = (mev[k][0], -1)
        r = {"t": {s: v[0] for s, v in first.items()}, "all": all_of}
        for phase in ("accept", "mark"):
            peers = {}
            for step in ("in", "locked", "write", "written"):
                for ns, pid in acc.get((f"acc_{phase}_{step}", instance), []):
                    peers.setdefault(pid, {})[step] = ns
            r[phase] = peers
        rounds.append(r)

    rows = []

    def gap(name, a, b, note=""):
        vals = [r["t"][b] - r["t"][a] for r in rounds if a in r["t"] and b in r["t"]]
        rows.append((name, vals, note))

    def nth(step, idx):
        out = []
        for r in rounds:
            v = sorted(r["all"].get(step, []))
            out.append(v[idx] if len(v) > idx else None)
        return out

    gap("call handed to the controller runner", "task_post", "task_queued", "wait on controller driver")
    gap("queued -> batch starts", "task_queued", "batch_start")
    gap("batch: global lock", "batch_start", "batch_locked")
    gap("batch: run the tasks", "batch_locked", "batch_flush")
    gap("flush -> WAL submits", "batch_flush", "wal_submit")
    gap("WAL -> proposer queue", "wal_submit", "proposer_queued", "wait on proposer driver")
    gap("proposer queue -> round init", "proposer_queued", "round_init")
    gap("round state init (resolve)", "round_init", "round_ready")
    gap("  init: proposal number read", "round_init", "round_proposal")
    gap("  init: local acceptor's state read", "round_proposal", "round_acceptor")
    gap("  init: view's nodes resolved", "round_acceptor", "round_resolved")
    gap("  init: round state handed over", "round_resolved", "round_ready", "wait on proposer driver")
    gap("ready -> Accept sent", "round_ready", "accept_start")
    # Accept and MarkChosen phases, with the acceptors' parts.
    for phase, start, done in (("accept", "accept_start", "accept_done"),
                               ("mark", "mark_start", "mark_done")):
        label = "Accept" if phase == "accept" else "MarkChosen"
        gap(f"{label} phase (to majority)", start, done)
        # Second reply seen by the sender op: the majority of three.
        rep = nth(f"{phase}_reply", 1)
        vals = [r["t"][done] - x for r, x in zip(rounds, rep) if x is not None and done in r["t"]]
        rows.append((f"  {label}: 2nd reply -> phase done", vals, "wait on proposer driver"))
        sends = [min(r["all"].get(f"stub_{phase}_send", [0]) or [0]) for r in rounds]
        spread = [max(v) - min(v) for v in (r["all"].get(f"stub_{phase}_send", []) for r in rounds)
                  if len(v) >= 2]
        rows.append((f"  {label}: first -> last member's send", spread, "the phase's fan-out"))
        for what, a, b in (("request to acceptor service", None, "in"),
                           ("acceptor state lock", "in", "locked"),
                           ("acceptor checks and read", "locked", "write"),
                           ("acceptor durable write (sync)", "write", "written")):
            vals = []
            for r, s in zip(rounds, sends):
                for pid, p in r[phase].items():
                    if b not in p:
                        continue
                    base = s if a is None else p.get(a)
                    if base:
                        vals.append(p[b] - base)
            rows.append((f"  {label}: {what}", vals, "per acceptor, all three"))
        backs = []
        for r in rounds:
            written = sorted(p["written"] for p in r[phase].values() if "written" in p)
            b = sorted(r["all"].get(f"stub_{phase}_back", []))
            if len(written) >= 2 and len(b) >= 2:
                backs.append(b[1] - written[1])
        rows.append((f"  {label}: 2nd sync done -> 2nd stub reply", backs, "reply over the peer transport"))
        if phase == "accept":
            gap("Accept done -> mark-chosen lock granted", "accept_done", "mark_locked")
            gap("lock granted -> MarkChosen sent", "mark_locked", "mark_start")
    gap("MarkChosen done -> submitter told", "mark_done", "round_reported")
    gap("submitter -> WAL callback", "round_reported", "wal_chosen")
    gap("WAL callback -> WAL runner", "wal_chosen", "wal_done", "wait on WAL runner")
    gap("WAL done -> batch durable", "wal_done", "batch_durable")
    gap("batch durable -> batch op finishes", "batch_durable", "batch_finish")
    gap("answers sent -> batch done", "batch_finish", "batch_done")
    gap("SERVER TOTAL (call queued -> batch done)", "task_post", "batch_done")
    gap("batch total (batch start -> done)", "batch_start", "batch_done")
    print(f"rounds: {len(rounds)} (master pid {master}); microseconds")
    print(f"{'step':52s} {'median':>9s} {'p90':>9s}  note")
    for name, vals, note in rows:
        us = [v / 1000.0 for v in vals if v is not None]
        if not us:
            print(f"{name:52s} {'-':>9s} {'-':>9s}  {note}")
            continue
        print(f"{name:52s} {pct(us, 0.5):9.1f} {pct(us, 0.9):9.1f}  {note}")

    # Event drivers' queueing delay, from the servers' /edz pages.
    for dump in args[1:]:
        try:
            html = open(dump).read()
        except OSError:
            continue
        print(f"\nqueueing delay per event driver component ({os.path.basename(dump)}):")
        banner = ""
        for m in re.finditer(r"(EventDriver [^<:]+:[^<]*)|<tr>(.*?)</tr>", html, re.S):
            if m.group(1):
                banner = m.group(1).strip()
                continue
            cells = [re.sub(r"<[^>]+>", "", c).strip()
                     for c in re.findall(r"<t[dh][^>]*>(.*?)</t[dh]>", m.group(2), re.S)]
            if len(cells) == 8 and banner and cells[0] != "Component Name":
                print(f"  {banner.split(':')[0]:34s} {cells[0]:28s} events {cells[4]:>8s}"
                      f"  avg wait {cells[6]:>9s} us  avg run {cells[7]:>9s} us")
    return 0


if __name__ == "__main__":
    sys.exit(main())
