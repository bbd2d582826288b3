#!/usr/bin/env bash
# Runs crypto_benchmark once and prints every figure beside its peer.
# Usage: run_crypto_benchmark.sh [build dir] [extra benchmark flags...]
set -euo pipefail
BUILD_DIR=${1:-build}
shift || true
BIN="$BUILD_DIR/bin/crypto_benchmark"
if [[ ! -x "$BIN" ]]; then
  echo "missing $BIN (needs libbenchmark-dev and libisal-dev; build target crypto_benchmark)" >&2
  exit 1
fi
OUT=$(mktemp)
trap 'rm -f "$OUT"' EXIT
# Repetitions in random order, medians reported: ours and peer share the
# same moments of a busy machine.
"$BIN" --benchmark_format=json --benchmark_min_time=0.1 --benchmark_repetitions=9 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  "$@" > "$OUT"
/usr/bin/python3 - "$OUT" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
rate = {}
for r in runs:
    if r.get("error_occurred") or r.get("aggregate_name", "median") != "median":
        continue
    name, size = r.get("run_name", r["name"]).split("/")[:2]
    what, who = name[3:].rsplit("_", 1)
    rate[(what, int(size), who)] = r["bytes_per_second"]
peers = {"Crc32c": "ISA-L crc32_iscsi", "Adler32": "zlib adler32", "Sha1": "EVP SHA-1",
         "MD5": "EVP MD5", "Sha1x8": "8 x EVP SHA-1", "AesGcmEncrypt": "EVP AES-GCM",
         "AesGcmDecrypt": "EVP AES-GCM", "AesCbcEncrypt": "EVP AES-CBC",
         "AesCbcDecrypt": "EVP AES-CBC"}
print("medians of 9 interleaved repetitions")
print(f"{'what':<15}{'size':>9}{'ours MB/s':>12}{'peer MB/s':>12}{'ours/peer':>11}  peer")
for what in peers:
    for size in (64, 4096, 65536, 1 << 20):
        ours, peer = rate.get((what, size, "ours")), rate.get((what, size, "peer"))
        if ours is None or peer is None:
            continue
        print(f"{what:<15}{size:>9}{ours / 1e6:>12.0f}{peer / 1e6:>12.0f}{ours / peer:>11.2f}  {peers[what]}")
PY
