#!/usr/bin/env bash
# Runs tarvex_aws_tool through a cluster's whole life against a local AWS:
# moto_server on loopback (signature and policy checks on, behind the test
# harness's shim), a network, image and bucket made for the run, recording
# stand-ins for the cluster creator and ping, and every path the tool writes
# in a temporary directory. Ends with the stack gone.
set -euo pipefail
cd "$(dirname "$0")/.."
SRC=$(pwd)
BUILD_DIR=${BUILD_DIR:-build}
BUILD_TARGETS="tarvex_aws_tool" bash scripts/build.sh >/dev/null
TOOL="$SRC/$BUILD_DIR/bin/tarvex_aws_tool"
command -v python3 >/dev/null || { echo "demo-aws: python3 is needed" >&2; exit 1; }
python3 -c 'import moto, boto3' 2>/dev/null ||
  { echo "demo-aws: the Python packages moto and boto3 are needed (moto_server)" >&2; exit 1; }

work=$(mktemp -d)
harness_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true  # closing the harness's input stops it
  if [ -n "$harness_pid" ]; then wait "$harness_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/bin" "$work/logs" "$work/templates" "$work/record"

# The local AWS: one JSON line with the endpoint and the keys once ready.
mkfifo "$work/harness.in"
python3 testing/aws/moto_harness.py <"$work/harness.in" >"$work/harness.out" 2>"$work/harness.err" &
harness_pid=$!
exec 3>"$work/harness.in"
for _ in $(seq 1 600); do [ -s "$work/harness.out" ] && break; sleep 0.1; done
[ -s "$work/harness.out" ] || { echo "demo-aws: the local AWS did not start" >&2; cat "$work/harness.err" >&2; exit 1; }
info() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$work/harness.out" "$1"; }
endpoint=$(info endpoint)
key=$(info access_key)
secret=$(info secret_key)
echo "Local AWS at $endpoint (moto_server with signature checks)"

# moto's template validation fails on any lint warning: the shim answers it
# as the service does for a sound template.
curl -sf -X POST "$endpoint/_shim/rules" -d '[{"match": {"action": "ValidateTemplate"}, "status": 200,
  "headers": {"Content-Type": "text/xml"},
  "body": "<ValidateTemplateResponse><ValidateTemplateResult><Parameters/></ValidateTemplateResult></ValidateTemplateResponse>"}]' >/dev/null

region=us-east-1
zone=us-east-1a
python3 testing/aws/cluster_env.py "$endpoint" "$key" "$secret" setup "$region" "$zone" \
  10.0.1.0/24 demo-cluster-bucket >"$work/net.json"
net() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$work/net.json" "$1"; }
echo "Network: $(net vpc) / $(net subnet) / $(net security_group), image $(net image), bucket $(net bucket)"

# Recording stand-ins: arguments to record/<name>.<n>, exit 0.
for name in creator ping; do
  cat >"$work/bin/demo_$name" <<SH
#!/bin/sh
n=1; while [ -e "$work/record/$name.\$n" ]; do n=\$((n+1)); done
echo "\$0 \$*" > "$work/record/$name.\$n"
SH
  chmod 755 "$work/bin/demo_$name"
done

echo '{"permissions": ["ec2:RunInstances", "ec2:CreateTags", "cloudformation:CreateStack", "iam:PassRole", "s3:PutObject"]}' \
  >"$work/iam_permissions.json"

