#!/usr/bin/env bash
# A test against the interface's emulator: run.sh DUMPER [SCRIPT]
# SCRIPT is diff.mjs (the shadow terminal against it) unless named.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/../../../../scripts/node-deps" "$here"
exec node "$here/${2:-diff.mjs}" "$1"
