#!/bin/bash
# Builds and runs the EBS block benchmark: 256 blocks of 512 KiB written and
# read back through the connector's operations and through boto3, both against
# the local AWS (moto behind the test shim), in alternating rounds (ABBA); the
# per-round ratios are summarised by tools/bench/abbench.py (median, spread).
# Settings from the environment: BUILD_DIR, BENCH_ROUNDS (default 7); other
# arguments go to the benchmark (e.g. --blocks=64).
set -euo pipefail
root="$(cd "$(dirname "$0")/../../../../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
cmake --build "$build" --target ebs_blocks_benchmark -- -l12 >/dev/null
export TARVEX_SOURCE_DIR="$root"
"$build/bin/ebs_blocks_benchmark" --rounds="${BENCH_ROUNDS:-7}" "$@" |
  /usr/bin/python3 -c '
import sys
sys.path.insert(0, sys.argv[1])
import abbench
p = abbench.Pair("blocks of 512 KiB, write + read back vs boto3", None, None, 1.0)
rounds = 0
for line in sys.stdin:
    _, r, _, ours, _, boto3 = line.split()
    p.ratios.append(float(boto3) / float(ours))  # throughput ratio: higher is better
    p.extra.setdefault("ours seconds", []).append(float(ours))
    p.extra.setdefault("boto3 seconds", []).append(float(boto3))
    rounds += 1
if not rounds:
    sys.exit("no rounds ran")
abbench.print_table("EBS direct API blocks", [p],
                    abbench.common_header(rounds, "one run", None, False))
' "$root/tools/bench"
