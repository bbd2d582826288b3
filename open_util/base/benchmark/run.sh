#!/bin/sh
# Builds and runs the buffer benchmark; prints each figure beside its peer
# measured in the same run. Usage: open_util/base/benchmark/run.sh [build dir]
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${1:-$root/build}
ninja -C "$build" zero_copy_buffer_benchmark >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# Repetitions run in random order so that load changes hit both sides alike.
"$build/bin/zero_copy_buffer_benchmark" --benchmark_repetitions=5 \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.1 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$out" 2>/dev/null
/usr/bin/python3 - "$out" <<'PY'
import json, sys
codecs = {"0": "snappy", "1": "gzip", "2": "lz4", "3": "zstd"}
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    name = b["run_name"]
    runs[name] = b["real_time"] if b["time_unit"] == "ns" else b["real_time"] * {"us": 1e3, "ms": 1e6}[b["time_unit"]]
print("Medians of 5 interleaved repetitions; 1 MiB of data per operation.")
print("%-34s %12s %12s %8s" % ("benchmark", "buffer ns", "peer ns", "ratio"))
for name in sorted(runs):
    base, _, arg = name.partition("/")
    if base.endswith("_Peer"):
        continue
    peer = base + "_Peer" + ("/" + arg if arg else "")
    if peer not in runs:
        continue
    label = base[3:]
    if "Compress" in base:
        codec, _, flat = arg.partition("/")
        label += "/" + codecs.get(codec, codec) + ("/one-block" if flat == "1" else "/pages")
    elif arg:
        label += "/" + arg + "B"
    print("%-34s %12.0f %12.0f %8.2f" % (label, runs[name], runs[peer], runs[name] / runs[peer]))
PY
