#!/usr/bin/env bash
# Builds the tree, starts the bundled stand-in management service on
# loopback, logs quelby_cli in to it (one-time password and forced password
# change included), runs what the login road reaches, and stops the service.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
bash scripts/build.sh
BIN="$BUILD_DIR/bin"

work=$(mktemp -d)
service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/logs"

# Fresh random credentials for this run only.
password="Demo-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
new_password="Demo-new-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
totp=$(od -An -N3 -tu4 /dev/urandom | tr -d ' \n' | cut -c1-6)
totp=$(printf '%06d' "$((10#$totp % 1000000))")

# The node agent's view of a two-node cluster whose services are in sync.
cat > "$work/status.json" <<'JSON'
{"clusterId":4211,"incarnationId":3,"clusterName":"demo-cluster",
 "bulletinState":{"clusterSoftwareVersion":"7.1.2","currentOperation":""},
 "nodeStatus":[{"nodeId":1,"nodeIps":["10.0.0.11"],"nodeSwVersion":"7.1.2","activeOp":"kNone",
                "serviceStatus":[{"name":"zorrel","processIds":[2101,2102]},{"name":"pellix","processIds":[2200]}]},
               {"nodeId":2,"nodeIps":["10.0.0.12"],"nodeSwVersion":"7.1.2","activeOp":"kNone",
                "serviceStatus":[{"name":"zorrel","processIds":[3101]}]}],
 "isServiceStateSynced":true,"healingStatus":"kNone","ipPreference":1}
JSON

"$BIN/fake_mgmt" -password="$password" -totp_code="$totp" -force_password_change=true \
  -port_file="$work/port" -cluster_status_file="$work/status.json" &
service_pid=$!
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(cat "$work/port")

cli() { TMPDIR="$work" "$BIN/quelby_cli" -log_dir="$work/logs" -port="$port" --username=admin "$@"; }

echo
echo "== 1. Login with one-time password and the forced password change, then the shell (exit)"
printf 'exit\n' | cli --skip_password_prompt=true --password="$password" \
  --otp-type=totp --otp-code="$totp" --new-password="$new_password" --confirm-password="$new_password"
echo "exit code: $?"

echo
echo "== 2. The old password is refused (quelby_cli then asks at the terminal; there is none here)"
set +e
cli --skip_password_prompt=true --password="$password" </dev/null
echo "exit code: $? (expected 1)"

echo
echo "== 3. cluster status with the new password, as text and as the JSON the cluster creator reads"
cli --skip_password_prompt=true --password="$new_password" --otp-type=totp --otp-code="$totp" \
  cluster status
echo "exit code: $? (expected 0)"
cli --skip_password_prompt=true --password="$new_password" --otp-type=totp --otp-code="$totp" \
  --output=prettyjson cluster status
echo "exit code: $? (expected 0)"

echo
echo "== 4. Password flags are refused without --skip_password_prompt=true"
cli --password="$new_password" </dev/null
echo "exit code: $? (expected 1)"
set -e

if command -v tmux >/dev/null; then
  echo
  echo "== 5. The full-screen shell on a terminal (tmux, 80x24): Tab completes, cluster status pages, q, exit"
  # The password reaches quelby_cli through its environment, set by a
  # launcher in the private work directory.
  cat > "$work/shell.sh" <<EOF2
export QUELBY_CLI_PASSWORD='$new_password'
cd '$work' && TMPDIR='$work' '$PWD/$BIN/quelby_cli' -log_dir='$work/logs' -port=$port --username=admin \
  --skip_password_prompt=true --otp-type=totp --otp-code=$totp
echo "exit code: \$?" > '$work/shell.rc'
sleep 60
EOF2
  chmod 700 "$work/shell.sh"
  tm() { tmux -S "$work/tmux.sock" "$@"; }
  tm -f /dev/null new-session -d -s demo -x 80 -y 24 "sh '$work/shell.sh'"
  screen() { tm capture-pane -p -t demo; }
  wait_for() { for _ in $(seq 1 100); do screen | grep -qF -- "$1" && return 0; sleep 0.1; done; return 1; }
  wait_for "admin@127.0.0.1>" || true
  tm send-keys -t demo -l "clu"; tm send-keys -t demo Tab
  wait_for "admin@127.0.0.1> cluster" || true
  tm send-keys -t demo -l "status"; tm send-keys -t demo Enter
  wait_for "CLUSTER ID" || true
  screen | sed 's/^/    | /'
  tm send-keys -t demo q  # leaves the pager when the output filled the screen
  wait_for "admin@127.0.0.1>" || true
  tm send-keys -t demo -l "exit"; tm send-keys -t demo Enter
  for _ in $(seq 1 100); do [ -s "$work/shell.rc" ] && break; sleep 0.1; done
  cat "$work/shell.rc" 2>/dev/null || echo "exit code: (none)"
  tm kill-server 2>/dev/null || true
fi

echo
echo "== Log files written (secrets masked):"
ls "$work/logs"
