#!/usr/bin/env bash
# Every JSON read goes through tarvex::ParseJson (open_util/json/json_reader.h),
# which turns jsoncpp's exceptions (text nested past its limit) into parse
# failures. This lists any other direct use of jsoncpp's readers in the
# sources under the given root (tests and test doubles aside: they read their
# own text) and fails when there is one.
#   check_json_readers.sh [root]        scan root (default: the tree)
#   check_json_readers.sh --self-test   also show that a planted use is found
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

scan() {
  local root=$1
  (cd "$root" && grep -rnE --include='*.cc' --include='*.h' --include='*.hpp' --include='*.cpp' \
      'Json::(Reader|CharReader|CharReaderBuilder|Features)\b|parseFromStream|newCharReader|>>[[:space:]]*\*?[[:alnum:]_]*(json|Json|root|doc)\b[^.(]' . \
      --exclude-dir=build --exclude-dir='build-*' --exclude-dir=.git --exclude-dir=testing \
      --exclude-dir=tests --exclude-dir=node_modules |
    grep -vE '^\./[^:]*_test\.cc:' |
    grep -vE '^\./open_util/json/json_reader\.cc:')
}

if [ "${1:-}" = "--self-test" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/pellix/x"
  printf 'void F() { Json::CharReaderBuilder b; }\n' >"$work/pellix/x/a.cc"
  printf 'void G() { Json::Value v; Json::Reader().parse("1", v); }\n' >"$work/pellix/x/b_test.cc"
  found=$(scan "$work")
  if ! grep -q '^\./pellix/x/a\.cc:' <<<"$found"; then
    echo "FAIL: a planted direct read was not found"; exit 1
  fi
  if grep -q 'b_test\.cc' <<<"$found"; then
    echo "FAIL: a test file was listed"; exit 1
  fi
  echo "ok: a planted direct read is found"
  shift
fi

root=${1:-$here/..}
found=$(scan "$root")
if [ -n "$found" ]; then
  echo "Direct jsoncpp reads (use tarvex::ParseJson from open_util/json/json_reader.h):"
  echo "$found"
  exit 1
fi
echo "ok: no direct jsoncpp read outside open_util/json/json_reader.cc"
