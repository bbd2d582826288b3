#!/usr/bin/env bash
# Installs the pinned azurite (package.json and package-lock.json beside this
# script) into BUILD_DIR/azurite, where the Azure signer tests look for it.
# Without npm it only says so: those tests then skip. Azurite needs no
# package scripts.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec bash "$here/../npm_install_pinned.sh" "$here" "${1:-build}/azurite" \
  node_modules/.bin/azurite-blob "the Azure signer tests"
