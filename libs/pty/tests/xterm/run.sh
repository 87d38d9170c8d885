#!/usr/bin/env bash
# The shadow terminal against the interface's emulator: run.sh DUMPER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/../../../../scripts/node-deps" "$here"
exec node "$here/diff.mjs" "$1"
