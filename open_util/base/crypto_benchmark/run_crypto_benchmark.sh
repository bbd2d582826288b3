#!/usr/bin/env bash
# Checksums, digests and ciphers against ISA-L, zlib and OpenSSL EVP, paired
# and alternated by tools/bench/abbench.py (see there for the method).
# Usage: run_crypto_benchmark.sh [build dir]
# Settings from the environment: BENCH_ROUNDS, BENCH_MIN_TIME, BENCH_CPUS,
# BENCH_FILTER (a text the figure's label must contain, e.g. "Aes").
set -euo pipefail
src=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD_DIR=${1:-$src/build}
[[ -f "$BUILD_DIR/build.ninja" ]] && { ninja -C "$BUILD_DIR" crypto_benchmark >/dev/null 2>&1 || true; }
BIN="$BUILD_DIR/bin/crypto_benchmark"
if [[ ! -x "$BIN" ]]; then
  echo "missing $BIN (needs libbenchmark-dev and libisal-dev; build target crypto_benchmark)" >&2
  exit 1
fi
declare -A peer=([Crc32c]="ISA-L crc32_iscsi" [Adler32]="ISA-L isal_adler32" [Sha1]="EVP SHA-1"
  [MD5]="EVP MD5" [Sha1x8]="8 x EVP SHA-1" [AesGcmEncrypt]="EVP AES-GCM"
  [AesGcmDecrypt]="EVP AES-GCM" [AesCbcEncrypt]="EVP AES-CBC" [AesCbcDecrypt]="EVP AES-CBC")
# The AES facades must come within 5 % of raw EVP; Adler-32 runs ISA-L's own
# code and must match it; the others come within 10 %.
pairs=()
for what in Crc32c Adler32 Sha1 MD5 Sha1x8 AesGcmEncrypt AesGcmDecrypt AesCbcEncrypt AesCbcDecrypt; do
  goal=0.9
  [[ $what == Aes* ]] && goal=0.95
  [[ $what == Adler32 ]] && goal=1.0
  for size in 64 4096 65536 1048576; do
    pairs+=("$what $size B vs ${peer[$what]}|BM_${what}_ours/$size|BM_${what}_peer/$size|$goal")
  done
done
exec /usr/bin/python3 "$src/tools/bench/abbench.py" --binary "$BIN" \
  --title "checksums, digests and ciphers" --ncpus 1 "${pairs[@]}"
