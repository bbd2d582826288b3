#!/usr/bin/env bash
# Builds the whole tree with clang into build-clang/ (or $CLANG_BUILD_DIR),
# warnings as errors, so code that only GCC accepts is caught. With
# --compile-only, every object file is compiled and nothing is linked (what
# CI runs: the links and tests are the GCC build's). Other arguments go to
# cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${CLANG_BUILD_DIR:-build-clang}
compile_only=0
args=()
for a in "$@"; do
  if [ "$a" = --compile-only ]; then compile_only=1; else args+=("$a"); fi
done
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTARVEX_WERROR=ON "${args[@]}"
elif [ ${#args[@]} -gt 0 ]; then
  cmake -S . -B "$BUILD" "${args[@]}"
fi
if [ "$compile_only" = 1 ]; then
  # Object files only; ninja builds the generated sources they need first.
  mapfile -t objects < <(ninja -C "$BUILD" -t inputs all | grep '\.o$')
  ninja -C "$BUILD" -j "${JOBS:-$(nproc)}" "${objects[@]}"
else
  cmake --build "$BUILD" -j "${JOBS:-$(nproc)}"
fi
