#!/usr/bin/python3
"""quelby_cli `cluster status` against curl doing the same calls.

Starts the stand-in management service, then alternates, through the shared
paired measurement (abbench.py), one-shot runs of quelby_cli (log in, cluster
status, log out) with curl doing the same login, status and logout calls over
one connection with the same TLS settings. Both are started directly (no
shell); wall time comes from a nanosecond monotonic clock, CPU time from wait4
and peak memory from /usr/bin/time. quelby_cli's audit record goes to a datagram socket this script opens
and drains, so no run takes an error path.

  tools/bench/quelby_cli_status_bench.py [build dir]
Settings from the environment: BENCH_ROUNDS, BENCH_BLOCK (runs of each per
round), BENCH_CPUS.
"""

import os
import secrets
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import abbench  # noqa: E402

STATUS = """{"clusterId":4211,"incarnationId":3,"clusterName":"bench",
 "bulletinState":{"clusterSoftwareVersion":"7.1.2"},
 "nodeStatus":[{"nodeId":1,"nodeIps":["10.0.0.11"],"nodeSwVersion":"7.1.2","activeOp":"kNone",
                "serviceStatus":[{"name":"zorrel","processIds":[2101,2102]}]}],
 "isServiceStateSynced":true,"healingStatus":"kNone","ipPreference":1}"""


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build")
    bindir = os.path.join(build, "bin")
    rounds = int(os.environ.get("BENCH_ROUNDS", 9))
    block = int(os.environ.get("BENCH_BLOCK", 5))
    with tempfile.TemporaryDirectory() as work:
        password = "Bench-" + secrets.token_hex(6)
        with open(os.path.join(work, "status.json"), "w") as f:
            f.write(STATUS)
        audit_path = os.path.join(work, "audit.sock")
        audit, audit_records = abbench.audit_sink(audit_path)
        server, port, cert = abbench.start_stand_in(
            bindir, work, password, "-cluster_status_file=" + os.path.join(work, "status.json"))
        try:
            base = "https://127.0.0.1:" + port
            os.makedirs(os.path.join(work, "logs"))
            env = dict(os.environ, SSL_CERT_FILE=cert, TMPDIR=work,
                       QUELBY_CLI_SYSLOG_SOCKET=audit_path)
            cli = [os.path.join(bindir, "quelby_cli"), "-log_dir=" + os.path.join(work, "logs"),
                   "-port=" + port, "-skip-verify-cert=false", "-username=admin",
                   "-skip_password_prompt=true", "-password=" + password, "-output=prettyjson",
                   "cluster", "status"]
            with open(os.path.join(work, "login.json"), "w") as f:
                f.write('{"username":"admin","domain":"LOCAL","password":"%s"}' % password)
            jar = os.path.join(work, "jar")
            common = ["--cacert", cert, "-c", jar, "-b", jar, "-sS"]
            curl = (["curl"] + common + ["-X", "POST", "-H", "Content-Type: application/json",
                                         "-H", "Login-Source: quelby_cli",
                                         "--data", "@" + os.path.join(work, "login.json"),
                                         base + "/login", "-o", "/dev/null",
                                         "--next"] + common +
                    [base + "/quelbyservices/api/v1/pellix/cluster/status", "-o",
                     os.path.join(work, "curl.out"), "--next"] + common +
                    ["--data", "", base + "/logout", "-o", "/dev/null"])
            # One checked run of each first, so a broken setup is not timed.
            out = subprocess.run(cli, env=env, capture_output=True, text=True)
            if out.returncode != 0 or '"isServiceStateSynced": true' not in out.stdout:
                raise SystemExit("quelby_cli failed: %s" % (out.stderr or out.stdout)[-500:])
            subprocess.run(curl, env=env, check=True)
            if '"isServiceStateSynced":true' not in open(os.path.join(work, "curl.out")).read():
                raise SystemExit("unexpected curl output")
            time.sleep(0.1)
            if not audit_records:
                raise SystemExit("quelby_cli sent no audit record to %s" % audit_path)
            cpus = abbench.parse_cpus(os.environ.get("BENCH_CPUS"), 2)
            pair = abbench.Pair("one-shot cluster status vs curl (wall)", cli, curl, 1.1,
                                lower_is_better=True)
            pair.extra_goals = {"cpu": 1.1, "memory": 1.2}
            abbench.measure_commands([pair], rounds, block, cpus, env)
            # wait4's peak starts at this script's own set: measured apart.
            pair.extra["memory"] = [abbench.peak_kib(cli, env) / abbench.peak_kib(curl, env)
                                    for _ in range(5)]
            header = abbench.common_header(rounds, "%d runs" % block, cpus, True)
            header.append("mean wall per run: quelby_cli %.1f ms, curl %.1f ms (medians of rounds)" %
                          (1000 * abbench.median(pair.extra["_a_secs"]),
                           1000 * abbench.median(pair.extra["_b_secs"])))
            abbench.print_table("quelby_cli against curl", [pair], header)
        finally:
            server.terminate()
            server.wait()
            audit.close()


if __name__ == "__main__":
    main()
