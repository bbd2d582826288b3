#!/usr/bin/python3
"""quelby_cli list commands in text against `curl | jq .` on the same answer.

Starts the stand-in management service with one large answer per listing
(5,000 views of about 3.5 MB, and alerts, users and nodes of a similar
size), then alternates, through the shared paired measurement (abbench.py),
one-shot runs of quelby_cli (log in, list, log out; text output) with curl
making the same login, listing and logout calls over one connection and
piping the listing into `jq .`. The service answers both uncompressed
(quelby_cli's client asks for gzip, curl does not; the stand-in's own
compression of a 3.5 MB answer would be most of what is timed). Figures: wall time, CPU time (all processes of the side) and
peak resident set (the pipeline's largest process, measured apart by
/usr/bin/time).

  tools/bench/quelby_cli_list_bench.py [build dir]
Settings from the environment: BENCH_ROUNDS, BENCH_BLOCK (runs of each per
round), BENCH_CPUS, BENCH_FILTER (a listing name: view, alert, user, node).
"""

import copy
import json
import os
import secrets
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import abbench  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
V1 = "/quelbyservices/api/v1"

# The members of the full view kept in the benchmark's views (about 700
# bytes each, as a cluster's views of 3.5 MB for 5,000 come): names, ids,
# paths, protocols, quota, flags.
VIEW_KEPT = ("viewId", "name", "storageDomainId", "storageDomainName", "category", "createTimeMsecs",
             "basicMountPath", "nfsMountPaths", "smbMountPaths", "protocolAccess", "securityMode",
             "description", "tenantId", "logicalQuota", "s3AccessPath", "ownerInfo",
             "caseInsensitiveNamesEnabled", "enableSmbViewDiscovery", "enableNfsViewDiscovery",
             "viewLockEnabled", "isReadOnly", "nfsRootSquash", "versioning")


def views(n):
    full = json.load(open(os.path.join(ROOT, "quelby/cli/main/testdata/view_full.json")))
    base = {k: v for k, v in full.items() if k in VIEW_KEPT}
    out = []
    for i in range(n):
        v = copy.deepcopy(base)
        v["viewId"] = 1000 + i
        v["name"] = "view-%05d" % i
        v["basicMountPath"] = "/view-%05d" % i
        out.append(v)
    return {"views": out, "count": n, "lastResult": True}


def alerts(n):
    return [{"id": "a%06d" % i, "alertCode": "CE00610012", "alertType": 1007, "alertCategory": "kDisk",
             "severity": ["kCritical", "kWarning", "kInfo"][i % 3], "alertState": "kOpen",
             "latestTimestampUsecs": 1767323040000000 + i * 1000000,
             "alertDocument": {"alertName": "DiskBad", "alertDescription": "disk %d of node %d failed" % (i % 12, i),
                               "alertCause": "media errors above the limit"},
             "resolutionDetails": {"resolutionId": i, "resolutionSummary": "replaced"}}
            for i in range(n)]


def users(n):
    return [{"sid": "S-1-5-21-%d" % (7000 + i), "username": "user%05d" % i, "domain": "LOCAL",
             "roles": ["TARVEX_VIEWER", "TARVEX_ADMIN"][: 1 + i % 2], "emailAddress": "user%05d@example.com" % i,
             "description": "benchmark user %d" % i, "createdTimeMsecs": 1700000000000 + i,
             "lastUpdatedTimeMsecs": 1700000001000 + i, "effectiveTimeMsecs": 1704164640000,
             "expiredTimeMsecs": 1749283740000, "primaryGroupName": "g1", "additionalGroupNames": ["g2", "g3"],
             "s3AccountId": "acc-%d" % i, "s3AccessKeyId": "AK%08d" % i, "isAccountLocked": False,
             "lockoutReason": "LockedByAdmin", "isUserExemptFromMfa": i % 2 == 0}
            for i in range(n)]


