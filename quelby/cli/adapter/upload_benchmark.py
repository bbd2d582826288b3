#!/usr/bin/python3
"""The package upload (SyncUploadPackageToNode) against curl sending the same
multipart body to the stand-in management service.

Starts the stand-in (build/bin/fake_mgmt) with the upload route answered once
the whole body has been read, and bodies only counted and hashed. Then
alternates, through the shared paired measurement (tools/bench/abbench.py),
uploads of one file by upload_bench_client with curl posting the same file as
the multipart part "uploadFile" (same file name, headers swVersion and
checksum, a Content-Length, no "Expect: 100-continue") over TLS to the same
path. Goal: within 1.2 times curl's wall time. The peak resident set of the
client is also measured for a file a sixteenth of the size: it must not grow
with the file (the body is streamed, never held).

  quelby/cli/adapter/upload_benchmark.py [build dir] [size in MiB, default 1024]
Settings from the environment: BENCH_ROUNDS, BENCH_BLOCK (runs of each per
round), BENCH_CPUS. The file is sparse, so it takes no disk space.
"""

import os
import secrets
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "tools", "bench"))
import abbench  # noqa: E402

UPLOAD_PATH = "/quelbyservices/api/v1/pellix/node/sync_upload_package"


def sparse_file(path, mib):
    with open(path, "wb") as f:
        f.truncate(mib << 20)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
    bindir = os.path.join(build, "bin")
    if os.path.exists(os.path.join(build, "build.ninja")):
        subprocess.run(["ninja", "-C", build, "fake_mgmt", "upload_bench_client"], check=True,
                       stdout=subprocess.DEVNULL)
    rounds = int(os.environ.get("BENCH_ROUNDS", 5))
    block = int(os.environ.get("BENCH_BLOCK", 1))
    with tempfile.TemporaryDirectory() as work:
        big = os.path.join(work, "package-%d.tar.gz" % mib)
        small = os.path.join(work, "package-%d.tar.gz" % max(1, mib // 16))
        sparse_file(big, mib)
        sparse_file(small, max(1, mib // 16))
        server, port, cert = abbench.start_stand_in(bindir, work, "Bench-" + secrets.token_hex(6),
                                                    "-ok_routes=POST " + UPLOAD_PATH, "-max_kept_body=0")
        try:
            base = "https://127.0.0.1:" + port
            env = dict(os.environ, SSL_CERT_FILE=cert)

            def ours(path):
                return [os.path.join(bindir, "upload_bench_client"), "-base=" + base, "-file=" + path]

            def curl(path):
                return ["curl", "-sS", "-f", "--cacert", cert, "-o", "/dev/null", "-H", "Expect:",
                        "-H", "swVersion: 7.1.2", "-H", "checksum: 0123456789abcdef",
                        "-F", "uploadFile=@%s;filename=%s;type=application/octet-stream" % (path, path),
                        base + UPLOAD_PATH]

            # One checked run of each first, so a broken setup is not timed.
            for argv in (ours(small), curl(small)):
                out = subprocess.run(argv, env=env, capture_output=True, text=True)
                if out.returncode != 0:
                    raise SystemExit("%s failed: %s" % (argv[0], out.stderr[-500:]))
            cpus = abbench.parse_cpus(os.environ.get("BENCH_CPUS"), 4)
            pair = abbench.Pair("%d MiB upload vs curl (wall)" % mib, ours(big), curl(big), 1.2,
                                lower_is_better=True)
            abbench.measure_commands([pair], rounds, block, cpus, env)
            pair.extra.pop("memory")  # both below the launcher's resident set: see below
            # The client's own peak resident set (wait4 cannot see below the
            # launcher's, which a forked child starts with).
            peaks = {}
            for path in (small, big):
                out = subprocess.run(ours(path) + ["-print_peak"], env=env, capture_output=True, text=True,
                                     check=True).stdout.split()
                peaks[path] = int(out[out.index("VmHWM:") + 1])
            flat = abbench.Pair("peak RSS at %d MiB / at %d MiB" % (mib, max(1, mib // 16)), None, None, 1.1,
                                lower_is_better=True)
            flat.ratios = [peaks[big] / peaks[small]]
            header = abbench.common_header(rounds, "%d runs" % block, cpus, True)
            header.append("client peak resident set: %d KiB at %d MiB, %d KiB at %d MiB" %
                          (peaks[small], max(1, mib // 16), peaks[big], mib))
            a, b = pair.extra["_a_secs"], pair.extra["_b_secs"]
            header.append("wall per upload: ours %.2f s, curl %.2f s (medians of rounds)" %
                          (sorted(a)[len(a) // 2], sorted(b)[len(b) // 2]))
            abbench.print_table("package upload against curl", [pair, flat], header)
        finally:
            server.terminate()
            server.wait()


if __name__ == "__main__":
    main()
