#!/bin/sh
# quelby_cli `patch import` of a 1 GiB sparse file against curl sending the
# same body to the same stand-in route: wall times, their ratio (goal 1.2)
# and both peak resident sets; see patch_import_bench.py.
# Usage: tools/bench/patch_import_bench.sh [build dir] [size in MiB]
exec /usr/bin/python3 "$(dirname "$0")/patch_import_bench.py" "$@"
