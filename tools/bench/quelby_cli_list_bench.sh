#!/bin/sh
# quelby_cli list commands in text against curl | jq . on the same answer;
# see quelby_cli_list_bench.py. Usage: tools/bench/quelby_cli_list_bench.sh [build dir]
exec /usr/bin/python3 "$(dirname "$0")/quelby_cli_list_bench.py" "$@"
