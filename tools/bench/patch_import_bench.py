#!/usr/bin/python3
"""`quelby_cli patch import` of a sparse file against curl sending the same
body to the same route of the stand-in management service.

The stand-in (build/bin/fake_mgmt) answers the import route once the whole
body has been read, and only counts and hashes bodies above 64 KiB (the
login's is kept). quelby_cli logs in,
computes the file's MD5, then streams the multipart form (fields fileName
and checksum, the file as part "patch") in chunks over TLS. curl PUTs the
same form, chunked, to the same path; its checksum is computed beforehand,
so a second peer, md5sum followed by curl, is the same work as ours.

Prints the wall time of each (medians of the rounds), the ratios (goal:
within 1.2 times curl) and the peak resident set of each side (from
/usr/bin/time, which sees the program alone).

  tools/bench/patch_import_bench.sh [build dir] [size in MiB, default 1024]
Settings from the environment: BENCH_ROUNDS (default 5), BENCH_BLOCK (runs
of each per round, default 1), BENCH_CPUS. The file is sparse: no disk space.
"""

import os
import secrets
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "bench"))
import abbench  # noqa: E402

IMPORT_PATH = "/v2/patch-management/available-patches"


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
    bindir = os.path.join(build, "bin")
    if os.path.exists(os.path.join(build, "build.ninja")):
        subprocess.run(["ninja", "-C", build, "fake_mgmt", "quelby_cli"], check=True, stdout=subprocess.DEVNULL)
    rounds = int(os.environ.get("BENCH_ROUNDS", 5))
    block = int(os.environ.get("BENCH_BLOCK", 1))
    password = "Bench-" + secrets.token_hex(6)
    with tempfile.TemporaryDirectory() as work:
        patch = os.path.join(work, "quelby-7.9-p1.tar.gz")
        with open(patch, "wb") as f:
            f.truncate(mib << 20)
        server, port, cert = abbench.start_stand_in(bindir, work, password, "-ok_routes=PUT " + IMPORT_PATH,
                                                    "-ok_reply=[]", "-max_kept_body=65536")
        try:
            # The password through the environment, not the argument vector.
            env = dict(os.environ, SSL_CERT_FILE=cert, QUELBY_CLI_PASSWORD=password, TMPDIR=work)
            md5 = subprocess.run(["md5sum", patch], check=True, capture_output=True, text=True).stdout.split()[0]

            ours = [os.path.join(bindir, "quelby_cli"), "-log_dir=" + os.path.join(work, "logs"), "-port=" + port,
                    "-username=admin", "-skip_password_prompt=true", "patch", "import", "file-path=" + patch]
            curl = ["curl", "-sS", "-f", "--cacert", cert, "-o", "/dev/null", "-X", "PUT",
                    "-H", "Transfer-Encoding: chunked", "-H", "Expect:",
                    "-F", "fileName=" + os.path.basename(patch), "-F", "checksum=" + md5,
                    "-F", "patch=@%s;filename=%s;type=application/octet-stream" % (patch, patch),
                    "https://127.0.0.1:%s%s" % (port, IMPORT_PATH)]
            md5_then_curl = ["/bin/sh", "-c", 'md5sum "$0" >/dev/null && exec "$@"', patch] + curl

            cpus = abbench.parse_cpus(os.environ.get("BENCH_CPUS"), 4)
            vs_curl = abbench.Pair("%d MiB import vs curl (wall)" % mib, ours, curl, 1.2, lower_is_better=True)
            vs_both = abbench.Pair("%d MiB import vs md5sum+curl (wall)" % mib, ours, md5_then_curl, 1.2,
                                   lower_is_better=True)
            # One checked run of each first, so a broken setup is not timed.
            for argv in (ours, curl):
                out = subprocess.run(argv, env=env, capture_output=True, text=True)
                if out.returncode != 0:
                    raise SystemExit("%s failed: %s" % (argv[0], (out.stdout + out.stderr)[-500:]))
            abbench.measure_commands([vs_curl, vs_both], rounds, block, cpus, env)
            for p in (vs_curl, vs_both):
                p.extra.pop("memory")  # wait4 sees the launcher's set too: measured below
            our_peak, curl_peak = abbench.peak_kib(ours, env), abbench.peak_kib(curl, env)
            header = abbench.common_header(rounds, "%d runs" % block, cpus, True)
            for p, peer in ((vs_curl, "curl"), (vs_both, "md5sum+curl")):
                a, b = sorted(p.extra["_a_secs"]), sorted(p.extra["_b_secs"])
                header.append("wall per import: quelby_cli %.2f s, %s %.2f s (medians of rounds)" %
                              (a[len(a) // 2], peer, b[len(b) // 2]))
            header.append("peak resident set: quelby_cli %d KiB, curl %d KiB" % (our_peak, curl_peak))
            abbench.print_table("patch import against curl", [vs_curl, vs_both], header)
        finally:
            server.terminate()
            server.wait()


if __name__ == "__main__":
    main()
