#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ (only they and
# their libraries) and runs each for the given seconds (default 60), starting
# from its seeds in fuzz/corpus/<name>/. Targets run side by side, half the
# processors at a time (FUZZ_PARALLEL to change), each on one core. New
# inputs go to a scratch corpus; a crash, hang, leak, 2 GB of memory or a
# sanitizer report fails the run and its input is kept in
# build-fuzz/artifacts/. Per target the runs and the coverage reached are
# printed; the logs stay in build-fuzz/fuzz-logs/. FUZZ_TARGETS (a regex)
# picks targets by name.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
parallel=${FUZZ_PARALLEL:-$(( $(nproc) / 2 ))}
[ "$parallel" -ge 1 ] || parallel=1
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTARVEX_FUZZ=ON
fi
# With FUZZ_TARGETS only those targets (and their libraries) are built.
targets=(fuzz_all)
if [ -n "${FUZZ_TARGETS:-}" ]; then
  targets=()
  for src in fuzz/*_fuzz.cc; do
    name=$(basename "$src" .cc)
    if [[ $name =~ $FUZZ_TARGETS ]]; then targets+=("$name"); fi
  done
fi
cmake --build "$BUILD" --target "${targets[@]}" -- -j "${JOBS:-$(nproc)}"
artifacts="$BUILD/artifacts"
logs="$BUILD/fuzz-logs"
mkdir -p "$artifacts" "$logs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One target; its exit status goes to $work/<name>.rc.
run_one() {
  local bin=$1 name seeds
  name=$(basename "$bin")
  seeds="fuzz/corpus/$name"
  mkdir -p "$work/$name"
  "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$work/$name" "$seeds" > "$logs/$name.log" 2>&1
  echo $? > "$work/$name.rc"
}

names=()
for bin in "$BUILD"/fuzz/*_fuzz; do
  name=$(basename "$bin")
  if [ -n "${FUZZ_TARGETS:-}" ] && ! [[ $name =~ $FUZZ_TARGETS ]]; then continue; fi
  # A stale binary of a target no longer in fuzz/ is not run.
  [ -f "fuzz/$name.cc" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  (set +e; run_one "$bin") &
  names+=("$name")
done
wait

fail=0
for name in "${names[@]}"; do
  log="$logs/$name.log"
  if [ "$(cat "$work/$name.rc" 2>/dev/null)" = 0 ]; then
    runs=$(grep -a -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    cov=$(grep -a -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1 || true)
    rss=$(grep -a -o 'stat::peak_rss_mb: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    echo "ok: $name ($runs runs, ${cov:-cov: ?}, peak ${rss} MB)"
  else
    echo "FAIL: $name (input kept in $artifacts/, log $log)"
    tail -40 "$log"
    fail=1
  fi
done
exit $fail
