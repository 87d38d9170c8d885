#!/usr/bin/env bash
# The shadow terminal against the interface's emulator: run.sh DUMPER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ -d "$here/node_modules" ] || (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
exec node "$here/diff.mjs" "$1"
