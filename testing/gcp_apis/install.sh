#!/usr/bin/env bash
# Installs the pinned GCP API descriptions (package.json and package-lock.json
# beside this script) into BUILD_DIR/gcp_apis, where the checking GCP fakes of
# testing/cloud_rest read them. Without npm it only says so: the GCP tests
# then skip. Only the packages' data files are read.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec bash "$here/../npm_install_pinned.sh" "$here" "${1:-build}/gcp_apis" \
  node_modules/@google-cloud/compute/build/protos/protos.json "the GCP connector tests"