# The parameters file: three VMs, then one more for create_vms.
params() {  # $1: VM count, $2: addresses
  python3 - "$work/params.json" "$1" "$2" <<PY
import json, sys
json.dump({
  "aws_credentials_access_key_id": "$key", "aws_credentials_secret_access_key": "$secret",
  "tarvex_aws_region": "$region", "tarvex_aws_zone": "$zone", "tarvex_aws_cluster_name": "demo-cluster",
  "tarvex_aws_cluster_size": "small", "tarvex_aws_num_vms": int(sys.argv[2]),
  "tarvex_aws_vm_ip_addresses": sys.argv[3], "tarvex_aws_vm_type": "m5.4xlarge",
  "tarvex_aws_ami_id": "$(net image)", "tarvex_aws_vpn_vpc_id": "$(net vpc)",
  "tarvex_aws_vpn_subnet_id": "$(net subnet)", "tarvex_aws_security_group_id": "$(net security_group)",
  "tarvex_aws_vm_prefix": "demo", "tarvex_aws_s3_bucket_name": "$(net bucket)",
  "tarvex_aws_host_name": "demo.corp.example", "tarvex_aws_domain_name": "corp.example",
  "tarvex_aws_dns_server": "10.0.1.2", "tarvex_aws_ntp_servers": "10.0.1.3",
  "tarvex_aws_tags": [{"key": "team", "value": "demo"}]}, open(sys.argv[1], "w"), indent=1)
PY
  chmod 600 "$work/params.json"
}

run() {  # $1: command; the rest: extra flags
  local command=$1
  shift
  echo
  echo "== tarvex_aws_tool $command"
  local rc=0
  # The cluster password from the environment, off the command line.
  env AWS_ENDPOINT_URL="$endpoint" PATH="$work/bin:$PATH" \
    GFLAGS_TRYFROMENV=cluster_password FLAGS_cluster_password="demo-$RANDOM$RANDOM" \
    "$TOOL" "$command" \
    --tarvex_aws_params_file="$work/params.json" \
    --tarvex_aws_src_cloud_formation_template_file_path="$SRC/pellix/cloud/connectors/aws/templates/cf_template.json" \
    --tarvex_aws_cloud_formation_templates_dir="$work/templates" \
    --tarvex_aws_cloud_cluster_creator_bin_path=demo_creator \
    --tarvex_aws_ping_path=demo_ping \
    --iam_permissions_file_path="$work/iam_permissions.json" \
    --tarvex_aws_test_mode \
    --tarvex_aws_stack_status_retry_interval_msecs=200 \
    --pellix_cloud_aws_instance_status_check_interval_msecs=200 \
    --pellix_aws_connector_request_timeout_ms=60000 \
    --log_dir="$work/logs" --stderrthreshold=0 "$@" >"$work/out" 2>"$work/err" || rc=$?
  # The tool's progress lines and its failure, if any, without the log prefix.
  grep -h -E '\] (Progress: |Failed)' "$work/err" | grep -v 'Elapsed time' |
    sed -e 's/^[IWEF][0-9]\{8\} [0-9:.]* *[0-9]* [a-z_.]*:[0-9]*\] /   /' | tail -n 8 || true
  echo "-> exit $rc"
  return $rc
}

ips="10.0.1.11,10.0.1.12,10.0.1.13"
params 3 "$ips"
run validate_cluster
run create_cluster
echo "   creator stand-in ran: $(cat "$work/record/creator.1" 2>/dev/null | cut -c1-120)..."
params 1 10.0.1.14
run create_vms
params 1 10.0.1.14
python3 - "$work/params.json" <<'PY'
import json, sys
p = json.load(open(sys.argv[1])); p["tarvex_aws_vm_ip_addresses"] = "10.0.1.12"
json.dump(p, open(sys.argv[1], "w"))
PY
run delete_vms
run stop_cluster
run start_cluster
run destroy_cluster

echo
if python3 - "$endpoint" "$key" "$secret" "$region" <<'PY'
import sys, boto3
url, key, secret, region = sys.argv[1:5]
cf = boto3.client("cloudformation", endpoint_url=url, region_name=region,
                  aws_access_key_id=key, aws_secret_access_key=secret)
stacks = [s for s in cf.list_stacks()["StackSummaries"]
          if s["StackName"] == "demo-cluster" and s["StackStatus"] != "DELETE_COMPLETE"]
sys.exit(1 if stacks else 0)
PY
then
  echo "The stack demo-cluster is gone."
else
  echo "demo-aws: the stack demo-cluster is still there" >&2
  exit 1
fi