def nodes(n):
    return [{"id": i + 1, "ip": "10.0.%d.%d" % (i // 250, i % 250 + 1), "hostName": "node-%04d" % i,
             "clusterPartitionId": 3, "clusterPartitionName": "primary", "nodeSoftwareVersion": "7.2.1",
             "diskCount": 12, "offlineMountPathsOfDisks": [], "maxPhysicalCapacityBytes": 2199023255552,
             "inMaintenanceMode": False, "isAppNode": False,
             "chassisInfo": {"chassisName": "ch-%d" % (i // 4), "chassisId": 11 + i // 4, "rackId": 2},
             "capacityByTier": [{"storageTier": "SATA-SSD", "tierMaxPhysicalCapacityBytes": 1099511627776}],
             "systemDisks": [{"id": 1, "devicePath": "/dev/sda", "offline": False}],
             "stats": {"usagePerfStats": {"readIos": 10 * i, "writeIos": 20 * i, "readLatencyMsecs": 1.5,
                                          "totalPhysicalUsageBytes": 1073741824,
                                          "physicalCapacityBytes": 4294967296}},
             "nodeHardwareInfo": {"cpu": "8 cores", "memorySizeBytes": 68719476736, "network": "2x25G"}}
            for i in range(n)]


# name, command words, route, body maker, count
LISTINGS = [
    ("view", ["view", "list"], "/v2/file-services/views", views, 5000),
    ("alert", ["alert", "list"], V1 + "/public/alerts", alerts, 9500),
    ("user", ["user", "list"], V1 + "/public/users", users, 7000),
    ("node", ["node", "list"], V1 + "/nodes", nodes, 4800),
]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    bindir = os.path.join(build, "bin")
    rounds = int(os.environ.get("BENCH_ROUNDS", 7))
    block = int(os.environ.get("BENCH_BLOCK", 3))
    only = os.environ.get("BENCH_FILTER", "")
    chosen = [l for l in LISTINGS if not only or only in l[0]]
    if not chosen:
        raise SystemExit("no listing matches the filter %r" % only)
    with tempfile.TemporaryDirectory() as work:
        password = "Bench-" + secrets.token_hex(6)
        replies, sizes = [], {}
        for name, _, route, make, count in chosen:
            path = os.path.join(work, name + ".json")
            with open(path, "w") as f:
                json.dump(make(count), f, separators=(",", ":"))
            sizes[name] = (count, os.path.getsize(path))
            replies.append("GET %s=%s" % (route, path))
        audit_path = os.path.join(work, "audit.sock")
        audit, _ = abbench.audit_sink(audit_path)
        with abbench.stand_in(bindir, work, password, "-json_replies=" + ",".join(replies),
                              "-gzip_json_replies=false") as (port, cert):
            base = "https://127.0.0.1:" + port
            os.makedirs(os.path.join(work, "logs"))
            env = dict(os.environ, SSL_CERT_FILE=cert, TMPDIR=work, QUELBY_CLI_SYSLOG_SOCKET=audit_path)
            with open(os.path.join(work, "login.json"), "w") as f:
                f.write('{"username":"admin","domain":"LOCAL","password":"%s"}' % password)
            jar = os.path.join(work, "jar")
            common = ["--cacert", cert, "-c", jar, "-b", jar, "-sS"]
            pairs = []
            for name, words, route, _, _ in chosen:
                cli = [os.path.join(bindir, "quelby_cli"), "-log_dir=" + os.path.join(work, "logs"),
                       "-port=" + port, "-skip-verify-cert=false", "-username=admin",
                       "-skip_password_prompt=true", "-password=" + password] + words
                curl = (["curl"] + common + ["-X", "POST", "-H", "Content-Type: application/json",
                                             "-H", "Login-Source: quelby_cli",
                                             "--data", "@" + os.path.join(work, "login.json"),
                                             base + "/login", "-o", "/dev/null",
                                             "--next"] + common + [base + route, "--next"] + common +
                        ["--data", "", base + "/logout", "-o", "/dev/null"])
                peer = [curl, ["jq", "."]]
                # One checked run of each first, so a broken setup is not timed.
                out = subprocess.run(cli, env=env, capture_output=True, text=True)
                if out.returncode != 0 or out.stdout.count("\n") < sizes[name][0]:
                    raise SystemExit("quelby_cli %s failed: %s" % (name, (out.stderr or out.stdout)[-500:]))
                got = subprocess.run(curl, env=env, capture_output=True, check=True).stdout
                if len(got) != sizes[name][1]:
                    raise SystemExit("curl got %d bytes of %s, not %d" % (len(got), name, sizes[name][1]))
                pair = abbench.Pair("%s list (%d, %.2f MB) vs curl | jq . (wall)" %
                                    (name, sizes[name][0], sizes[name][1] / 1e6), cli, peer, 1.0,
                                    lower_is_better=True)
                pair.extra_goals = {"cpu": 1.0, "memory": 1.2}
                pairs.append(pair)
            cpus = abbench.parse_cpus(os.environ.get("BENCH_CPUS"), 3)
            abbench.measure_commands(pairs, rounds, block, cpus, env)
            for p in pairs:
                # wait4's peak starts at this script's own set: measured apart.
                p.extra["memory"] = [abbench.peak_kib(p.a, env) / abbench.peak_kib(p.b, env) for _ in range(3)]
            header = abbench.common_header(rounds, "%d runs" % block, cpus, True)
            for p in pairs:
                header.append("%s: mean wall per run quelby_cli %.1f ms, curl | jq %.1f ms (medians of rounds)" %
                              (p.label.split(" (")[0], 1000 * abbench.median(p.extra["_a_secs"]),
                               1000 * abbench.median(p.extra["_b_secs"])))
            abbench.print_table("quelby_cli list output against curl | jq .", pairs, header)
        audit.close()


if __name__ == "__main__":
    main()
