#!/usr/bin/env bash
# Times `quelby_cli ... cluster status` against the stand-in management
# service and curl doing the same login, status and logout calls over one
# connection with the same TLS settings (server certificate verified against
# the service's own certificate). Prints the mean wall times, their ratio and
# the peak resident set sizes. Not a test: run it by hand after a build.
#   tools/bench/quelby_cli_status_bench.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
BIN=${BUILD_DIR:-build}/bin
RUNS=${1:-20}
work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

password="Bench-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
cat > "$work/status.json" <<'JSON'
{"clusterId":4211,"incarnationId":3,"clusterName":"bench","bulletinState":{"clusterSoftwareVersion":"7.1.2"},
 "nodeStatus":[{"nodeId":1,"nodeIps":["10.0.0.11"],"nodeSwVersion":"7.1.2","activeOp":"kNone",
                "serviceStatus":[{"name":"zorrel","processIds":[2101,2102]}]}],
 "isServiceStateSynced":true,"healingStatus":"kNone","ipPreference":1}
JSON
"$BIN/fake_mgmt" -password="$password" -port_file="$work/port" -cert_file="$work/cert.pem" \
  -cluster_status_file="$work/status.json" -log_requests=false >/dev/null &
pid=$!
for _ in $(seq 1 100); do [ -s "$work/port" ] && [ -s "$work/cert.pem" ] && break; sleep 0.05; done
port=$(cat "$work/port")
base="https://127.0.0.1:$port"
mkdir -p "$work/logs"

run_cli() {
  SSL_CERT_FILE="$work/cert.pem" TMPDIR="$work" QUELBY_CLI_SYSLOG_SOCKET="$work/none" \
    "$BIN/quelby_cli" -log_dir="$work/logs" -port="$port" -skip-verify-cert=false -username=admin \
    -skip_password_prompt=true -password="$password" -output=prettyjson cluster status >"$work/cli.out" 2>/dev/null
}
run_curl() {
  printf '{"username":"admin","domain":"LOCAL","password":"%s"}' "$password" >"$work/login.json"
  curl -sS --cacert "$work/cert.pem" -c "$work/jar" -b "$work/jar" \
    -X POST -H 'Content-Type: application/json' -H 'Login-Source: quelby_cli' --data @"$work/login.json" \
    "$base/login" -o /dev/null \
    --next --cacert "$work/cert.pem" -c "$work/jar" -b "$work/jar" \
    "$base/quelbyservices/api/v1/pellix/cluster/status" -o "$work/curl.out" \
    --next --cacert "$work/cert.pem" -c "$work/jar" -b "$work/jar" --data "" "$base/logout" -o /dev/null
}

# One run of each first, checked, so a broken setup is not timed.
run_cli || { echo "quelby_cli failed"; exit 1; }
grep -q '"isServiceStateSynced": true' "$work/cli.out" || { echo "unexpected quelby_cli output"; exit 1; }
run_curl || { echo "curl failed"; exit 1; }
grep -q '"isServiceStateSynced":true' "$work/curl.out" || { echo "unexpected curl output"; exit 1; }

export -f run_cli run_curl
export work port base password BIN
measure() {  # name -> "mean_seconds peak_kb"
  local total=0 peak=0
  for _ in $(seq 1 "$RUNS"); do
    /usr/bin/time -f '%e %M' -o "$work/time" bash -c "$1"
    read -r secs kb <"$work/time"
    total=$(echo "$total + $secs" | bc -l)
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  echo "$(echo "$total / $RUNS" | bc -l) $peak"
}
# bash's own start is in both figures; measure it to take it out.
read -r shell_secs _ < <(measure "true")
read -r cli_secs cli_kb < <(measure run_cli)
read -r curl_secs curl_kb < <(measure run_curl)
cli_net=$(echo "$cli_secs - $shell_secs" | bc -l)
curl_net=$(echo "$curl_secs - $shell_secs" | bc -l)
printf 'runs: %d\n' "$RUNS"
printf 'quelby_cli: mean wall %.4f s, peak RSS %d KiB\n' "$cli_net" "$cli_kb"
printf 'curl:       mean wall %.4f s, peak RSS %d KiB\n' "$curl_net" "$curl_kb"
if [ "$(echo "$curl_net > 0" | bc -l)" = 1 ]; then
  printf 'ratio quelby_cli / curl: %.2f (goal: at most 1.5)\n' "$(echo "$cli_net / $curl_net" | bc -l)"
fi
