#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ (only they and
# their libraries) and runs each for the given seconds (default 60), starting
# from its seeds in fuzz/corpus/<name>/. New inputs go to a scratch corpus;
# a crash, hang, leak or sanitizer report fails the run and its input is kept
# in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTARVEX_FUZZ=ON
fi
cmake --build "$BUILD" --target fuzz_all -- -j "${JOBS:-$(nproc)}"
artifacts="$BUILD/artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
for bin in "$BUILD"/fuzz/*_fuzz; do
  name=$(basename "$bin")
  seeds="fuzz/corpus/$name"
  mkdir -p "$work/$name"
  if "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
       -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$work/$name" "$seeds" > "$work/$name.log" 2>&1; then
    echo "ok: $name ($(grep -a -o 'stat::number_of_executed_units: [0-9]*' "$work/$name.log" | grep -o '[0-9]*$' || echo "?") runs)"
  else
    echo "FAIL: $name (input kept in $artifacts/)"
    tail -40 "$work/$name.log"
    fail=1
  fi
done
exit $fail
