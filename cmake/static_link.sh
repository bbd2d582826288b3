#!/bin/sh
# Link launcher: runs the link command with the named system libraries
# taken from their static archives instead of their shared objects.
#   static_link.sh "protobuf glog ..." <link command...>
# A library without a static archive beside its shared object stays shared.
set -e
dir=/usr/lib/x86_64-linux-gnu
# The static archive of each named library, else -l<name>.
static_or() {
  for lib in "$@"; do
    if [ -f "$dir/lib$lib.a" ]; then printf '%s ' "$dir/lib$lib.a"; else printf '%s ' "-l$lib"; fi
  done
}
names=$1
shift
extra=""
for arg in "$@"; do
  shift
  new=$arg
  for name in $names; do
    case $arg in
      */lib"$name".so | */lib"$name".so.*) archive=${arg%/*}/lib$name.a ;;
      -l"$name") archive=$dir/lib$name.a ;;
      *) continue ;;
    esac
    if [ -f "$archive" ]; then
      new=$archive
      # What the static archives leave to the program.
      case $name in
        glog) extra="$extra -lunwind" ;;
        xml2) extra="$extra $(static_or icuuc icudata lzma) -lz -lm -ldl" ;;
        ssh) extra="$extra -lcrypto -lz -l:libgssapi_krb5.so.2" ;;
      esac
    fi
  done
  set -- "$@" "$new"
done
# shellcheck disable=SC2086  # extra is a list of words
exec "$@" $extra
