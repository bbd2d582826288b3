#!/usr/bin/env bash
# Builds the whole tree with clang into build-clang/ (or $CLANG_BUILD_DIR),
# warnings as errors, so code that only GCC accepts is caught. Extra
# arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${CLANG_BUILD_DIR:-build-clang}
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTARVEX_WERROR=ON "$@"
elif [ $# -gt 0 ]; then
  cmake -S . -B "$BUILD" "$@"
fi
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}"
