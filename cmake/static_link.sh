#!/bin/sh
# Link launcher: runs the link command with the named system libraries
# taken from their static archives instead of their shared objects.
#   static_link.sh "protobuf glog ..." <link command...>
# A library without a static archive beside its shared object stays shared.
set -e
names=$1
shift
extra=""
for arg in "$@"; do
  shift
  new=$arg
  for name in $names; do
    case $arg in
      */lib"$name".so | */lib"$name".so.*) archive=${arg%/*}/lib$name.a ;;
      -l"$name") archive=/usr/lib/x86_64-linux-gnu/lib$name.a ;;
      *) continue ;;
    esac
    if [ -f "$archive" ]; then
      new=$archive
      # glog's static archive leaves its stack unwinder to the program.
      [ "$name" = glog ] && extra="$extra -lunwind"
    fi
  done
  set -- "$@" "$new"
done
# shellcheck disable=SC2086  # extra is a list of words
exec "$@" $extra
