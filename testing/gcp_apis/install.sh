#!/usr/bin/env bash
# Installs the pinned GCP API descriptions (package.json and package-lock.json
# beside this script) into BUILD_DIR/gcp_apis, where the checking GCP fakes of
# testing/cloud_rest read them. Without npm it only says so: the GCP tests
# then skip.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
dest="${1:-build}/gcp_apis"
if ! command -v npm >/dev/null 2>&1; then
  echo "npm not found: GCP API descriptions not installed, the GCP connector tests will skip"
  exit 0
fi
mkdir -p "$dest"
if [ -f "$dest/node_modules/@google-cloud/compute/build/protos/protos.json" ] &&
   cmp -s "$here/package-lock.json" "$dest/package-lock.json"; then
  exit 0
fi
cp "$here/package.json" "$here/package-lock.json" "$dest/"
# Only the packages' data files are read; their scripts are not run.
(cd "$dest" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error) ||
  echo "npm ci failed: GCP API descriptions not installed, the GCP connector tests will skip"
