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
# protobuf's own schema file (descriptor.proto) without its registration
# before main: like every generated file of the tree (cmake/
# defer_descriptors.sed) it enters the generated pool when first used, as
# the import of a file that is added. Printed is the object to link ahead
# of the archive, or nothing when the archive's member has no such step.
deferred_descriptor_object() {
  out=CMakeFiles/static_link/descriptor.pb.o
  mkdir -p "${out%/*}"
  tmp=$(mktemp "$out.XXXXXX")
  ar p "$1" descriptor.pb.o >"$tmp"
  if objdump -h "$tmp" | grep -q ' \.init_array\.00102 ' &&
    objcopy --remove-section=.init_array.00102 --remove-section=.rela.init_array.00102 "$tmp"; then
    mv -f "$tmp" "$out"
    printf '%s' "$out"
  else
    rm -f "$tmp"
  fi
}
names=$1
shift
extra=""
lead=""
placed=""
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
        protobuf)
          if [ -z "$placed" ]; then
            lead=$(deferred_descriptor_object "$archive")
            placed=1
          fi
          ;;
        glog) extra="$extra -lunwind" ;;
        xml2) extra="$extra $(static_or icuuc icudata lzma) -lz -lm -ldl" ;;
        ssh) extra="$extra -lcrypto -lz -l:libgssapi_krb5.so.2" ;;
      esac
    fi
  done
  # An object on the command line is linked whole: the archive's own
  # member is then never pulled in.
  if [ -n "$lead" ]; then
    set -- "$@" "$lead"
    lead=""
  fi
  set -- "$@" "$new"
done
# shellcheck disable=SC2086  # extra is a list of words
exec "$@" $extra
