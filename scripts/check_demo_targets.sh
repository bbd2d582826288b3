#!/usr/bin/env bash
# Each demo builds only what it runs: it calls build.sh with BUILD_TARGETS,
# and every program it (or a script it sources) starts from the build's bin/
# directory is among those targets.
#   check_demo_targets.sh [root]              check the demos under root
#   check_demo_targets.sh --self-test [root]  also show that a demo building
#                                             everything, and one running a
#                                             program it does not build, fail
set -uo pipefail

# The programs a script and the tree scripts it sources start from the
# build's bin/ ("$BIN/x", "$CLUSTER_BIN/x", "$BUILD_DIR/bin/x").
programs() {
  local root=$1 script=$2 src
  {
    grep -oE '(BIN[}"]*|BUILD_DIR[}"]*/bin)/[a-z][a-z0-9_]*' "$script"
    for src in $(grep -oE '^\s*source\s+[A-Za-z0-9_./-]+' "$script" | awk '{print $2}'); do
      [ -f "$root/$src" ] && grep -oE '(BIN[}"]*|BUILD_DIR[}"]*/bin)/[a-z][a-z0-9_]*' "$root/$src"
    done
  } | sed -E 's|.*/||' | sort -u
}

check_one() {
  local root=$1 script=$2 bad=0 line targets p
  line=$(grep -E 'BUILD_TARGETS=.*scripts/build\.sh' "$script" | head -1)
  if [ -z "$line" ]; then
    if grep -qE 'scripts/build\.sh|cmake --build' "$script"; then
      echo "$(basename "$script") builds without BUILD_TARGETS"; return 1
    fi
    return 0
  fi
  targets=" $(sed -E 's/.*BUILD_TARGETS="([^"]*)".*/\1/' <<<"$line") "
  for p in $(programs "$root" "$script"); do
    if [[ $targets != *" $p "* ]]; then
      echo "$(basename "$script") runs $p, which its BUILD_TARGETS do not build"; bad=1
    fi
  done
  return $bad
}

check() {
  local root=$1 bad=0 s
  for s in "$root"/scripts/demo*.sh; do check_one "$root" "$s" || bad=1; done
  return $bad
}

if [ "${1:-}" = "--self-test" ]; then
  root=${2:-$(cd "$(dirname "$0")/.." && pwd)}
  t=$(mktemp -d); trap 'rm -rf "$t"' EXIT
  mkdir -p "$t/scripts"
  printf 'bash scripts/build.sh\n"$BIN/quelby_cli" cluster status\n' >"$t/scripts/demo.sh"
  if check "$t" >/dev/null; then echo "self-test: a demo building everything passed"; exit 1; fi
  printf 'BUILD_TARGETS="quelby_cli" bash scripts/build.sh\n"$BIN/fake_mgmt" &\n' >"$t/scripts/demo.sh"
  if check "$t" >/dev/null; then echo "self-test: a demo running an unbuilt program passed"; exit 1; fi
  check "$root"
  exit $?
fi
check "${1:-$(cd "$(dirname "$0")/.." && pwd)}"
