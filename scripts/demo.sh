#!/usr/bin/env bash
# Builds the tree, starts the bundled stand-in management service on
# loopback, logs quelby_cli in to it (one-time password and forced password
# change included), runs what the login road reaches and a few entity
# commands, shows the audit record they left, and stops the service.
# Builds only the two programs it runs (BUILD_DIR, JOBS as for build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BUILD_TARGETS="quelby_cli fake_mgmt" bash scripts/build.sh
BIN="$BUILD_DIR/bin"

work=$(mktemp -d)
service_pid=""
audit_pid=""
cleanup() {
  for pid in $service_pid $audit_pid; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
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

# What the entity commands below read: the v2 views, the cluster's VLANs,
# and the user the service creates (with the S3 secret key it made for it).
cat > "$work/views.json" <<'JSON'
{"views":[{"viewId":101,"name":"finance","storageDomainName":"DefaultStorageDomain","storageDomainId":5,
           "category":"FileServices","protocolAccess":[{"type":"NFS","mode":"ReadWrite"}],
           "logicalUsageBytes":1073741824,"createTimeUsecs":1767323040000000},
          {"viewId":102,"name":"backups","storageDomainName":"DefaultStorageDomain","storageDomainId":5,
           "category":"BackupTarget","protocolAccess":[{"type":"S3","mode":"ReadWrite"}]}],
 "count":2,"lastResult":true}
JSON
cat > "$work/vlans.json" <<'JSON'
[{"id":10,"ifaceGroupName":"bond0.10","vlanName":"bond0.10","subnet":{"ip":"10.10.0.0","netmaskBits":24},
  "gateway":"10.10.0.1","ips":["10.10.0.11","10.10.0.12"],"description":"backup network"},
 {"id":20,"ifaceGroupName":"bond0.20","vlanName":"bond0.20","subnet":{"ip":"10.20.0.0","netmaskBits":24},
  "gateway":"10.20.0.1"}]
JSON
cat > "$work/user.json" <<'JSON'
{"username":"dana","domain":"LOCAL","roles":["TARVEX_VIEWER"],"emailAddress":"dana@example.com",
 "sid":"S-1-100-21-4211-3-1001","createdTimeMsecs":1767323040000,"s3AccountId":"dana@LOCAL",
 "s3AccessKeyId":"AKDEMO4211DANA","s3SecretKey":"Demo-s3-secret-not-for-the-screen"}
JSON

"$BIN/fake_mgmt" -password="$password" -totp_code="$totp" -force_password_change=true \
  -port_file="$work/port" -cluster_status_file="$work/status.json" \
  -json_replies="GET /v2/file-services/views=$work/views.json,GET /quelbyservices/api/v1/public/vlans=$work/vlans.json,POST /quelbyservices/api/v1/public/users=$work/user.json" &
service_pid=$!

# The audit record goes to the system log; here to a datagram socket the
# demo listens on, so it can be shown at the end.
export QUELBY_CLI_SYSLOG_SOCKET="$work/audit.sock"
python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
with open(sys.argv[2], "ab", buffering=0) as out:
    while True:
        out.write(s.recv(65536))
' "$QUELBY_CLI_SYSLOG_SOCKET" "$work/audit.log" &
audit_pid=$!
for _ in $(seq 1 100); do [ -s "$work/port" ] && [ -S "$QUELBY_CLI_SYSLOG_SOCKET" ] && break; sleep 0.05; done
port=$(cat "$work/port")

cli() { TMPDIR="$work" "$BIN/quelby_cli" -log_dir="$work/logs" -port="$port" --username=admin "$@"; }

echo
echo "== 1. Login with one-time password and the forced password change, then the shell (exit)"
printf 'exit\n' | cli --skip_password_prompt=true --password="$password" \
  --otp-type=totp --otp-code="$totp" --new-password="$new_password" --confirm-password="$new_password"
echo "exit code: $?"

echo
echo "== 2. The old password is refused: the service's refusal is said (no terminal to ask again)"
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

logged_in() {
  cli --skip_password_prompt=true --password="$new_password" --otp-type=totp --otp-code="$totp" "$@"
}
echo
echo "== 5. Entity commands: view list, vlan list, and user create (the password read from standard input;"
echo "      the S3 secret key the service returns is masked, as text and as JSON)"
logged_in view list
echo "exit code: $? (expected 0)"
logged_in vlan list
echo "exit code: $? (expected 0)"
echo "Demo-user-pw-$RANDOM" | logged_in user create user-name=dana email-address=dana@example.com password
echo "exit code: $? (expected 0)"
echo "Demo-user-pw-$RANDOM" | logged_in --output=prettyjson user create user-name=dana password
echo "exit code: $? (expected 0)"
set -e

if command -v tmux >/dev/null; then
  echo
  echo "== 6. The full-screen shell on a terminal (tmux, 80x24): Tab completes, cluster status pages, q, exit"
  # The password reaches quelby_cli through its environment, set by a
  # launcher in the private work directory.
  cat > "$work/shell.sh" <<EOF2
export QUELBY_CLI_PASSWORD='$new_password'
export QUELBY_CLI_SYSLOG_SOCKET='$QUELBY_CLI_SYSLOG_SOCKET'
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
echo "== The audit record of the commands run (secure parameters masked):"
sleep 0.2
tr -d '\0' < "$work/audit.log" | sed 's/^/    /'

echo
echo "== Log files written (secrets masked):"
ls "$work/logs"
