#!/usr/bin/env bash
# Installs the npm packages pinned by SRC/package.json and SRC/package-lock.json
# into DEST (its node_modules), unless DEST already holds MARKER (a path below
# DEST) from the same lock file. Package scripts are not run. Without npm, or
# when npm ci fails, it only says so, naming WHAT skips.
# Usage: npm_install_pinned.sh SRC DEST MARKER WHAT
set -euo pipefail
src="$1" dest="$2" marker="$3" what="$4"
if ! command -v npm >/dev/null 2>&1; then
  echo "npm not found: $(basename "$dest") not installed, $what will skip"
  exit 0
fi
mkdir -p "$dest"
if [ -e "$dest/$marker" ] && cmp -s "$src/package-lock.json" "$dest/package-lock.json"; then
  exit 0
fi
cp "$src/package.json" "$src/package-lock.json" "$dest/"
(cd "$dest" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error) ||
  echo "npm ci failed: $(basename "$dest") not installed, $what will skip"
