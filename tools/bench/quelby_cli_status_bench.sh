#!/bin/sh
# quelby_cli `cluster status` against curl doing the same calls; see
# quelby_cli_status_bench.py. Usage: tools/bench/quelby_cli_status_bench.sh [build dir]
exec /usr/bin/python3 "$(dirname "$0")/quelby_cli_status_bench.py" "$@"
