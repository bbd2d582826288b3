#!/usr/bin/env bash
# The top README stays short (under 8 KB) and every relative link in it
# points to an existing README.md (a link to a directory counts when the
# directory has one).
#   check_readme.sh [root]              check root's README.md (default: the tree)
#   check_readme.sh --self-test [root]  also show that a long README and a
#                                       link to a missing README fail
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
limit=8192

check() {
  local root=$1 bad=0 size link target
  if [ ! -f "$root/README.md" ]; then echo "no README.md in $root"; return 1; fi
  size=$(wc -c <"$root/README.md")
  if [ "$size" -ge "$limit" ]; then
    echo "README.md is $size bytes, not under $limit"; bad=1
  fi
  while IFS= read -r link; do
    case "$link" in *://*|mailto:*|'#'*) continue ;; esac
    target=${link%%#*}
    if [ -d "$root/$target" ]; then target=${target%/}/README.md; fi
    if [ "$(basename "$target")" != README.md ] || [ ! -f "$root/$target" ]; then
      echo "README.md links $link, which is not an existing README.md"; bad=1
    fi
  done < <(grep -oE '\]\([^)]+\)' "$root/README.md" | sed -E 's/^\]\((.*)\)$/\1/')
  return $bad
}

if [ "${1:-}" = "--self-test" ]; then
  shift
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/a" "$work/b"
  printf '# a\n' >"$work/a/README.md"
  printf '# t\n[a](a/README.md) [a](a/) [b](b/README.md)\n' >"$work/README.md"
  if out=$(check "$work"); then
    echo "FAIL: a link to a missing README passed"; exit 1
  fi
  if ! grep -q 'links b/README.md' <<<"$out" || grep -q 'links a' <<<"$out"; then
    echo "FAIL: the missing README was not the one found: $out"; exit 1
  fi
  printf '# b\n' >"$work/b/README.md"
  head -c "$limit" /dev/zero | tr '\0' x >>"$work/README.md"
  if check "$work" >/dev/null; then
    echo "FAIL: a README of $limit bytes or more passed"; exit 1
  fi
fi

check "${1:-$here/..}"
