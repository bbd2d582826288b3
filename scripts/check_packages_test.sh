#!/usr/bin/env bash
# Runs check_packages.py on the configured build against the real package
# lists (must pass) and against planted copies with one package taken out
# (must fail, naming a file of that package).
set -uo pipefail
build=${1:?build dir}
here=$(cd "$(dirname "$0")" && pwd)
lists="$here/../.ci/packages.d"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

if ! out=$(python3 "$here/check_packages.py" "$build" --packages-dir "$lists" 2>&1); then
  echo "FAIL: the real lists do not cover the build:"; echo "$out"; fail=1
fi

# package taken out | file the check must name
while IFS='|' read -r pkg file; do
  rm -rf "$work/lists" && cp -r "$lists" "$work/lists"
  sed -i "/^[[:space:]]*$pkg[[:space:]]*\$/d" "$work/lists"/*.txt
  if grep -qx "$pkg" "$work"/lists/*.txt; then echo "FAIL: $pkg still listed"; fail=1; continue; fi
  out=$(python3 "$here/check_packages.py" "$build" --packages-dir "$work/lists" 2>&1)
  rc=$?
  if [ $rc -ne 1 ]; then
    echo "FAIL: without $pkg the check exited $rc:"; echo "$out"; fail=1
  elif ! grep -q "^check_packages: $file comes from $pkg," <<<"$out"; then
    echo "FAIL: without $pkg the check did not name $file:"; echo "$out"; fail=1
  else
    echo "ok: without $pkg -> $file"
  fi
done <<'ROWS'
protobuf-compiler-grpc|/usr/bin/grpc_cpp_plugin
libjemalloc-dev|/usr/include/jemalloc/jemalloc.h
nlohmann-json3-dev|/usr/include/nlohmann/json.hpp
libzstd-dev|/usr/include/zstd.h
ROWS
exit $fail
