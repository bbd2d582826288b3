#!/usr/bin/env bash
# Installs the pinned azurite (package.json and package-lock.json beside this
# script) into BUILD_DIR/azurite, where the Azure signer tests look for it.
# Without npm it only says so: those tests then skip.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
dest="${1:-build}/azurite"
if ! command -v npm >/dev/null 2>&1; then
  echo "npm not found: azurite not installed, the Azure signer tests will skip"
  exit 0
fi
mkdir -p "$dest"
if [ -x "$dest/node_modules/.bin/azurite-blob" ] && cmp -s "$here/package-lock.json" "$dest/package-lock.json"; then
  exit 0
fi
cp "$here/package.json" "$here/package-lock.json" "$dest/"
# Package scripts are not run: azurite needs none.
(cd "$dest" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error) ||
  echo "npm ci failed: azurite not installed, the Azure signer tests will skip"
